#!/usr/bin/env bash
# Package test: builds the Debian package with cpack, installs it with dpkg,
# checks the installed files (kvar-mcp --version, kvar-mcp-tunnel --help,
# the manual page), runs the demo (tools/demo/run-demo.sh) against the
# installed kvar-mcp and kvar-devshard, and removes the package again, also
# when a step fails or the script is interrupted.
#
# Usage: tests/package/run.sh [BUILD_DIR]   (default build/package)
#   BUILD_DIR is configured here: Release, without tests and benchmarks.
# Needs root or sudo for dpkg. Refuses to run when a kvar-mcp package is
# already installed, so that it never removes an operator's installation.
set -u

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build/package}
step_limit=600

fail() {
  echo "package test: $*" >&2
  echo "package test: failed"
  exit 1
}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || fail "needs root or sudo to install the package"
  sudo_cmd=(sudo -n)
fi
for need in cmake cpack dpkg dpkg-deb timeout; do
  command -v "$need" >/dev/null 2>&1 || fail "$need is missing"
done
if dpkg-query -W -f='${Status}' kvar-mcp 2>/dev/null | grep -q "install ok installed"; then
  fail "a kvar-mcp package is already installed; remove it first (dpkg -r kvar-mcp)"
fi

installed=
work=$(mktemp -d "${TMPDIR:-/tmp}/kvar-package-test.XXXXXX")

# Removes the package when this script installed it, whatever happened.
cleanup() {
  if [ -n "$installed" ]; then
    timeout 120 "${sudo_cmd[@]}" dpkg -r kvar-mcp >"$work/remove.log" 2>&1 ||
      { echo "package test: dpkg -r kvar-mcp failed:" >&2; cat "$work/remove.log" >&2; }
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== configure and build in $build"
timeout "$step_limit" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKVAR_WERROR=ON -DKVAR_BUILD_TESTS=OFF -DKVAR_BUILD_BENCH=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "cmake configure failed"; }
timeout "$step_limit" cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >"$work/build.log" 2>&1 ||
  { tail -n 50 "$work/build.log" >&2; fail "build failed"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

echo "== cpack -G DEB"
rm -f "$build"/kvar-mcp_*.deb
(cd "$build" && timeout "$step_limit" cpack -G DEB) >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb=$build/kvar-mcp_${version}_${arch}.deb
[ -f "$deb" ] || fail "cpack made no $(basename "$deb"): $(ls "$build"/*.deb 2>&1)"

echo "== contents of $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Architecture Maintainer Depends
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/kvar-mcp ./usr/bin/kvar-mcp-tunnel ./usr/bin/kvar-devshard \
  ./usr/share/man/man1/kvar-mcp.1; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "package version is not $version"

echo "== dpkg -i"
installed=yes
timeout 300 "${sudo_cmd[@]}" dpkg -i "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "dpkg -i failed"; }

bin=/usr/bin
for program in kvar-mcp kvar-mcp-tunnel kvar-devshard; do
  [ -x "$bin/$program" ] || fail "$bin/$program is not installed"
done

echo "== installed kvar-mcp --version"
got=$(timeout 10 "$bin/kvar-mcp" --version) || fail "kvar-mcp --version exited with status $?"
echo "$got"
[ "$got" = "kvar-mcp $version" ] || fail "kvar-mcp --version printed '$got', expected 'kvar-mcp $version'"

echo "== installed kvar-mcp-tunnel --help"
timeout 10 "$bin/kvar-mcp-tunnel" --help >"$work/tunnel-help.txt" ||
  fail "kvar-mcp-tunnel --help exited with status $?"
grep -q '^Usage: kvar-mcp-tunnel' "$work/tunnel-help.txt" || fail "kvar-mcp-tunnel --help printed no usage"

echo "== manual page"
page=/usr/share/man/man1/kvar-mcp.1
[ -f "$page" ] || fail "$page is not installed"
grep -q '^\.TH KVAR\\-MCP 1' "$page" || fail "$page is not the kvar-mcp manual page"

demo=$root/tools/demo/run-demo.sh
if [ -x "$demo" ]; then
  echo "== demo against the installed binaries"
  timeout 180 "$demo" "$bin" || fail "the demo failed with status $?"
else
  # Without the demo script: a short session of our own against the
  # installed simulated shard.
  echo "== MCP session against the installed kvar-devshard"
  export TORVASHEN_SERVER_TOKEN
  TORVASHEN_SERVER_TOKEN=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  "$bin/kvar-devshard" --listen 127.0.0.1:0 --quiet >"$work/shard.out" 2>"$work/shard.log" &
  shard_pid=$!
  port=
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/shard.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -n "$port" ]; then
    printf '%s\n' \
      '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"package-test","version":"1"}}}' \
      '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"kvar_health","arguments":{}}}' |
      timeout 30 "$bin/kvar-mcp" --admin-url "http://127.0.0.1:$port" >"$work/session.out"
    session_status=$?
  fi
  kill -TERM "$shard_pid" 2>/dev/null
  wait "$shard_pid" 2>/dev/null
  [ -n "$port" ] || fail "the installed kvar-devshard did not start: $(cat "$work/shard.log")"
  [ "$session_status" -eq 0 ] || fail "kvar-mcp exited with status $session_status"
  grep -q '"id":1,.*"protocolVersion":"2024-11-05"' "$work/session.out" ||
    fail "no initialize reply: $(cat "$work/session.out")"
  grep -q '"id":2,.*"isError":false' "$work/session.out" ||
    fail "kvar_health failed: $(cat "$work/session.out")"
fi

echo "== dpkg -r"
timeout 120 "${sudo_cmd[@]}" dpkg -r kvar-mcp >"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log" >&2; fail "dpkg -r failed"; }
installed=
for program in kvar-mcp kvar-mcp-tunnel kvar-devshard; do
  [ ! -e "$bin/$program" ] || fail "$bin/$program is still there after dpkg -r"
done
echo "package test: passed"
