#!/usr/bin/env bash
# The kvar-mcp benchmark in one command (`make bench` runs it).
#
# Measures, on this machine and in one run, kvar-mcp against the physical
# floors (a pipe round trip, a plain HTTP exchange, and a floor server that
# moves the same bytes with no JSON work) and against a pass-through server
# written with the official MCP TypeScript SDK (the peer), with nginx on
# loopback standing in for the admin API. Prints the table of medians and
# ratios against the targets, writes it with the raw figures and the charts
# to bench/results/, and puts the table into bench/README.md.
#
# Environment:
#   BENCH_QUICK=1      counts, rounds and sizes scaled down for a fast check
#   BENCH_ROUNDS=N     rounds (default 5, quick 2); the server order rotates
#   KVAR_MCP=PATH      the binary to measure (default build/release/kvar-mcp,
#                      built with the release preset when missing)
#   BENCH_RESULTS=DIR  where results go (default bench/results; the README is
#                      updated only for the default)
#   BENCH_SCALE=0      skip the scaling run
#   BENCH_CALLGRIND=0  skip counting kvar-mcp's instructions per kvar_players
#                      call under callgrind
#   BENCH_SELECTION=0  skip measuring a page of records (limit 50) against the
#                      whole list (bench/list_selection.py)
# Everything it starts (nginx, the servers) is stopped when it ends; all
# traffic stays on 127.0.0.1.
set -euo pipefail

started=$SECONDS
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
quick=${BENCH_QUICK:-0}
results=${BENCH_RESULTS:-$here/results}
build=$repo/build/bench
kvar=${KVAR_MCP:-$repo/build/release/kvar-mcp}

if [ "$quick" = 1 ]; then
  rounds=${BENCH_ROUNDS:-2}
  counts=2000,200,200,10
  startups=5
  scale_plan="10000:10 100000:10 1000000:5 10000000:3"
else
  rounds=${BENCH_ROUNDS:-5}
  counts=20000,2000,2000,50
  startups=30
  scale_plan="10000:20 100000:20 1000000:10 10000000:5 100000000:3"
fi
[ "${BENCH_SCALE:-1}" = 0 ] && scale_plan=""
IFS=, read -r n_ping n_list n_health n_players <<<"$counts"

# Shared machines are noisy: as root, give the benchmark (and everything it
# starts) a higher priority than the rest of the machine's work.
if [ "$(id -u)" = 0 ]; then renice -n -10 -p $$ >/dev/null 2>&1 || true; fi

log() { printf '[bench %4ds] %s\n' $((SECONDS - started)) "$*" >&2; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kvar-bench.XXXXXX")
nginx_pid=
cleanup() {
  local status=$?
  if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
    kill -QUIT "$nginx_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$nginx_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- tools ------------------------------------------------------------------
"$repo/scripts/install-deps.sh" nginx:nginx gnuplot-nox:gnuplot nodejs:node npm:npm python3:python3 \
  valgrind:valgrind
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

if [ ! -x "$kvar" ]; then
  log "building kvar-mcp (release preset)"
  (cd "$repo" && cmake --preset release >/dev/null && cmake --build --preset release --target kvar-mcp)
fi

mkdir -p "$build/bin" "$build/peer" "$results"
for prog in driver/driver floor/floor_server floor/pipe_floor floor/http_floor; do
  cc -O2 -Wall -Wextra -pthread -I"$here/driver" -o "$build/bin/$(basename "$prog")" "$here/$prog.c"
done
bin=$build/bin

cp "$here/peer/server.mjs" "$build/peer/"
if ! cmp -s "$here/peer/package-lock.json" "$build/peer/package-lock.json" ||
   [ ! -d "$build/peer/node_modules/@modelcontextprotocol/sdk" ]; then
  log "installing the peer's packages (npm ci)"
  cp "$here/peer/package.json" "$here/peer/package-lock.json" "$build/peer/"
  (cd "$build/peer" && npm ci --no-audit --no-fund --loglevel=error >&2)
fi

# --- admin API stand-in -------------------------------------------------------
sizes=()
for item in $scale_plan; do sizes+=("${item%%:*}"); done
log "generating fixtures"
python3 "$here/fixtures/generate.py" "$tmp/fixtures" "${sizes[@]}"

# Free loopback ports for the main stand-in and one per scaling size.
read -r -a ports <<<"$(python3 - "$((2 + 2 * ${#sizes[@]}))" <<'EOF'
import socket, sys
socks = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
EOF
)"
port=${ports[0]}
export TORVASHEN_SERVER_TOKEN="bench-$RANDOM$RANDOM"

prefix=$tmp/nginx
mkdir -p "$prefix/servers" "$prefix/temp"
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
sed -e "s|@PREFIX@|$prefix|g" -e "s|@USER_LINE@|$user_line|" "$here/nginx/nginx.conf.in" >"$prefix/nginx.conf"
server_conf() { # PORT ROOT NAME
  sed -e "s|@PORT@|$1|g" -e "s|@ROOT@|$2|g" -e "s|@TOKEN@|$TORVASHEN_SERVER_TOKEN|g" \
    "$here/nginx/server.conf.in" >"$prefix/servers/$3.conf"
}
server_conf "$port" "$tmp/fixtures/main" main
# The realistic answers (members in declaration order, pretty-printed) on
# ports of their own; servers measured on them are named NAME-realistic.
realistic_port=${ports[1]}
server_conf "$realistic_port" "$tmp/fixtures/realistic" realistic
declare -A scale_port=() realistic_scale_port=()
for i in "${!sizes[@]}"; do
  scale_port[${sizes[$i]}]=${ports[$((2 * i + 2))]}
  server_conf "${ports[$((2 * i + 2))]}" "$tmp/fixtures/scale-${sizes[$i]}" "scale-${sizes[$i]}"
  realistic_scale_port[${sizes[$i]}]=${ports[$((2 * i + 3))]}
  server_conf "${ports[$((2 * i + 3))]}" "$tmp/fixtures/realistic-${sizes[$i]}" \
    "realistic-${sizes[$i]}"
done
"$nginx_bin" -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
  "$bin/http_floor" --port "$port" --path /v1/health --count 1 >/dev/null 2>&1 && break
  sleep 0.1
done
"$bin/http_floor" --port "$port" --path /v1/health --count 1 >/dev/null
log "nginx (pid $nginx_pid) serves the admin API on 127.0.0.1:$port"

# --- servers ----------------------------------------------------------------
admin_url() { echo "http://127.0.0.1:$1"; }
server_cmd() { # NAME PORT
  case $1 in
    kvar) echo "$kvar --admin-url $(admin_url "$2")" ;;
    floor) echo "$bin/floor_server --admin-url $(admin_url "$2") --list-result $tmp/list_result.json" ;;
    peer) echo "node $build/peer/server.mjs --admin-url $(admin_url "$2")" ;;
  esac
}

# The floor server's tools/list answer is kvar-mcp's own, so both move the same bytes.
printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"tools/list"}' |
  "$kvar" --admin-url "$(admin_url "$port")" |
  python3 -c 'import json,sys; print(json.dumps(json.loads(sys.stdin.readline())["result"], ensure_ascii=False, sort_keys=True, separators=(",", ":")))' \
    >"$tmp/list_result.json"

raw=$tmp/raw.jsonl
: >"$raw"
logs=$tmp/logs
mkdir -p "$logs" "$tmp/dumps"

# A short pass that keeps the first reply of each kind, to check that every
# server answers the same thing before anything is timed.
log "checking the replies of the three servers"
for s in kvar floor peer; do
  # shellcheck disable=SC2046
  "$bin/driver" run --name "$s" --round 0 --counts 3,3,3,3 --dump "$tmp/dumps" -- \
    $(server_cmd "$s" "$port") >"$tmp/check-$s.jsonl" 2>>"$logs/$s.log" ||
    { cat "$logs/$s.log" >&2; log "$s failed the check pass"; exit 1; }
  # shellcheck disable=SC2046
  "$bin/driver" run --name "$s-realistic" --round 0 --counts 1,1,1,3 --dump "$tmp/dumps" -- \
    $(server_cmd "$s" "$realistic_port") >/dev/null 2>>"$logs/$s.log" ||
    { cat "$logs/$s.log" >&2; log "$s failed the check pass on the realistic answer"; exit 1; }
done
python3 "$here/plot/analyze.py" check "$tmp/dumps" >"$tmp/check.txt"
cat "$tmp/check.txt" >&2

# Request and reply sizes for the pipe floor, from kvar-mcp's own replies.
declare -A req_bytes=() rep_bytes=()
while read -r name rq rp; do
  req_bytes[$name]=$rq
  rep_bytes[$name]=$rp
done < <(python3 -c '
import json, sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    if r["kind"] == "seq":
        print(r["scenario"], r["request_bytes"], r["reply_bytes"])
' "$tmp/check-kvar.jsonl")

run_server() { # NAME ROUND
  local s=$1 r=$2
  log "round $r: $s"
  # shellcheck disable=SC2046
  "$bin/driver" run --name "$s" --round "$r" --counts "$counts" -- $(server_cmd "$s" "$port") \
    >>"$raw" 2>>"$logs/$s.log" || { tail -5 "$logs/$s.log" >&2; log "warning: $s failed in round $r"; }
  # shellcheck disable=SC2046
  "$bin/driver" startup --name "$s" --round "$r" --count "$startups" -- $(server_cmd "$s" "$port") \
    >>"$raw" 2>>"$logs/$s.log" || { tail -5 "$logs/$s.log" >&2; log "warning: $s failed to start in round $r"; }
  # The realistic answer: only its kvar_players figures are reported.
  # shellcheck disable=SC2046
  "$bin/driver" run --name "$s-realistic" --round "$r" --counts "1,1,1,$n_players" -- \
    $(server_cmd "$s" "$realistic_port") >>"$raw" 2>>"$logs/$s.log" ||
    { tail -5 "$logs/$s.log" >&2; log "warning: $s failed on the realistic answer in round $r"; }
  # kvar-mcp alone: the handshake era against the 2026-07-28 era.
  if [ "$s" = kvar ]; then
    # shellcheck disable=SC2046
    "$bin/driver" era --name "$s" --round "$r" --counts "$counts" -- $(server_cmd "$s" "$port") \
      >>"$raw" 2>>"$logs/$s.log" || { tail -5 "$logs/$s.log" >&2; log "warning: the era run failed in round $r"; }
  fi
}

run_floors() { # ROUND
  local r=$1 k n
  log "round $r: pipe and HTTP floors"
  for k in ping tools_list kvar_health kvar_players; do
    case $k in
      ping) n=$n_ping ;; tools_list) n=$n_list ;; kvar_health) n=$n_health ;; kvar_players) n=$n_players ;;
    esac
    for p in 0 1; do
      "$bin/pipe_floor" --label "$k" --request-bytes "${req_bytes[$k]}" --reply-bytes "${rep_bytes[$k]}" \
        --count "$n" --pipelined "$p" --round "$r" >>"$raw"
    done
  done
  "$bin/http_floor" --port "$port" --path /v1/health --label kvar_health --count "$n_health" --round "$r" >>"$raw"
  "$bin/http_floor" --port "$port" --path /v1/players --label kvar_players --count "$n_players" --round "$r" >>"$raw"
}

run_scaling() { # NAME ROUND
  local s=$1 r=$2 item size n
  [ -z "$scale_plan" ] && return 0
  log "round $r: scaling run, $s"
  for item in $scale_plan; do
    size=${item%%:*} n=${item#*:}
    if [ "$s" = http_floor ]; then
      "$bin/http_floor" --port "${scale_port[$size]}" --path /v1/players --count "$n" --round "$r" \
        --size "$size" >>"$raw"
      continue
    fi
    # shellcheck disable=SC2046
    "$bin/driver" scale --name "$s" --round "$r" --size "$size" --count "$n" -- \
      $(server_cmd "$s" "${scale_port[$size]}") >>"$raw" 2>>"$logs/$s.log" ||
      { tail -3 "$logs/$s.log" >&2; log "warning: $s failed the scaling run at $size bytes"; }
    # shellcheck disable=SC2046
    "$bin/driver" scale --name "$s-realistic" --round "$r" --size "$size" --count "$n" -- \
      $(server_cmd "$s" "${realistic_scale_port[$size]}") >>"$raw" 2>>"$logs/$s.log" ||
      { tail -3 "$logs/$s.log" >&2; log "warning: $s failed the realistic scaling run at $size bytes"; }
  done
}

# Instructions per kvar_players call, counted by callgrind: a process making
# one call and one making four, the difference over three calls, so that
# start-up is not counted. The driver's time limit covers the slow-down.
count_instructions() { # FIXTURE PORT
  local fixture=$1 p=$2 n total one four
  for n in 1 4; do
    # shellcheck disable=SC2046
    "$bin/driver" scale --name kvar-callgrind --round 0 --size 0 --count "$n" -- \
      valgrind --tool=callgrind --callgrind-out-file="$tmp/callgrind.$n" $(server_cmd kvar "$p") \
      >/dev/null 2>>"$logs/callgrind.log" || { log "warning: callgrind run failed"; return 0; }
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$tmp/callgrind.$n" | head -1)
    [ "$n" = 1 ] && one=$total || four=$total
  done
  printf '{"kind":"instructions","server":"kvar","fixture":"%s","calls":3,"per_call":%s}\n' \
    "$fixture" "$(((four - one) / 3))" >>"$raw"
}

order=(kvar floor peer floors)
for r in $(seq "$rounds"); do
  for i in "${!order[@]}"; do
    who=${order[$(((i + r - 1) % ${#order[@]}))]}
    if [ "$who" = floors ]; then run_floors "$r"; else run_server "$who" "$r"; fi
  done
  for i in "${!order[@]}"; do
    who=${order[$(((i + r - 1) % ${#order[@]}))]}
    [ "$who" = floors ] && who=http_floor
    run_scaling "$who" "$r"
  done
done
if [ "${BENCH_CALLGRIND:-1}" != 0 ] && command -v valgrind >/dev/null; then
  log "counting instructions per kvar_players call (callgrind)"
  count_instructions canonical "$port"
  count_instructions realistic "$realistic_port"
fi
if [ "${BENCH_SELECTION:-1}" != 0 ]; then
  log "a page of records against the whole list (list_selection.py)"
  selection_calls=30
  [ "$quick" = 1 ] && selection_calls=10
  python3 "$here/list_selection.py" "$kvar" --fixtures "$tmp/fixtures" --calls "$selection_calls" \
    >"$tmp/list_selection.md" 2>>"$logs/list_selection.log" ||
    log "warning: the record selection run failed"
fi
for s in kvar floor peer; do
  # Node's warnings about many pending writes under pipelining are expected.
  if grep -v -e MaxListenersExceededWarning -e 'node --trace-warnings' "$logs/$s.log" >"$logs/$s.rest" &&
     [ -s "$logs/$s.rest" ]; then
    log "standard error of $s:"
    tail -20 "$logs/$s.rest" >&2
  fi
done

# --- report -----------------------------------------------------------------
elapsed=$((SECONDS - started))
{
  echo "{"
  echo "  \"nproc\": $(nproc),"
  echo "  \"cpu\": $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//' | python3 -c 'import json,sys; print(json.dumps(sys.stdin.read().strip()))'),"
  echo "  \"memory_kb\": $(awk '/MemTotal/ {print $2}' /proc/meminfo),"
  echo "  \"kernel\": \"$(uname -r)\","
  echo "  \"node\": \"$(node --version)\","
  echo "  \"nginx\": \"$("$nginx_bin" -v 2>&1 | sed 's|.*/||')\","
  echo "  \"sdk\": \"$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["dependencies"]["@modelcontextprotocol/sdk"])' "$here/peer/package.json")\","
  echo "  \"kvar_mcp\": \"$("$kvar" --version 2>/dev/null | head -1)\","
  echo "  \"quick\": $quick,"
  echo "  \"rounds\": $rounds,"
  echo "  \"counts\": \"$counts\","
  echo "  \"startups\": $startups,"
  echo "  \"date\": \"$(date -u +%Y-%m-%dT%H:%MZ)\","
  echo "  \"elapsed_s\": $elapsed"
  echo "}"
} >"$tmp/machine.json"

cp "$raw" "$results/raw.jsonl"
cp "$tmp/machine.json" "$results/machine.json"
cp "$tmp/check.txt" "$results/check.txt"
[ -s "$tmp/list_selection.md" ] && cp "$tmp/list_selection.md" "$results/list_selection.md"
readme_args=()
[ -z "${BENCH_RESULTS:-}" ] && readme_args=(--readme "$here/README.md")
python3 "$here/plot/analyze.py" report "$results" "$tmp/plot" "${readme_args[@]}"
for chart in latency resources scaling; do
  [ "$chart" = scaling ] && [ ! -f "$tmp/plot/scaling.dat" ] && continue
  gnuplot -e "datadir='$tmp/plot'; outfile='$results/$chart.png'" "$here/plot/$chart.gp"
done
log "done in $((SECONDS - started)) s; results in $results"
