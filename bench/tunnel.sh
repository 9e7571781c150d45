#!/usr/bin/env bash
# The tunnel benchmark: what one tool call costs through an SSH tunnel.
#
# Usage: bench/tunnel.sh   (KVAR_MCP=path measures another kvar-mcp binary;
#                          KVAR_MCP_BEFORE=path adds the tunnel set-ups with
#                          that binary too, for a before-and-after)
#
# Starts kvar-devshard and a throw-away sshd on loopback (fresh host and
# client keys in a temporary directory), then times kvar_health calls, one at
# a time, with the benchmark driver in three set-ups, in the same run:
#   direct   kvar-mcp --admin-url to the shard itself (the baseline)
#   wrapper  scripts/kvar-mcp-tunnel through the sshd
#   ssh -L   kvar-mcp through a plain `ssh -N -L` forward
# and, for the wrapper, how long a killed server session takes to be
# reported back and how long a frozen one (SIGSTOP) takes to be noticed.
# Writes the table to bench/results/tunnel.md (BENCH_RESULTS=dir for
# elsewhere) and the raw driver lines to tunnel.jsonl beside it.
#
# Environment: BENCH_ROUNDS (default 3; the order of the set-ups rotates),
# BENCH_CALLS (calls per round, default 300), BENCH_HEAL=0 skips the
# healing measurements. Every process it starts is stopped when it ends.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
results=${BENCH_RESULTS:-$here/results}
rounds=${BENCH_ROUNDS:-3}
calls=${BENCH_CALLS:-300}
kvar=${KVAR_MCP:-$repo/build/release/kvar-mcp}
devshard=$repo/build/release/tools/devshard/kvar-devshard
wrapper=$repo/scripts/kvar-mcp-tunnel
sshd=$(command -v sshd 2>/dev/null || echo /usr/sbin/sshd)
started=$SECONDS

log() { printf '[tunnel bench %4ds] %s\n' $((SECONDS - started)) "$*" >&2; }

"$repo/scripts/install-deps.sh" openssh-server:sshd openssh-client:ssh python3:python3
if [ ! -x "$kvar" ] || [ ! -x "$devshard" ]; then
  log "building kvar-mcp and kvar-devshard (release preset)"
  (cd "$repo" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target kvar-mcp kvar-devshard)
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kvar-tunnel-bench.XXXXXX")
pids=()
cleanup() {
  local status=$? pid
  for pid in "${pids[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$tmp/bin" "$results"
cc -O2 -Wall -Wextra -pthread -I"$here/driver" -o "$tmp/bin/driver" "$here/driver/driver.c"

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
wait_port() {
  local _
  for _ in $(seq 1 150); do
    port_open "$1" && return 0
    sleep 0.1
  done
  return 1
}
children_of() {
  local stat rest
  for stat in /proc/[0-9]*/stat; do
    rest=$(cat "$stat" 2>/dev/null) || continue
    rest=${rest##*) }
    read -r _ ppid _ <<<"$rest"
    [ "$ppid" = "$1" ] && { pid=${stat#/proc/}; echo "${pid%/stat}"; }
  done
  return 0
}

# --- fixtures -----------------------------------------------------------------

user=$(id -un)
export TORVASHEN_SERVER_TOKEN="bench-$RANDOM$RANDOM"
ssh-keygen -q -t ed25519 -N '' -f "$tmp/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$tmp/client_key"
cp "$tmp/client_key.pub" "$tmp/authorized_keys"
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then mkdir -p /run/sshd && chmod 755 /run/sshd; fi
cat >"$tmp/sshd.conf" <<EOF
ListenAddress 127.0.0.1
HostKey $tmp/host_key
PidFile $tmp/sshd.pid
AuthorizedKeysFile $tmp/authorized_keys
AllowUsers $user
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowTcpForwarding yes
PrintMotd no
EOF
sshd_port=$(free_port)
"$sshd" -D -e -f "$tmp/sshd.conf" -p "$sshd_port" 2>"$tmp/sshd.log" &
sshd_pid=$!
pids+=("$sshd_pid")
wait_port "$sshd_port" || { cat "$tmp/sshd.log" >&2; exit 1; }
echo "[127.0.0.1]:$sshd_port $(cut -d' ' -f1,2 "$tmp/host_key.pub")" >"$tmp/known_hosts"

"$devshard" --listen 127.0.0.1:0 --quiet >"$tmp/shard.out" 2>"$tmp/shard.log" &
pids+=("$!")
shard_port=
for _ in $(seq 1 100); do
  shard_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$tmp/shard.out")
  [ -n "$shard_port" ] && break
  sleep 0.1
done
[ -n "$shard_port" ] || { cat "$tmp/shard.log" >&2; exit 1; }

ssh_opts=(-o "UserKnownHostsFile=$tmp/known_hosts" -o GlobalKnownHostsFile=/dev/null
  -o StrictHostKeyChecking=yes -o IdentitiesOnly=yes -o "IdentityFile=$tmp/client_key"
  -o "Port=$sshd_port" -o BatchMode=yes)
wrapper_opts=()
for ((i = 1; i < ${#ssh_opts[@]}; i += 2)); do wrapper_opts+=(--ssh-option "${ssh_opts[i]}"); done
destination=$user@127.0.0.1

# --- call latency -------------------------------------------------------------

: >"$tmp/raw.jsonl"
measure() { # name, then the server command
  local name=$1 round=$2
  shift 2
  timeout 300 "$tmp/bin/driver" run --name "$name" --round "$round" --counts "1,1,$calls,1" -- "$@" \
    >>"$tmp/raw.jsonl" 2>>"$tmp/driver.log"
}

setups=(direct wrapper ssh-L)
before=${KVAR_MCP_BEFORE:-}
[ -n "$before" ] && setups+=(wrapper-before ssh-L-before)
for ((r = 1; r <= rounds; r++)); do
  for ((k = 0; k < ${#setups[@]}; k++)); do
    setup=${setups[$(((k + r) % ${#setups[@]}))]}
    log "round $r: $setup"
    binary=$kvar
    case $setup in *-before) binary=$before ;; esac
    case $setup in
      direct) measure direct "$r" "$kvar" --admin-url "http://127.0.0.1:$shard_port" ;;
      wrapper*)
        KVAR_MCP=$binary measure "$setup" "$r" "$wrapper" --remote-port "$shard_port" \
          "${wrapper_opts[@]}" "$destination"
        ;;
      ssh-L*)
        local_port=$(free_port)
        ssh -N -o ExitOnForwardFailure=yes "${ssh_opts[@]}" \
          -L "127.0.0.1:$local_port:127.0.0.1:$shard_port" "$destination" 2>>"$tmp/ssh.log" &
        ssh_pid=$!
        pids+=("$ssh_pid")
        wait_port "$local_port" || { cat "$tmp/ssh.log" >&2; exit 1; }
        measure "$setup" "$r" "$binary" --admin-url "http://127.0.0.1:$local_port"
        kill -TERM "$ssh_pid" && wait "$ssh_pid" 2>/dev/null || true
        ;;
    esac
  done
done

# --- healing --------------------------------------------------------------------

# Seconds from the kill (or the freeze) of the server's session processes to
# the wrapper's line saying the tunnel is lost and the one saying it is back.
heal_rows=
if [ "${BENCH_HEAL:-1}" != 0 ]; then
  set +e
  for how in KILL STOP; do
    log "healing: SIG$how to the server session"
    rm -f "$tmp/in.fifo" && mkfifo "$tmp/in.fifo"
    KVAR_MCP=$kvar "$wrapper" --remote-port "$shard_port" "${wrapper_opts[@]}" "$destination" \
      <"$tmp/in.fifo" >"$tmp/heal.out" 2>"$tmp/heal.err" &
    wrapper_pid=$!
    pids+=("$wrapper_pid")
    exec 4>"$tmp/in.fifo"
    for _ in $(seq 1 150); do
      [ -n "$(children_of "$sshd_pid")" ] && [ -n "$(children_of "$wrapper_pid")" ] && break
      sleep 0.1
    done
    sleep 1
    sessions=$(children_of "$sshd_pid")
    for s in $sessions; do sessions="$sessions $(children_of "$s")"; done
    t0=$(date +%s.%N)
    for s in $sessions; do kill "-$how" "$s"; done
    lost='' back=''
    for _ in $(seq 1 1200); do
      now=$(date +%s.%N)
      [ -z "$lost" ] && grep -q 'is lost' "$tmp/heal.err" && lost=$now
      [ -z "$back" ] && grep -q 'is back' "$tmp/heal.err" && back=$now && break
      sleep 0.05
    done
    exec 4>&-
    wait "$wrapper_pid" 2>/dev/null || true
    for s in $sessions; do kill -CONT "$s" 2>/dev/null; kill -TERM "$s" 2>/dev/null; done
    heal_rows+=$(python3 -c 'import sys
t0, lost, back = sys.argv[2], sys.argv[3], sys.argv[4]
f = lambda t: "%.1f s" % (float(t) - float(t0)) if t else "not seen"
print("| SIG%s to the session | %s | %s |" % (sys.argv[1], f(lost), f(back)))' "$how" "$t0" "$lost" "$back")
    heal_rows+=$'\n'
  done
  set -e
fi

# --- report ---------------------------------------------------------------------

cp "$tmp/raw.jsonl" "$results/tunnel.jsonl"
python3 - "$tmp/raw.jsonl" "$rounds" "$calls" >"$results/tunnel.md" <<'EOF'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
seq = [r for r in rows if r.get("kind") == "seq" and r.get("scenario") == "kvar_health"]
by = {}
for r in seq:
    if r["errors"]:
        sys.exit("%s round %s: %d failed calls" % (r["server"], r["round"], r["errors"]))
    by.setdefault(r["server"], []).append(r)
base = statistics.median(r["median_us"] for r in by["direct"])
print("# kvar_health through an SSH tunnel on loopback\n")
print("%s rounds of %s calls each, one at a time; the median of the rounds' medians." % (sys.argv[2], sys.argv[3]))
print()
print("| set-up | median call | p90 | vs direct |")
print("|---|---|---|---|")
names = {"direct": "direct (baseline)", "wrapper": "kvar-mcp-tunnel", "ssh-L": "plain ssh -N -L",
         "wrapper-before": "kvar-mcp-tunnel, KVAR_MCP_BEFORE", "ssh-L-before": "plain ssh -N -L, KVAR_MCP_BEFORE"}
for name in ("direct", "wrapper", "ssh-L", "wrapper-before", "ssh-L-before"):
    if name not in by:
        continue
    med = statistics.median(r["median_us"] for r in by[name])
    p90 = statistics.median(r["p90_us"] for r in by[name])
    print("| %s | %.3f ms | %.3f ms | %.2fx (+%.3f ms) |" % (names[name], med / 1000, p90 / 1000, med / base, (med - base) / 1000))
EOF
if [ -n "$heal_rows" ]; then
  {
    echo
    echo "Healing with the default keep-alives (ServerAliveInterval=3, ServerAliveCountMax=2):"
    echo
    echo "| event | lost line after | back line after |"
    echo "|---|---|---|"
    printf '%s' "$heal_rows"
  } >>"$results/tunnel.md"
fi
cat "$results/tunnel.md"
