#!/usr/bin/env bash
# Builds kvar-mcp and kvar-devshard at REVISION (default main) in a
# temporary directory and compares them with the working tree's release
# build: COUNT random tools/call lines from SEED, in normal and in read-only
# mode, each binary against the shard of its own build (see differential.py).
#
#   tools/differential/run.sh [REVISION] [SEED] [COUNT]
set -euo pipefail

revision=${1:-main}
seed=${2:-1}
count=${3:-3000}
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

work=$(mktemp -d "${TMPDIR:-/tmp}/kvar-differential.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "building $revision" >&2
git archive "$revision" | tar -x -C "$work"
cmake -S "$work" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVAR_BUILD_TESTS=OFF \
  -DKVAR_BUILD_BENCH=OFF >/dev/null
cmake --build "$work/build" -j "${JOBS:-4}" --target kvar-mcp kvar-devshard >/dev/null
echo "building the working tree" >&2
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-4}" --target kvar-mcp kvar-devshard >/dev/null

status=0
for mode in "" --read-only; do
  echo "seed $seed, $count lines${mode:+, $mode}:"
  python3 tools/differential/differential.py --old "$work/build/kvar-mcp" \
    --old-devshard "$work/build/tools/devshard/kvar-devshard" \
    --new build/release/kvar-mcp --devshard build/release/tools/devshard/kvar-devshard \
    --seed "$seed" --count "$count" $mode || status=1
done
exit $status
