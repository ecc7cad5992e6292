#!/usr/bin/env bash
# The tree's static checks; each fails (exit 1) on any finding and names where it is.
#   scripts/check.sh format [file ...]     clang-format 14 (.clang-format) would change nothing
#   scripts/check.sh tidy [build folder]   clang-tidy 14 (.clang-tidy) over the build's compile database
#   scripts/check.sh namespace             every file of the project's own code is in namespace qc
# Without files, format looks at every tracked .cpp/.h (or, with no git at hand, every one found
# outside the build folders); vendored JavaScript packages are never the project's.
#   QC_CHECK_JOBS   processes for tidy and format (default 2)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=${QC_CHECK_JOBS:-2}

sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- '*.cpp' '*.h'
  else
    find . \( -path './build*' -o -path ./.git -o -name node_modules \) -prune -o \
      \( -name '*.cpp' -o -name '*.h' \) -type f -print | sed 's|^\./||' | sort
  fi | grep -v -E '(^|/)node_modules/' || true
}

case "${1:-}" in
  format)
    shift
    # Versions of clang-format lay some lines out differently: the tree is formatted by Debian 12's.
    files=("$@")
    [ $# -gt 0 ] || mapfile -t files < <(sources)
    for file in "${files[@]}"; do
      [ -f "$file" ] || { echo "format: no file $file" >&2; exit 2; }
    done
    out=$(printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 40 clang-format-14 --dry-run 2>&1) || true
    if [ -n "$out" ]; then
      printf '%s\n' "$out" | grep -E '^[^ ].*: (warning|error):' >&2 || printf '%s\n' "$out" >&2
      places=$(printf '%s\n' "$out" | grep -c 'Wclang-format-violations' || true)
      echo "format: $places places differ from clang-format; fix with: clang-format-14 -i FILE ..." >&2
      exit 1
    fi
    echo "format: all ${#files[@]} C++ files as clang-format lays them out"
    ;;

  tidy)
    build=${2:-build}
    [ -f "$build/compile_commands.json" ] || {
      echo "tidy: no $build/compile_commands.json; build first (scripts/build.sh $build)" >&2
      exit 2
    }
    build=$(cd "$build" && pwd)
    # Every translation unit of the helper itself, main.cpp and the layers. Not the tests and
    # benchmarks: each unit costs seconds of parsing (the JSON and test libraries' headers), and
    # theirs would double the run. Nor the wire code wayland-scanner writes into the build folder.
    # Headers are seen as they are included: from the source folders or through the layers' links
    # in the build folder (CMakeLists.txt), never the generated ones.
    mapfile -t units < <(python3 - "$build/compile_commands.json" "$top" <<'EOF'
import json, os, sys
top = sys.argv[2] + "/"
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(top) and not os.path.relpath(path, top).startswith(("build", "tests/", "bench/")):
        print(path)
EOF
    )
    filter="^($top/[a-z]|$build/layers/)"
    # The compile database is GCC's: clang does not know GCC's own warning options, and says so.
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    status=0
    printf '%s\0' "${units[@]}" | xargs -0 -P "$jobs" -n 1 clang-tidy-14 -p "$build" --quiet \
      --header-filter="$filter" --extra-arg=-Wno-unknown-warning-option >"$log" 2>/dev/null || status=$?
    if [ "$status" != 0 ] || grep -q -E ': (warning|error):' "$log"; then
      # One header's finding is reported by every unit that includes it: each once.
      awk '/: (warning|error):/ { show = !seen[$0]++ } show' "$log" >&2
      echo "tidy: findings above (checks in .clang-tidy)" >&2
      exit 1
    fi
    echo "tidy: ${#units[@]} translation units without findings"
    ;;

  namespace)
    # The project's names all live in namespace qc; main.cpp opens it with a using-directive. The
    # fixtures are applications under test, not the project's code.
    # A header of includes alone (base/json_value.h) declares nothing, so needs no namespace.
    missing=$(sources | grep -v -E '^tests/fixtures/' | tr '\n' '\0' |
      xargs -0 grep -L -E '^(namespace qc \{|using namespace qc;)' |
      while read -r file; do
        if grep -q -v -E '^[[:space:]]*(//.*|#.*)?$' "$file"; then echo "$file"; fi
      done || true)
    if [ -n "$missing" ]; then
      printf '%s: not in namespace qc\n' $missing >&2
      echo "namespace: put the code after the includes in 'namespace qc {' ... '}  // namespace qc'" >&2
      exit 1
    fi
    echo "namespace: every file in namespace qc"
    ;;

  *)
    echo "usage: $0 format [file ...] | tidy [build folder] | namespace" >&2
    exit 2
    ;;
esac
