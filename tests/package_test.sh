#!/bin/sh
# The installed package on a private desktop: /usr/bin/deskbridge answers a
# ping, a tree of a GTK form and an OCR request (which loads the installed
# text recognition plugin); /usr/bin/deskbridge-mcp answers initialize and a
# tree through tools/call. Run after installing the package (scripts/test).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d /tmp/deskbridge-package-XXXXXX)
trap '"$root/scripts/desktop" stop -d "$tmp/desktop"; rm -rf "$tmp"' EXIT INT TERM
"$root/scripts/desktop" start -d "$tmp/desktop" >/dev/null
form=$("$root/scripts/desktop" app -d "$tmp/desktop" "/usr/bin/python3 $root/tests/e2e/apps/form_app.py")
. "$tmp/desktop/env"

printf '%s\n' '{"id":1,"cmd":"ping"}' "{\"id\":2,\"cmd\":\"tree\",\"pid\":$form}" \
  "{\"id\":3,\"cmd\":\"ocr\",\"path\":\"$root/tests/fuzz/text.png\"}" | /usr/bin/deskbridge >"$tmp/line.out"
printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}}' \
  '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
  "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"tree\",\"arguments\":{\"pid\":$form}}}" |
  /usr/bin/deskbridge-mcp >"$tmp/mcp.out"

python3 - "$tmp/line.out" "$tmp/mcp.out" <<'PY'
import json, sys
line = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
assert [r["id"] for r in line] == [1, 2, 3], line
assert line[0]["pong"] is True, line[0]
labels = [n.get("label") for n in line[1]["nodes"]]
assert "Count" in labels, line[1]
assert line[2]["ok"] is True and line[2]["lines"], line[2]
mcp = [json.loads(l) for l in open(sys.argv[2], encoding="utf-8")]
assert mcp[0]["result"]["protocolVersion"] == "2025-06-18", mcp[0]
tree = mcp[1]["result"]
assert tree["isError"] is False, tree
assert 'Button label="Count"' in tree["content"][0]["text"], tree
print("the installed deskbridge and deskbridge-mcp answer")
PY
