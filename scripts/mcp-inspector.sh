#!/usr/bin/env bash
# Manual check of orbel-mcp with the MCP inspector's command-line mode (not
# part of CI). Installs the pinned inspector into .npm-peers/inspector on first
# use; every argument goes to the inspector, for example:
#   scripts/mcp-inspector.sh --method tools/list
#   scripts/mcp-inspector.sh --method tools/call --tool-name orbel_capabilities
# ORBEL_BUILD_DIR picks the build folder (default build/). 0.21.2 is pinned
# because its CLI mode runs on Node 20; later lines need a newer Node.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="$here/.npm-peers/inspector"
program="${ORBEL_BUILD_DIR:-$here/build}/orbel-mcp"
if [ ! -x "$program" ]; then
  echo "no orbel-mcp at $program (build the orbel-mcp target first)" >&2
  exit 1
fi
if [ ! -d "$dir/node_modules/@modelcontextprotocol/inspector" ]; then
  mkdir -p "$dir"
  (cd "$dir" && npm install --no-audit --no-fund --loglevel=error @modelcontextprotocol/inspector@0.21.2 >/dev/null)
fi
exec "$dir/node_modules/.bin/mcp-inspector" --cli "$program" "$@"
