#!/usr/bin/env bash
# Package test: checks the release files of `make dist` (made here when
# missing) the way a user meets them.
#
#   - SHA256SUMS matches the files;
#   - the Debian package holds the programs, compressed manual pages, the
#     copyright file and changelog.Debian.gz, and lintian reports no error;
#     installed with dpkg, its programs run (kvar-mcp --version,
#     kvar-mcp-tunnel --help, the manual pages) and the installed demo runs
#     against the installed kvar-mcp and kvar-devshard; it is removed again,
#     also when a step fails or the script is interrupted;
#   - the Linux tarball, unpacked anywhere, runs its own demo;
#   - the Windows zip's kvar-mcp.exe runs under Wine: its version, and a
#     tools/call against a native kvar-devshard with the token in a file;
#   - each package's example configurations name the paths it installs
#     (/usr/bin/kvar-mcp in the Debian package, Windows paths in the zip);
#   - the MCP bundle, installed as a desktop client installs it
#     (install_bundle.mjs): unpacked and resolved by the bundle tooling's own
#     code, started for Linux and (under Wine) for Windows, read-only on and
#     off, listing its tools and calling kvar_health;
#   - server.json conforms to the MCP Registry's schema
#     (tests/data/mcp-registry) and names the bundle with its SHA-256;
#   - every file and program carries the one version
#     (tests/version/check_versions.py).
#
# Usage: tests/package/run.sh [DIST_DIR]   (default build/dist)
# Needs root or sudo for dpkg. Refuses to run when a kvar-mcp package is
# already installed, so that it never removes an operator's installation.
set -u

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dist=${1:-$root/build/dist}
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
"$root/scripts/install-deps.sh" lintian:lintian wine:wine wine64 python3:python3 nodejs:node npm:npm \
  cmake:cmake >/dev/null || fail "cannot install lintian, wine, python3, node and cmake"
for need in dpkg dpkg-deb lintian sha256sum timeout wine python3 node cmake; do
  command -v "$need" >/dev/null 2>&1 || fail "$need is missing"
done
if dpkg-query -W -f='${Status}' kvar-mcp 2>/dev/null | grep -q "install ok installed"; then
  fail "a kvar-mcp package is already installed; remove it first (dpkg -r kvar-mcp)"
fi

version=$(cmake -DCHANGELOG="$root/CHANGELOG.md" -P "$root/cmake/version.cmake") ||
  fail "no version from CHANGELOG.md"
debian_version=${version/-dev/\~dev}-1
arch=$(dpkg --print-architecture)
deb=$dist/kvar-mcp_${debian_version}_${arch}.deb
tarball=$dist/kvar-mcp-$version-linux-$(uname -m).tar.gz
zip=$dist/kvar-mcp-$version-windows-x86_64.zip
bundle=$dist/kvar-mcp-$version.mcpb
if [ ! -f "$deb" ] || [ ! -f "$tarball" ] || [ ! -f "$zip" ] || [ ! -f "$bundle" ] ||
  [ ! -f "$dist/server.json" ]; then
  echo "== make dist (into $dist)"
  timeout "$step_limit" "$root/scripts/make-dist.sh" "$dist" >/dev/null || fail "make dist failed"
fi

installed=
work=$(mktemp -d "${TMPDIR:-/tmp}/kvar-package-test.XXXXXX")
shard_pid=

# Removes the package when this script installed it, whatever happened.
cleanup() {
  if [ -n "$shard_pid" ]; then
    kill -TERM "$shard_pid" 2>/dev/null
    wait "$shard_pid" 2>/dev/null
  fi
  if [ -n "$installed" ]; then
    timeout 120 "${sudo_cmd[@]}" dpkg -r kvar-mcp >"$work/remove.log" 2>&1 ||
      { echo "package test: dpkg -r kvar-mcp failed:" >&2; cat "$work/remove.log" >&2; }
  fi
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== SHA256SUMS"
(cd "$dist" && sha256sum -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
for file in "$deb" "$tarball" "$zip" "$bundle" "$dist/server.json"; do
  grep -q " $(basename "$file")\$" "$dist/SHA256SUMS" || fail "SHA256SUMS lacks $(basename "$file")"
done

echo "== contents of $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Architecture Maintainer Depends
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/kvar-mcp ./usr/bin/kvar-mcp-tunnel ./usr/bin/kvar-devshard \
  ./usr/share/man/man1/kvar-mcp.1.gz ./usr/share/man/man1/kvar-devshard.1.gz \
  ./usr/share/doc/kvar-mcp/copyright ./usr/share/doc/kvar-mcp/changelog.Debian.gz \
  ./usr/share/doc/kvar-mcp/changelog.gz ./usr/share/doc/kvar-mcp/examples/vscode-mcp.json \
  ./usr/share/doc/kvar-mcp/docs/troubleshooting.md.gz \
  ./usr/share/kvar-mcp/demo/run-demo.sh; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done
if grep -E ' \./usr/share/man/.*\.[0-9]$' <<<"$contents"; then
  fail "the package holds uncompressed manual pages"
fi
[ "$(dpkg-deb --field "$deb" Version)" = "$debian_version" ] || fail "package version is not $debian_version"

echo "== lintian"
# lintian warns about running as root; that is all it says on standard error.
lintian --fail-on error --display-info "$deb" 2>/dev/null | tee "$work/lintian.txt"
lint_status=${PIPESTATUS[0]}
[ "$lint_status" -eq 0 ] || fail "lintian reported errors (status $lint_status)"
! grep -q '^E:' "$work/lintian.txt" || fail "lintian reported errors"

echo "== dpkg -i"
installed=yes
timeout 300 "${sudo_cmd[@]}" dpkg -i "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "dpkg -i failed"; }

bin=/usr/bin
for program in kvar-mcp kvar-mcp-tunnel kvar-devshard; do
  [ -x "$bin/$program" ] || fail "$bin/$program is not installed"
done

echo "== the installed examples name the installed program"
for example in /usr/share/doc/kvar-mcp/examples/*.json; do
  command=$(python3 -c 'import json, sys
config = json.load(open(sys.argv[1]))
servers = config.get("mcpServers") or config.get("servers")
print(*sorted({s["command"] for s in servers.values()}))' "$example") ||
    fail "$example does not parse"
  [ "$command" = "$bin/kvar-mcp" ] || fail "$example starts '$command', not $bin/kvar-mcp"
done
echo "every example starts $bin/kvar-mcp"

echo "== installed kvar-mcp --version"
got=$(timeout 10 "$bin/kvar-mcp" --version) || fail "kvar-mcp --version exited with status $?"
echo "$got"
[ "$got" = "kvar-mcp $version" ] || fail "kvar-mcp --version printed '$got', expected 'kvar-mcp $version'"

echo "== installed kvar-mcp-tunnel --help"
timeout 10 "$bin/kvar-mcp-tunnel" --help >"$work/tunnel-help.txt" ||
  fail "kvar-mcp-tunnel --help exited with status $?"
grep -q '^Usage: kvar-mcp-tunnel' "$work/tunnel-help.txt" || fail "kvar-mcp-tunnel --help printed no usage"

echo "== manual pages"
for page in kvar-mcp kvar-devshard; do
  file=/usr/share/man/man1/$page.1.gz
  [ -f "$file" ] || fail "$file is not installed"
  title=$(echo "$page" | tr 'a-z' 'A-Z' | sed 's/-/\\\\-/g')
  gzip -dc "$file" | grep -q "^\.TH $title 1" || fail "$file is not the $page manual page"
done

echo "== the installed demo"
timeout 180 /usr/share/kvar-mcp/demo/run-demo.sh >"$work/demo-deb.log" 2>&1 ||
  { tail -n 30 "$work/demo-deb.log" >&2; fail "the installed demo failed"; }
tail -n 1 "$work/demo-deb.log"

echo "== dpkg -r"
timeout 120 "${sudo_cmd[@]}" dpkg -r kvar-mcp >"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log" >&2; fail "dpkg -r failed"; }
installed=
for program in kvar-mcp kvar-mcp-tunnel kvar-devshard; do
  [ ! -e "$bin/$program" ] || fail "$bin/$program is still there after dpkg -r"
done

echo "== the tarball, unpacked, runs its demo"
mkdir "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked" || fail "cannot unpack $(basename "$tarball")"
tree=$work/unpacked/$(basename "$tarball" .tar.gz)
for file in bin/kvar-mcp bin/kvar-mcp-tunnel bin/kvar-devshard share/man/man1/kvar-mcp.1 \
  share/man/man1/kvar-devshard.1 share/doc/kvar-mcp/README.md share/doc/kvar-mcp/LICENSE \
  share/doc/kvar-mcp/CHANGELOG.md share/doc/kvar-mcp/examples/claude_desktop_config.json \
  share/doc/kvar-mcp/docs/troubleshooting.md \
  share/kvar-mcp/demo/run-demo.sh; do
  [ -e "$tree/$file" ] || fail "the tarball lacks $file"
done
timeout 180 "$tree/share/kvar-mcp/demo/run-demo.sh" >"$work/demo-tar.log" 2>&1 ||
  { tail -n 30 "$work/demo-tar.log" >&2; fail "the tarball's demo failed"; }
tail -n 1 "$work/demo-tar.log"

echo "== the zip's kvar-mcp.exe under Wine"
mkdir "$work/zip"
python3 -m zipfile -e "$zip" "$work/zip" || fail "cannot unpack $(basename "$zip")"
zdir=$work/zip/$(basename "$zip" .zip)
for file in kvar-mcp.exe README-windows.txt LICENSE.txt CHANGELOG.md \
  examples/claude_desktop_config.windows.json examples/vscode-mcp.json; do
  [ -e "$zdir/$file" ] || fail "the zip lacks $file"
done
export WINEPREFIX=$root/build/package-wineprefix WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=" HOME=${HOME:-$root/build}
mkdir -p "$WINEPREFIX"
wineserver -p 2>/dev/null
wineboot --init >/dev/null 2>&1
got=$(timeout 120 wine "$zdir/kvar-mcp.exe" --version | tr -d '\r') ||
  fail "kvar-mcp.exe --version failed under Wine"
echo "$got"
[ "$got" = "kvar-mcp $version" ] || fail "kvar-mcp.exe --version printed '$got'"

# One call through the exe, the token in a file, against a native shard.
token=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
(umask 077; printf '%s\r\n' "$token" >"$work/token")
TORVASHEN_SERVER_TOKEN=$token "$tree/bin/kvar-devshard" --listen 127.0.0.1:0 --quiet \
  >"$work/shard.out" 2>"$work/shard.log" &
shard_pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/shard.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "kvar-devshard did not start: $(cat "$work/shard.log")"
printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"package-test","version":"1"}}}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"kvar_health","arguments":{}}}' |
  TORVASHEN_SERVER_TOKEN_FILE=$(winepath -w "$work/token" 2>/dev/null) \
    timeout 120 wine "$zdir/kvar-mcp.exe" --read-only --admin-url "http://127.0.0.1:$port" \
    >"$work/session.out" 2>"$work/session.err"
session_status=$?
[ "$session_status" -eq 0 ] || fail "kvar-mcp.exe exited with status $session_status: $(cat "$work/session.err")"
grep -q '"id":2,.*"isError":false' "$work/session.out" ||
  fail "kvar_health through kvar-mcp.exe failed: $(cat "$work/session.out")"
! grep -q "$token" "$work/session.out" "$work/session.err" || fail "the token reached kvar-mcp.exe's output"
echo "kvar_health through kvar-mcp.exe with a token file: ok"

echo "== the zip's examples name Windows paths"
for example in "$zdir"/examples/*.json; do
  if grep -nE '"/(usr|home|Users|etc)/' "$example"; then
    fail "$(basename "$example") in the zip names a path of Linux or macOS"
  fi
  python3 -m json.tool "$example" >/dev/null || fail "$(basename "$example") in the zip does not parse"
done
echo "the zip's examples: Windows paths only"

echo "== the MCP bundle, installed as a desktop client installs it"
"$root/packaging/mcpb/install.sh" || fail "cannot install the bundle tooling"
"$root/packaging/mcpb/node_modules/.bin/mcpb" info "$bundle" >"$work/bundle-info.txt" 2>&1 ||
  { cat "$work/bundle-info.txt" >&2; fail "mcpb info refuses the bundle"; }
timeout "$step_limit" node "$root/tests/package/install_bundle.mjs" "$bundle" \
  "$tree/bin/kvar-devshard" "$work/bundle" --wine || fail "the installed bundle failed"

echo "== server.json"
node "$root/packaging/mcpb/validate-server-json.mjs" \
  "$root/tests/data/mcp-registry/server.schema.json" "$dist/server.json" ||
  fail "server.json does not conform to the registry's schema"
python3 - "$dist/server.json" "$bundle" <<'EOF' || fail "server.json does not describe the bundle"
import hashlib, json, os, sys
entry = json.load(open(sys.argv[1]))
bundle = sys.argv[2]
[package] = [p for p in entry["packages"] if p["registryType"] == "mcpb"]
digest = hashlib.sha256(open(bundle, "rb").read()).hexdigest()
assert package["fileSha256"] == digest, f"fileSha256 {package['fileSha256']} is not {digest}"
assert package["identifier"].startswith("https://"), package["identifier"]
assert package["identifier"].endswith("/" + os.path.basename(bundle)), package["identifier"]
assert package["transport"] == {"type": "stdio"}, package["transport"]
variables = {v["name"]: v for v in package["environmentVariables"]}
assert variables["TORVASHEN_SERVER_TOKEN"]["isSecret"] is True
assert variables["TORVASHEN_SERVER_TOKEN_FILE"]["format"] == "filepath"
assert all(not v["isRequired"] for v in variables.values())
assert all(v["isSecret"] is (name == "TORVASHEN_SERVER_TOKEN") for name, v in variables.items())
print(f"server.json names {package['identifier']} with its SHA-256")
EOF

echo "== one version everywhere"
python3 "$root/tests/version/check_versions.py" --cmake cmake --source "$root" \
  --mcp "$tree/bin/kvar-mcp" --build-dir "$root/build/dist-linux" --dist "$dist" >"$work/versions.txt" 2>&1 ||
  { cat "$work/versions.txt" >&2; fail "the versions disagree"; }
tail -n 1 "$work/versions.txt"

echo "package test: passed"
