#!/usr/bin/env bash
# What reading a long web page costs, in bytes: a generated page of 1,100 list items (a link, a
# button, a text and a field each: about 4,400 elements) in Firefox ESR on a private headless
# desktop, read whole, as the interactive list, as what is visible, and as changes (nothing
# changed; then after scrolling five lines, visible and whole).
#   scripts/page_reads.sh HELPER
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
helper=${1:?usage: $0 HELPER}
where=$(mktemp -d)
trap '"$top/scripts/desktop.sh" stop "$where" >/dev/null 2>&1 || true; rm -rf "$where"' EXIT

{
  printf '<!doctype html><html><head><title>Long page</title></head><body><h1>Long page</h1><ul>'
  for i in $(seq 0 1099); do
    printf '<li><a href="#r%d">Link %d</a> <button>Button %d</button> <span>Text %d</span> <input value="v%d"></li>' \
      "$i" "$i" "$i" "$i" "$i"
  done
  printf '</ul></body></html>'
} >"$where/page.html"
mkdir -p "$where/profile"
"$top/scripts/desktop.sh" start "$where/desk" --run firefox-esr --no-remote --profile "$where/profile" \
  "file://$where/page.html" >/dev/null
set -a
. "$where/desk/env"
set +a

app='"app":"firefox-esr"'
HOME="$where" "$helper" --stdio >"$where/replies" <<REQUESTS
{"id":"loaded","method":"wait","params":{$app,"for":{"text":"Button 0"},"seconds":30}}
{"id":"laid out","method":"wait","params":{$app,"for":"settled","seconds":30}}
{"id":"whole","method":"read","params":{$app}}
{"id":"interactive","method":"read","params":{$app,"filter":"interactive"}}
{"id":"visible","method":"read","params":{$app,"filter":"visible"}}
{"id":"changes, first","method":"read","params":{$app,"changes":true}}
{"id":"changes, nothing changed","method":"read","params":{$app,"changes":true}}
{"id":"visible changes, first","method":"read","params":{$app,"filter":"visible","changes":true}}
{"id":"scroll","method":"scroll","params":{$app,"at":{"x":400,"y":400},"by":{"dx":0,"dy":5}}}
{"id":"settled","method":"wait","params":{$app,"for":"settled"}}
{"id":"visible changes, scrolled","method":"read","params":{$app,"filter":"visible","changes":true}}
{"id":"changes, scrolled","method":"read","params":{$app,"changes":true}}
REQUESTS
python3 - "$where/replies" <<'PY'
import json, sys
def entries(value):
    return sum(1 + entries(e.get("children", [])) for e in value) if isinstance(value, list) else 0
for line in open(sys.argv[1], encoding="utf-8"):
    reply = json.loads(line)
    result = reply.get("result")
    size = len(line.rstrip("\n").encode())
    what = f"{entries(result)} entries" if isinstance(result, list) else reply.get("error", "")
    print(f"{reply['id']:28} {size:9,} bytes  {what}")
PY
