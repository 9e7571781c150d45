#!/usr/bin/env bash
# Installs the Debian packages that building and testing kvar-mcp needs,
# skipping what is already there. Runs apt-get only when something is
# missing (as root, or through sudo when available). Arguments, if given,
# replace the default list; each is PACKAGE or PACKAGE:COMMAND, where a
# COMMAND found on PATH counts as the package being present.
set -euo pipefail

wanted=(
  cmake:cmake ninja-build:ninja g++:g++ clang:clang++ clang-format:clang-format
  libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  nodejs:node npm:npm openssh-server:sshd openssh-client:ssh valgrind:valgrind python3:python3
  strace:strace dpkg-dev:dpkg-shlibdeps lintian:lintian
)
if [ "$#" -gt 0 ]; then wanted=("$@"); fi

missing=()
for item in "${wanted[@]}"; do
  pkg=${item%%:*}
  cmd=
  [ "$item" != "$pkg" ] && cmd=${item#*:}
  if [ -n "$cmd" ]; then
    command -v "$cmd" >/dev/null 2>&1 && continue
    [ -x "/usr/sbin/$cmd" ] && continue
  fi
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" && continue
  missing+=("$pkg")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq >&2
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
