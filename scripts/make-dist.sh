#!/usr/bin/env bash
# Makes the release files in OUT_DIR (default build/dist):
#
#   kvar-mcp-VERSION-linux-ARCH.tar.gz   the installed tree (bin/, share/man,
#                                        share/doc/kvar-mcp with README,
#                                        LICENSE, CHANGELOG and examples,
#                                        share/kvar-mcp/demo), one top folder
#   kvar-mcp_VERSION-1_DEBARCH.deb       the same under /usr, with the Debian
#                                        copyright file, changelog.Debian.gz
#                                        and compressed manual pages
#   kvar-mcp-VERSION-windows-x86_64.zip  kvar-mcp.exe, README-windows.txt,
#                                        LICENSE, CHANGELOG.md, examples/
#                                        with the paths of Windows
#   kvar-mcp-VERSION.mcpb                the MCP bundle that desktop clients
#                                        install: the Linux and Windows
#                                        x86-64 binaries, manifest.json
#                                        (packaging/bundle.py), icon.png,
#                                        LICENSE; validated with the bundle
#                                        tooling (packaging/mcpb, npm ci)
#   server.json                          the bundle's MCP Registry entry,
#                                        validated against the registry's
#                                        schema (tests/data/mcp-registry)
#   SHA256SUMS                           sha256sum of all of them
#
# VERSION comes from CHANGELOG.md's first heading (cmake/version.cmake): a
# release, or X.Y.Z-dev while it is "Unreleased" (X.Y.Z~dev in the Debian
# package, so that it sorts before the release). The Debian package's
# examples name /usr/bin/kvar-mcp, where it installs the program.
#
# BUNDLE_BASE_URL is where the bundle is published: server.json's package
# identifier is BUNDLE_BASE_URL/kvar-mcp-VERSION.mcpb (default
# https://kestovar.org/kvar-mcp/releases/VERSION).
#
# Builds without tests and benchmarks in build/dist-linux and (with
# mingw-w64) build/dist-windows; binaries are stripped. File times come from
# the last commit (SOURCE_DATE_EPOCH), so the archives depend only on the
# sources and the tools. Installs the Debian packages it needs when missing.
#
# Usage: scripts/make-dist.sh [OUT_DIR]      JOBS=N sets the build parallelism.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build/dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
umask 022

"$root/scripts/install-deps.sh" cmake:cmake ninja-build:ninja g++:g++ dpkg-dev:dpkg-shlibdeps \
  g++-mingw-w64-x86-64:x86_64-w64-mingw32-g++-posix python3:python3 nodejs:node npm:npm

version=$(cmake -DCHANGELOG="$root/CHANGELOG.md" -P "$root/cmake/version.cmake") ||
  { echo "dist: no version from CHANGELOG.md" >&2; exit 1; }
# Debian sorts X.Y.Z~dev before X.Y.Z.
debian_version=${version/-dev/\~dev}-1
bundle_base_url=${BUNDLE_BASE_URL:-https://kestovar.org/kvar-mcp/releases/$version}
bundle_base_url=${bundle_base_url%/}  # one slash before the file name
arch=$(uname -m)
debarch=$(dpkg --print-architecture)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
maintainer="kvar-mcp developers <kvar-mcp@kestovar.org>"

work=$(mktemp -d "${TMPDIR:-/tmp}/kvar-dist.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A tar archive of DIR's contents (named NAME inside), owned by root, in a
# fixed order and with the fixed time.
tar_tree() {
  local parent=$1 name=$2 archive=$3
  tar -C "$parent" --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" -cf - "$name" | gzip -9n >"$archive"
}

echo "== Linux build (build/dist-linux)"
linux=$root/build/dist-linux
# With the hardening flags Debian builds its packages with.
cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVAR_WERROR=ON \
  -DKVAR_BUILD_TESTS=OFF -DKVAR_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro,-z,now" >/dev/null
cmake --build "$linux" -j "$jobs" >/dev/null
built=$("$linux/kvar-mcp" --version)
[ "$built" = "kvar-mcp $version" ] || { echo "dist: the build says '$built', not $version" >&2; exit 1; }

echo "== tarball"
tar_name=kvar-mcp-$version-linux-$arch
tree=$work/$tar_name
cmake --install "$linux" --prefix "$tree" >/dev/null
# The Windows example belongs to the zip.
rm "$tree/share/doc/kvar-mcp/examples/claude_desktop_config.windows.json"
strip --strip-unneeded --remove-section=.comment "$tree/bin/kvar-mcp" "$tree/bin/kvar-devshard"
tar_tree "$work" "$tar_name" "$out/$tar_name.tar.gz"

echo "== Debian package"
deb=$work/deb
DESTDIR=$deb cmake --install "$linux" --prefix /usr >/dev/null
strip --strip-unneeded --remove-section=.comment --remove-section=.note \
  "$deb/usr/bin/kvar-mcp" "$deb/usr/bin/kvar-devshard"
doc=$deb/usr/share/doc/kvar-mcp
gzip -9n "$deb"/usr/share/man/man1/*.1
# The licence is in the copyright file; the upstream changelog is changelog.gz.
rm "$doc/LICENSE"
mv "$doc/CHANGELOG.md" "$doc/changelog"
gzip -9n "$doc/changelog" "$doc/README.md" "$doc"/docs/*.md
# The examples name the program where this package installs it; the Windows
# example belongs to the zip.
rm "$doc/examples/claude_desktop_config.windows.json"
sed -i -e 's#/usr/local/bin/kvar-mcp#/usr/bin/kvar-mcp#g' -e 's#/Users/operator/#/home/operator/#g' \
  "$doc"/examples/*.json
if grep -l '/usr/local/' "$doc"/examples/*.json; then
  echo "dist: an example of the Debian package names /usr/local" >&2
  exit 1
fi
install -m 0644 "$root/packaging/copyright" "$doc/copyright"
date_rfc2822=$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")
printf '%s\n' \
  "kvar-mcp ($debian_version) unstable; urgency=medium" "" \
  "  * Release $version; see changelog.gz for what it holds." "" \
  " -- $maintainer  $date_rfc2822" >"$doc/changelog.Debian"
gzip -9n "$doc/changelog.Debian"

# Library dependencies of the binaries, as dpkg-shlibdeps words them; it
# wants a debian/control to stand in.
mkdir -p "$work/shlibs/debian"
printf 'Source: kvar-mcp\n\nPackage: kvar-mcp\nArchitecture: any\n' >"$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$deb/usr/bin/kvar-mcp" "$deb/usr/bin/kvar-devshard" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "dist: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

find "$deb" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$deb/DEBIAN"
installed_size=$(du -sk --apparent-size "$deb/usr" | cut -f1)
cat >"$deb/DEBIAN/control" <<EOF
Package: kvar-mcp
Version: $debian_version
Architecture: $debarch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Recommends: openssh-client
Suggests: python3
Section: admin
Priority: optional
Description: MCP server that operates a KESTOVAR game-server shard
 kvar-mcp is a Model Context Protocol server: an MCP client (an AI
 assistant) starts it and talks JSON-RPC over stdio. Its 26 tools read a
 shard's health, players, vehicles, join policy, resources, characters and
 audit log, and kick, ban, allow and block players, run maintenance, economy
 and world actions and start, stop or restart resources and the shard,
 through the shard's loopback admin HTTP API.
 .
 kvar-mcp-tunnel reaches a remote shard through an SSH tunnel; kvar-devshard
 is a simulated shard for trying it out.
EOF
(cd "$deb" && find usr -type f -printf '%P\n' | LC_ALL=C sort | sed 's#^#usr/#' |
  xargs -d '\n' md5sum >DEBIAN/md5sums)
chmod 0644 "$deb/DEBIAN/control" "$deb/DEBIAN/md5sums"
deb_name=kvar-mcp_${debian_version}_$debarch.deb
dpkg-deb --root-owner-group -Zxz --build "$deb" "$out/$deb_name" >/dev/null

echo "== Windows build (build/dist-windows)"
windows=$root/build/dist-windows
cmake -S "$root" -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKVAR_WERROR=ON -DKVAR_BUILD_TESTS=OFF -DKVAR_BUILD_BENCH=OFF >/dev/null
cmake --build "$windows" -j "$jobs" --target kvar-mcp >/dev/null

echo "== Windows zip"
zip_name=kvar-mcp-$version-windows-x86_64
zdir=$work/$zip_name
mkdir -p "$zdir/examples"
x86_64-w64-mingw32-strip -o "$zdir/kvar-mcp.exe" "$windows/kvar-mcp.exe"
# Text files with CR LF, which every Windows editor shows as lines.
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/packaging/README-windows.txt" >"$zdir/README-windows.txt"
sed 's/$/\r/' "$root/LICENSE" >"$zdir/LICENSE.txt"
sed 's/$/\r/' "$root/CHANGELOG.md" >"$zdir/CHANGELOG.md"
cp "$root/examples/claude_desktop_config.windows.json" "$zdir/examples/"
sed -i 's/$/\r/' "$zdir/examples/claude_desktop_config.windows.json"
python3 "$root/packaging/windows-examples.py" "$zdir/examples" "$root/examples/vscode-mcp.json" \
  "$root/examples/cursor-mcp.json"
find "$zdir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
python3 "$root/packaging/zip-dir.py" "$zdir" "$out/$zip_name.zip" "$zip_name"

echo "== MCP bundle"
bundle_name=kvar-mcp-$version.mcpb
bdir=$work/bundle
mkdir -p "$bdir/server/linux-x86_64" "$bdir/server/windows-x86_64"
install -m 0755 "$tree/bin/kvar-mcp" "$bdir/server/linux-x86_64/kvar-mcp"
install -m 0755 "$zdir/kvar-mcp.exe" "$bdir/server/windows-x86_64/kvar-mcp.exe"
install -m 0644 "$root/LICENSE" "$bdir/LICENSE"
python3 "$root/packaging/make-icon.py" "$bdir/icon.png"
# The tools as the built program lists them, so that the manifest cannot
# drift from the tool table.
printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"make-dist","version":"1"}}}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/list"}' |
  env -i "$bdir/server/linux-x86_64/kvar-mcp" >"$work/tools.jsonl"
python3 -c 'import json, sys
replies = [json.loads(line) for line in open(sys.argv[1])]
json.dump(next(r["result"] for r in replies if r.get("id") == 2), open(sys.argv[2], "w"))' \
  "$work/tools.jsonl" "$work/tools.json"
python3 "$root/packaging/bundle.py" manifest --version "$version" --tools "$work/tools.json" \
  --out "$bdir/manifest.json"
tooling=$root/packaging/mcpb
"$root/packaging/mcpb/install.sh"
"$tooling/node_modules/.bin/mcpb" validate "$bdir/manifest.json"
find "$bdir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
python3 "$root/packaging/zip-dir.py" "$bdir" "$out/$bundle_name"

echo "== server.json"
bundle_sha=$(sha256sum "$out/$bundle_name" | cut -d' ' -f1)
python3 "$root/packaging/bundle.py" server --version "$version" \
  --url "$bundle_base_url/$bundle_name" --sha256 "$bundle_sha" --out "$out/server.json"
node "$tooling/validate-server-json.mjs" "$root/tests/data/mcp-registry/server.schema.json" \
  "$out/server.json"

echo "== SHA256SUMS"
(cd "$out" && sha256sum "$tar_name.tar.gz" "$deb_name" "$zip_name.zip" "$bundle_name" server.json \
  >SHA256SUMS)
cat "$out/SHA256SUMS"
ls -l "$out"
