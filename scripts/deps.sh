#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are not installed yet; with --tests
# also the MCP tests' client (tests/mcp/client), pinned by its lock file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
missing=()
while read -r package; do
  package=${package%%#*}
  package=${package//[[:space:]]/}
  [ -n "$package" ] || continue
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done < "$here/packages.txt"
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
[ "${1:-}" = --tests ] || exit 0
# The official MCP client the tests drive the helper with.
# Debian's nodejs comes without npm, which is a package of its own there; other builds of node carry it.
client="$here/../tests/mcp/client"
if ! command -v npm >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends npm >&2
fi
if [ ! -d "$client/node_modules" ] || [ "$client/package-lock.json" -nt "$client/node_modules/.package-lock.json" ]; then
  echo "installing the MCP test client (npm ci)" >&2
  (cd "$client" && npm ci --no-audit --no-fund --loglevel=error >&2)
fi
