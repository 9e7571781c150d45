#!/usr/bin/env bash
# Windows tests: cross-compiles kvar-mcp.exe and the unit tests with
# mingw-w64, then runs them under Wine on this machine.
#
# Usage: tests/windows/run.sh [NATIVE_BUILD_DIR]   (default build/release)
#
#   1. builds the `windows` preset (GoogleTest compiled from Debian's
#      googletest sources) and checks that kvar-mcp.exe needs no DLL beyond
#      those of Windows itself;
#   2. runs the unit tests as a Windows program under Wine (with the JSON
#      differential test, whose header-only oracle comes from the build
#      machine);
#   3. runs the native integration tests that drive the binary (start-up,
#      tools, faults, security, soak, token file, policy) against kvar-mcp.exe under Wine, with
#      the loopback fixture in the test process;
#   4. runs the end-to-end suite (the official MCP client) against
#      kvar-mcp.exe under Wine and the native kvar-devshard;
#      a test of steps 3 and 4 that fails is run once more by itself (see
#      step 3 below for why), and fails the run only if it fails again;
#   5. plays one recorded session (tests/windows/session.jsonl, plus a CR LF
#      line and an unterminated last line) through the Linux binary and
#      through kvar-mcp.exe, each against a fresh native kvar-devshard with
#      the same seed, and requires the same bytes on stdout, once in full
#      mode and once with --read-only. Only the values that carry the time
#      (timestamps, ticks, waits, latencies, uptime) are masked first.
#
# Wine runs in a prefix of its own under the build directory, with one
# wineserver kept for the whole run and stopped at the end, as is every
# kvar-devshard started here. Exit status 0 when everything passed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
native_arg=${1:-$root/build/release}
native=$(cd "$native_arg" 2>/dev/null && pwd) || {
  echo "windows tests: no such build directory: $native_arg" >&2
  exit 2
}
win=$root/build/windows
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

for need in "$native/kvar-mcp" "$native/tools/devshard/kvar-devshard" \
            "$native/tests/kvar_integration_tests"; do
  if [ ! -x "$need" ]; then
    echo "windows tests: $need is missing (build the release preset first)" >&2
    exit 1
  fi
done

"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64:x86_64-w64-mingw32-g++-posix \
  wine:wine wine64 googletest

# GoogleTest's sources: the shortest directory of the package that holds a
# CMakeLists.txt is the top of the source tree.
gtest_src=$(dpkg-query -L googletest | sed -n 's#/CMakeLists.txt$##p' |
  awk '{ print length($0) " " $0 }' | sort -n | head -n 1 | cut -d' ' -f2-)
if [ -z "$gtest_src" ]; then
  echo "windows tests: the googletest package has no sources" >&2
  exit 1
fi

echo "== cross build (mingw-w64)"
cd "$root"
cmake --preset windows -DKVAR_BUILD_TESTS=ON -DKVAR_GTEST_SOURCE_DIR="$gtest_src" >/dev/null
cmake --build --preset windows -j "$jobs"
exe=$win/kvar-mcp.exe
unit=$win/tests/kvar_unit_tests.exe

# Every DLL the executable imports must be one that Windows ships.
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
for dll in $dlls; do
  case $dll in
    kernel32.dll | msvcrt.dll | ws2_32.dll | advapi32.dll | user32.dll | ntdll.dll) ;;
    *)
      echo "windows tests: kvar-mcp.exe needs $dll, which Windows does not ship" >&2
      exit 1
      ;;
  esac
done
echo "kvar-mcp.exe imports only: $(echo $dlls)"

work=$(mktemp -d "${TMPDIR:-/tmp}/kvar-windows.XXXXXX")
shards=()
export WINEPREFIX=$win/wineprefix
# Wine wants a home directory; a CI runner may have none set.
export HOME=${HOME:-$win}
# Wine turns the Unix arguments and environment into Windows' UTF-16 by the
# locale's character set, which must therefore be UTF-8.
export LC_ALL=C.UTF-8
export WINEDEBUG=-all
# No .NET or HTML engine: console programs need neither, and Wine would
# otherwise offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="

# shellcheck disable=SC2317
cleanup() {
  for pid in "${shards[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== Wine prefix"
mkdir -p "$WINEPREFIX"
# One persistent wineserver for the whole run ("already running" is fine).
wineserver -p 2>/dev/null || true
# Wine's own background services start with the first program and keep the
# standard streams they inherit: start them here on /dev/null, so that they
# never hold the pipes of a test that waits for the end of kvar-mcp's output.
wineboot --init >/dev/null 2>&1 || true
wine "$exe" --version

# The program the integration tests start: the exe under Wine, with the
# settings Wine needs, whatever environment a test gives it.
launcher=$win/kvar-mcp-wine
cat >"$launcher" <<EOF
#!/bin/sh
# Starts kvar-mcp.exe under Wine (written by tests/windows/run.sh).
export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' LC_ALL=C.UTF-8
export HOME='$HOME' PATH='$PATH'
exec wine '$exe' "\$@"
EOF
chmod +x "$launcher"

echo "== unit tests under Wine"
wine "$unit" --gtest_brief=1

echo "== integration tests: kvar-mcp.exe under Wine"
# The suites that start the binary. Left out, because they run only inside
# the native test process or need Linux itself: the in-process admin client
# and kvar-devshard tests, the line processor called directly, the address
# classification, and the namespace test that maps localhost elsewhere.
native_only='Faults.ProcessLineTakesInvalidUtf8WithoutThrowing'
native_only+=':Security.OnlyLoopbackAddressesCountAsLoopback'
native_only+=':Security.LocalhostMappedOffTheMachineIsNeverConnectedTo'
# Now and then (once in some thousands of starts, seen on a two-core
# machine) a Windows program started under Wine ends at once with nothing
# on its standard output or error. The tests that
# failed are therefore run once more, by name, and the run fails only if one
# fails again; the first failure stays in the log above.
integration=(env KVAR_TEST_MCP_PROGRAM="$launcher" "$native/tests/kvar_integration_tests"
  --gtest_brief=1)
status=0
"${integration[@]}" \
  --gtest_filter="Startup.*:Tools.*:Faults.*:Security.*:Soak.*:TokenFile.*:Policy*:-$native_only" \
  2>&1 | tee "$work/integration.log" || status=$?
if [ "$status" -ne 0 ]; then
  again=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/]*\.[A-Za-z0-9_/]*\).*/\1/p' "$work/integration.log" |
    sort -u | paste -sd: -)
  if [ -z "$again" ]; then
    echo "windows tests: the integration tests failed ($status) with no test named" >&2
    exit 1
  fi
  echo "== the integration tests that failed, once more under Wine: $again"
  "${integration[@]}" --gtest_filter="$again"
  echo "passed the second time: $again"
fi

echo "== end-to-end suite: kvar-mcp.exe under Wine"
# A file at a time, so that one that fails runs once more by itself, for the
# reason given above.
for file in "$root"/tests/e2e/*.test.mjs; do
  if ! KVAR_E2E_MCP=$launcher "$root/tests/e2e/run.sh" "$native" "$file"; then
    echo "== $(basename "$file") once more under Wine"
    KVAR_E2E_MCP=$launcher "$root/tests/e2e/run.sh" "$native" "$file"
    echo "passed the second time: $(basename "$file")"
  fi
done

echo "== one session, Linux binary and kvar-mcp.exe, byte for byte"
token=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
input=$work/session.jsonl
cp "$here/session.jsonl" "$input"
printf '{"jsonrpc":"2.0","id":"crlf","method":"ping"}\r\n' >>"$input"
printf '{"jsonrpc":"2.0","id":"last","method":"tools/call","params":{"name":"kvar_health","arguments":{}}}' >>"$input"

# Starts a fresh kvar-devshard with seed 7 and sets `port` to its port.
start_shard() {
  local log=$work/shard.$RANDOM
  TORVASHEN_SERVER_TOKEN=$token "$native/tools/devshard/kvar-devshard" --quiet --seed 7 \
    --listen 127.0.0.1:0 >"$log" 2>&1 &
  shards+=("$!")
  port=
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$log")
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  echo "windows tests: kvar-devshard did not start" >&2
  cat "$log" >&2
  return 1
}

# Masks the values that differ from run to run because they carry the time.
mask_time() {
  sed -E -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z/TIME/g' \
    -e 's/(\\?"(waited_ms|latency_ms|uptime_s|tick)\\?":)[0-9]+/\1N/g' "$1"
}

failed=0
for mode in full read-only; do
  extra=()
  [ "$mode" = read-only ] && extra=(--read-only)
  for side in linux windows; do
    start_shard
    program=("$native/kvar-mcp")
    [ "$side" = windows ] && program=(wine "$exe")
    status=0
    TORVASHEN_SERVER_TOKEN=$token "${program[@]}" --admin-url "http://127.0.0.1:$port" \
      "${extra[@]}" <"$input" >"$work/$mode.$side.out" 2>"$work/$mode.$side.err" || status=$?
    echo "$status" >"$work/$mode.$side.status"
    mask_time "$work/$mode.$side.out" >"$work/$mode.$side.masked"
  done
  lines=$(wc -l <"$work/$mode.linux.out")
  if cmp -s "$work/$mode.linux.masked" "$work/$mode.windows.masked" &&
     cmp -s "$work/$mode.linux.status" "$work/$mode.windows.status" &&
     [ ! -s "$work/$mode.linux.err" ] && [ ! -s "$work/$mode.windows.err" ] &&
     [ "$lines" -ge 40 ]; then
    echo "same bytes ($mode): $lines reply lines, exit status $(cat "$work/$mode.linux.status")"
  else
    echo "DIFFERENT ($mode):" >&2
    diff <(cut -c1-300 "$work/$mode.linux.masked") <(cut -c1-300 "$work/$mode.windows.masked") >&2 || true
    cat "$work/$mode.linux.err" "$work/$mode.windows.err" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "windows tests passed"
