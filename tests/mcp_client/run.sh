#!/bin/sh
# Runs the SDK client test against DESKBRIDGE_MCP on the private desktop of
# DESKBRIDGE_E2E_ENV; skipped (77) without one. The node packages come from
# npm ci (scripts/e2e runs it).
#   tests/mcp_client/run.sh DESKBRIDGE_MCP
set -eu
[ -n "${DESKBRIDGE_E2E_ENV:-}" ] || exit 77
here=$(cd "$(dirname "$0")" && pwd)
[ -d "$here/node_modules/@modelcontextprotocol/sdk" ] ||
  { echo "no node packages in $here: run npm ci there (scripts/e2e does)" >&2; exit 1; }
exec node "$here/sdk_client_test.mjs" "$1"
