#!/bin/sh
# scripts/run started as a host starts its tool (no display of its own, so on
# a private desktop): stdout carries only replies, one JSON object per line,
# for the line protocol and for the MCP server. Runs under scripts/e2e
# (DESKBRIDGE_E2E_ENV set); skipped (77) otherwise.
set -eu
[ -n "${DESKBRIDGE_E2E_ENV:-}" ] || exit 77
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d /tmp/deskbridge-stdout-XXXXXX)
trap 'rm -rf "$tmp"' EXIT INT TERM

printf '%s\n' '{"id":1,"cmd":"ping"}' '{"id":2,"cmd":"apps"}' |
  env -u DISPLAY "$root/scripts/run" >"$tmp/line.out" 2>"$tmp/line.err"
printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}}' \
  '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"ping","arguments":{}}}' |
  env -u DISPLAY "$root/scripts/run" --mcp >"$tmp/mcp.out" 2>"$tmp/mcp.err"

python3 - "$tmp/line.out" "$tmp/mcp.out" <<'PY'
import json, sys

def replies(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    assert lines[-1] == "", f"{path}: the last line is not terminated"
    out = []
    for line in lines[:-1]:
        value = json.loads(line)  # any line that is not JSON fails here
        assert isinstance(value, dict), line
        out.append(value)
    return out

line = replies(sys.argv[1])
assert [r.get("id") for r in line] == [1, 2], line
assert line[0] == {"id": 1, "ok": True, "pong": True, "background": True}, line[0]
assert line[1]["ok"] is True, line[1]
mcp = replies(sys.argv[2])
assert [r.get("id") for r in mcp] == [1, 2], mcp
assert all(r.get("jsonrpc") == "2.0" for r in mcp), mcp
assert mcp[0]["result"]["protocolVersion"] == "2025-11-25", mcp[0]
assert mcp[1]["result"]["isError"] is False, mcp[1]
print("stdout of scripts/run holds only replies")
PY
