#!/usr/bin/env bash
# The one-command demo: starts kvar-devshard on a free loopback port with a
# random admin token, runs a short MCP session through kvar-mcp against it
# (demo_session.py) and stops the shard again, whatever happened.
#
# Usage: tools/demo/run-demo.sh [DIR]
#   DIR is a build directory (kvar-mcp and tools/devshard/kvar-devshard) or
#   an installed bin directory (kvar-mcp and kvar-devshard side by side).
#   Without DIR, the script must be the installed one
#   (PREFIX/share/kvar-mcp/demo/run-demo.sh), and DIR is PREFIX/bin.
# Exit status: 0 when the session ran to its end, 1 otherwise, 2 for usage.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "$#" -gt 1 ]; then
  echo "usage: $0 [BUILD_OR_BIN_DIR]" >&2
  exit 2
fi
if [ "$#" -eq 1 ]; then
  dir=$(cd "$1" 2>/dev/null && pwd) || { echo "demo: no such directory: $1" >&2; exit 2; }
elif [ -x "$here/../../../bin/kvar-mcp" ]; then
  dir=$(cd "$here/../../../bin" && pwd)
else
  echo "usage: $0 BUILD_OR_BIN_DIR (needed when the demo is not run from an installed tree)" >&2
  exit 2
fi

mcp="$dir/kvar-mcp"
devshard="$dir/tools/devshard/kvar-devshard"
[ -x "$devshard" ] || devshard="$dir/kvar-devshard"
for binary in "$mcp" "$devshard"; do
  if [ ! -x "$binary" ]; then
    echo "demo: $(basename "$binary") not found in $dir (build it first: make build)" >&2
    exit 1
  fi
done
if ! command -v python3 >/dev/null 2>&1; then
  echo "demo: python3 is needed to drive the MCP session" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kvar-demo.XXXXXX")
shard_pid=

# Stops the shard (by its pid) and removes the scratch directory; run by
# the EXIT trap.
# shellcheck disable=SC2317
cleanup() {
  if [ -n "$shard_pid" ] && kill -0 "$shard_pid" 2>/dev/null; then
    kill -TERM "$shard_pid" 2>/dev/null || true
    wait "$shard_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A fresh token for this run only; it goes to the two processes through
# their environment and is never printed.
token=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
export TORVASHEN_SERVER_TOKEN="$token"

"$devshard" --listen 127.0.0.1:0 --start-delay-ms 500 >"$work/shard.out" 2>"$work/shard.log" &
shard_pid=$!

# The shard prints "listening on HOST:PORT" once it accepts connections.
port=
for _ in $(seq 1 200); do
  if ! kill -0 "$shard_pid" 2>/dev/null; then
    echo "demo: kvar-devshard did not start:" >&2
    cat "$work/shard.log" >&2
    exit 1
  fi
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/shard.out")
  [ -n "$port" ] && break
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "demo: kvar-devshard did not report its port within 10 s" >&2
  exit 1
fi

status=0
python3 "$here/demo_session.py" --mcp "$mcp" --admin-url "http://127.0.0.1:$port" \
  --shard-log "$work/shard.log" || status=$?

kill -TERM "$shard_pid" 2>/dev/null || true
wait "$shard_pid" 2>/dev/null || true
shard_pid=
if [ "$status" -eq 0 ]; then
  echo "The simulated shard has been stopped."
fi
exit "$status"
