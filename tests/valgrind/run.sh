#!/usr/bin/env bash
# Runs the unit tests and a short scripted stdio session of kvar-mcp under
# valgrind memcheck and fails on any memory error or definite or indirect
# leak. The session talks to kvar-devshard (not itself under valgrind) on an
# ephemeral 127.0.0.1 port: the MCP handshake, the tool list, read and
# mutating tool calls, refused arguments, garbage lines and a last line
# without its LF.
#
#   tests/valgrind/run.sh BUILD_DIR      (for example build/release)
#
# KVAR_VALGRIND_FILTER, when set, is passed to the unit tests as their
# --gtest_filter (the whole suite runs by default; it takes about a minute).
set -euo pipefail

if [ "$#" -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
unit=$build/tests/kvar_unit_tests
mcp=$build/kvar-mcp
shard=$build/tools/devshard/kvar-devshard
for program in "$unit" "$mcp" "$shard"; do
  [ -x "$program" ] || { echo "$0: $program is not built" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "$0: valgrind is not installed (scripts/install-deps.sh)" >&2; exit 1; }

memcheck=(valgrind --quiet --error-exitcode=99 --leak-check=full
  --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect)

work=$(mktemp -d "${TMPDIR:-/tmp}/kvar-valgrind.XXXXXX")
shard_pid=
cleanup() {
  if [ -n "$shard_pid" ]; then
    kill "$shard_pid" 2>/dev/null || true
    wait "$shard_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
verdict() {  # NAME STATUS
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
    echo "valgrind: $1: no errors, no leaks"
  else
    failed=$((failed + 1))
    echo "valgrind: $1: FAILED (status $2)" >&2
  fi
}

# 1. The unit tests.
filter=${KVAR_VALGRIND_FILTER:-*}
status=0
timeout 1200 "${memcheck[@]}" "$unit" --gtest_filter="$filter" --gtest_brief=1 >"$work/unit.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || tail -80 "$work/unit.log" >&2
verdict "unit tests" "$status"

# 2. A scripted session against the simulated shard.
token=valgrind-session-token
TORVASHEN_SERVER_TOKEN=$token "$shard" --listen 127.0.0.1:0 --quiet --seed 7 >"$work/shard.out" 2>&1 &
shard_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/shard.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "$0: kvar-devshard did not start:" >&2; cat "$work/shard.out" >&2; exit 1; }

call() {  # ID TOOL ARGUMENTS
  printf '{"jsonrpc":"2.0","id":%s,"method":"tools/call","params":{"name":"%s","arguments":%s}}\n' "$1" "$2" "$3"
}
{
  printf '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{}}}\n'
  printf '{"jsonrpc":"2.0","method":"notifications/initialized"}\n'
  printf '{"jsonrpc":"2.0","id":1,"method":"tools/list"}\n'
  call 2 kvar_health '{}'
  call 3 kvar_players '{}'
  call 4 kvar_net_guard '{}'
  call 5 kvar_tunnel_probe '{}'
  call 6 kvar_audit_tail '{"lines":5}'
  call 7 kvar_player_detail '{"id":2}'
  call 8 kvar_world_time '{"hour":6,"minute":30}'
  call 9 kvar_maintenance '{"enabled":true}'
  call 10 kvar_grant '{"id":2,"amount":250,"reason":"valgrind"}'
  call 11 kvar_vehicle_spawn '{"model":"6B13B6B43F959856","x":1.5,"y":-2,"z":3}'
  call 12 kvar_resource '{"name":"derby","action":"start"}'
  call 13 kvar_kick '{"id":0}'
  call 14 kvar_unknown '{}'
  printf 'this is not json\n'
  printf '%s\n' "[$(printf '[%.0s' $(seq 200))]"
  printf '{"id":"last","method":"ping"}'
} >"$work/session.in"
status=0
TORVASHEN_SERVER_TOKEN=$token timeout 300 "${memcheck[@]}" "$mcp" --admin-url "http://127.0.0.1:$port" \
  <"$work/session.in" >"$work/session.out" 2>"$work/session.err" || status=$?
# Every request is answered (15 tool and protocol replies, 2 parse errors,
# the final ping), and the shard was reached.
replies=$(wc -l <"$work/session.out")
if [ "$status" -eq 0 ] && { [ "$replies" -ne 18 ] || ! grep -q '"id":2,.*"isError":false' "$work/session.out"; }; then
  echo "$0: unexpected session output ($replies replies):" >&2
  status=1
fi
[ "$status" -eq 0 ] || { cat "$work/session.err" >&2; cut -c1-300 "$work/session.out" >&2; }
verdict "stdio session with tool calls" "$status"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
