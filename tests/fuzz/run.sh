#!/usr/bin/env bash
# Builds the libFuzzer targets with the fuzz preset (clang, ASan + UBSan) and
# runs each one for SECONDS (default 60), starting from a copy of its
# committed seed corpus in a temporary directory, so the committed corpus is
# never written to. Fails when any target reports a crash, a sanitizer
# error, a broken property or a hang; prints the executions per target.
#
#   tests/fuzz/run.sh [SECONDS]
#
# KVAR_FUZZ_BUILD_DIR overrides the build directory (default build/fuzz).
# Crash inputs are kept in BUILD_DIR/fuzz-artifacts/.
set -euo pipefail

seconds=${1:-60}
case $seconds in '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;; esac

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KVAR_FUZZ_BUILD_DIR:-$root/build/fuzz}
cd "$root"

# target name, then the longest input it is given
targets=(
  "json_reader_fuzz 4096"
  "admin_response_fuzz 8192"
  "handle_message_fuzz 4096"
  "json_selection_fuzz 4096"
  "json_record_list_fuzz 4096"
)

work=$(mktemp -d "${TMPDIR:-/tmp}/kvar-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! { cmake --preset fuzz -B "$build" &&
  cmake --build "$build" --target json_reader_fuzz admin_response_fuzz handle_message_fuzz json_selection_fuzz \
    json_record_list_fuzz; } >"$work/build.log" 2>&1; then
  echo "$0: building the fuzz targets failed:" >&2
  tail -40 "$work/build.log" >&2
  exit 1
fi
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
summary=()
for entry in "${targets[@]}"; do
  read -r target max_len <<<"$entry"
  name=${target%_fuzz}
  corpus=$work/$name
  cp -R "tests/fuzz/corpus/$name" "$corpus"
  log=$work/$name.log
  echo "fuzzing $target for ${seconds}s" >&2
  status=0
  "$build/tests/fuzz/$target" "$corpus" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$name-" >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
  units=$(find "$corpus" -type f | wc -l)
  if [ "$status" -ne 0 ]; then
    failed=1
    summary+=("$(printf '%-22s %12s executions  CRASH (exit %d, corpus %d)' "$target" "${execs:-?}" "$status" "$units")")
    echo "---- $target failed; its log ends with:" >&2
    tail -60 "$log" >&2
    echo "---- crash inputs are in $artifacts" >&2
  else
    summary+=("$(printf '%-22s %12s executions  0 crashes (corpus %d)' "$target" "${execs:-?}" "$units")")
  fi
done

echo "fuzzing summary (${seconds}s per target):"
printf '  %s\n' "${summary[@]}"
exit "$failed"
