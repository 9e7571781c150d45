#!/usr/bin/env bash
# The README's client configurations, tested: installs the pinned MCP
# Inspector and the Node.js 22 it needs (npm's `node` package) from the
# committed package-lock.json (npm ci), then runs
# check_readme.py, which parses every JSON block of the README (and of
# docs/ and the demo's README) and runs each
# configuration that starts kvar-mcp through the Inspector's command line
# against a kvar-devshard of its own.
#
# Usage: tests/config/run.sh DIR
#   DIR is a build directory (kvar-mcp and tools/devshard/kvar-devshard) or
#   an installed bin directory (kvar-mcp and kvar-devshard side by side).
# Exit status: 0 when every configuration passed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ "$#" -ne 1 ]; then
  echo "usage: $0 BUILD_OR_BIN_DIR" >&2
  exit 2
fi
dir=$(cd "$1" 2>/dev/null && pwd) || { echo "config test: no such directory: $1" >&2; exit 2; }
mcp="$dir/kvar-mcp"
devshard="$dir/tools/devshard/kvar-devshard"
[ -x "$devshard" ] || devshard="$dir/kvar-devshard"
for binary in "$mcp" "$devshard"; do
  if [ ! -x "$binary" ]; then
    echo "config test: $(basename "$binary") not found in $dir" >&2
    exit 1
  fi
done
for tool in node npm python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "config test: $tool is needed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

cd "$here"
# Install the pinned Inspector when node_modules is missing or the lock
# changed since the last install.
stamp=node_modules/.kvar-config-lock
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_sum" ]; then
  echo "config test: installing the MCP Inspector from package-lock.json (npm ci)"
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
  echo "$lock_sum" >"$stamp"
fi
# The Inspector and the official client run on the pinned Node.js 22.
export PATH="$here/node_modules/.bin:$PATH"
node_version=$(node --version)
case $node_version in
  v22.*) ;;
  *) echo "config test: node is $node_version, not the pinned 22" >&2; exit 1 ;;
esac

docs=()
for doc in "$root"/docs/*.md; do docs+=(--readme "$doc"); done
exec python3 "$here/check_readme.py" --readme "$root/README.md" \
  --readme "$root/tools/demo/README.md" "${docs[@]}" --examples "$root/examples" \
  --inspector "$here/node_modules/.bin/mcp-inspector" --mcp "$mcp" --devshard "$devshard"
