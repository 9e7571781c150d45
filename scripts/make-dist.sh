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
#   SHA256SUMS                           sha256sum of the three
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
  g++-mingw-w64-x86-64:x86_64-w64-mingw32-g++-posix python3:python3

version=$(sed -n 's/^project(kvar-mcp VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "dist: no version in CMakeLists.txt" >&2; exit 1; }
debian_version=$version-1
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

echo "== tarball"
tar_name=kvar-mcp-$version-linux-$arch
tree=$work/$tar_name
cmake --install "$linux" --prefix "$tree" >/dev/null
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
gzip -9n "$doc/changelog" "$doc/README.md"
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
cp "$root"/examples/*.json "$zdir/examples/"
find "$zdir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
python3 - "$work" "$zip_name" "$out/$zip_name.zip" <<'EOF'
# A zip with the entries in name order and the files' fixed times.
import os, sys, time, zipfile
parent, name, archive = sys.argv[1:]
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for folder, dirs, files in os.walk(os.path.join(parent, name)):
        dirs.sort()
        for f in sorted(files):
            path = os.path.join(folder, f)
            info = zipfile.ZipInfo(os.path.relpath(path, parent),
                                   time.gmtime(os.path.getmtime(path))[:6])
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(path, "rb") as data:
                z.writestr(info, data.read())
EOF

echo "== SHA256SUMS"
(cd "$out" && sha256sum "$tar_name.tar.gz" "$deb_name" "$zip_name.zip" >SHA256SUMS)
cat "$out/SHA256SUMS"
ls -l "$out"
