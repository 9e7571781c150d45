#!/usr/bin/env bash
# Runs the end-to-end suite: the official MCP client (installed here from the
# committed package-lock.json) drives kvar-mcp against kvar-devshard.
#
# Usage: tests/e2e/run.sh DIR [TEST_FILE...]
#   DIR is a build directory (kvar-mcp and tools/devshard/kvar-devshard) or
#   an installed bin directory (kvar-mcp and kvar-devshard side by side).
#   Without test files, every *.test.mjs here runs.
#   KVAR_E2E_MCP, when set, names the kvar-mcp program to drive instead of
#   DIR's (such as a wrapper that starts the Windows build under Wine).
# Exit status: non-zero when a test fails or the suite cannot run.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "$#" -lt 1 ]; then
  echo "usage: $0 BUILD_OR_BIN_DIR [TEST_FILE...]" >&2
  exit 2
fi
dir=$(cd "$1" 2>/dev/null && pwd) || { echo "e2e: no such directory: $1" >&2; exit 2; }
shift
# Test files named on the command line, made absolute before the cd below.
tests=()
for file in "$@"; do
  tests+=("$(cd "$(dirname "$file")" && pwd)/$(basename "$file")")
done

mcp="$dir/kvar-mcp"
devshard="$dir/tools/devshard/kvar-devshard"
[ -x "$devshard" ] || devshard="$dir/kvar-devshard"
for binary in "$mcp" "$devshard"; do
  if [ ! -x "$binary" ]; then
    echo "e2e: $(basename "$binary") not found in $dir" >&2
    exit 1
  fi
done
for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "e2e: $tool is needed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

cd "$here"
# Install the pinned SDK when node_modules is missing or the lock changed
# since the last install.
stamp=node_modules/.kvar-e2e-lock
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_sum" ]; then
  echo "e2e: installing the MCP SDK from package-lock.json (npm ci)"
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
  echo "$lock_sum" >"$stamp"
fi

if [ "${#tests[@]}" -eq 0 ]; then
  tests=("$here"/*.test.mjs)
fi

export KVAR_MCP_BINARY="${KVAR_E2E_MCP:-$mcp}"
export KVAR_DEVSHARD_BINARY="$devshard"
exec node --test "${tests[@]}"
