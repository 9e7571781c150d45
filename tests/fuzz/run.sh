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
# KVAR_FUZZ_PARALLEL=1 runs the targets at the same time, one core each,
# rather than one after the other. Crash inputs are kept in
# BUILD_DIR/fuzz-artifacts/, and the logs of the last run in
# BUILD_DIR/fuzz-logs/.
set -euo pipefail

seconds=${1:-60}
case $seconds in '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;; esac

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KVAR_FUZZ_BUILD_DIR:-$root/build/fuzz}
cd "$root"

# target name, then the longest input it is given: above 4 KiB plus what
# surrounds a member of that size for the targets that read JSON texts, so
# that the object-list seeds and their mutations reach the paths of long
# members
targets=(
  "json_reader_fuzz 16384"
  "admin_response_fuzz 16384"
  "handle_message_fuzz 4096"
  "json_selection_fuzz 16384"
  "json_record_list_fuzz 16384"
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
logs=$build/fuzz-logs
mkdir -p "$artifacts" "$logs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one target on a copy of its corpus; its log goes to $logs.
fuzz_one() {
  local target=$1 max_len=$2 name=${1%_fuzz}
  local corpus=$work/$name
  cp -R "tests/fuzz/corpus/$name" "$corpus"
  echo "fuzzing $target for ${seconds}s" >&2
  local status=0
  "$build/tests/fuzz/$target" "$corpus" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$name-" >"$logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$work/$name.status"
}

if [ "${KVAR_FUZZ_PARALLEL:-0}" = 1 ]; then
  pids=()
  for entry in "${targets[@]}"; do
    read -r target max_len <<<"$entry"
    fuzz_one "$target" "$max_len" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || true; done
else
  for entry in "${targets[@]}"; do
    read -r target max_len <<<"$entry"
    fuzz_one "$target" "$max_len"
  done
fi

failed=0
summary=()
for entry in "${targets[@]}"; do
  read -r target max_len <<<"$entry"
  name=${target%_fuzz}
  corpus=$work/$name
  log=$logs/$name.log
  status=$(cat "$work/$name.status")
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
