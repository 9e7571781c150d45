#!/usr/bin/env bash
# Tunnel tests: scripts/kvar-mcp-tunnel against a real OpenSSH server.
#
# Usage: tests/tunnel/run.sh [BUILD_DIR]   (default build/release)
#
# Starts kvar-devshard and two throw-away sshd instances on loopback (one
# that forwards, one with AllowTcpForwarding no), each with a fresh host key
# and authorized key in a temporary directory, and then checks:
#   - a short MCP session through the wrapper, with each probe helper;
#   - that a key restricted to the forward carries the tunnel and runs no
#     command;
#   - that HUP, INT and TERM stop kvar-mcp and ssh and give kvar-mcp's status;
#   - that a tunnel whose server session is killed or frozen (SIGSTOP) is
#     noticed, reported once as lost and once as back, and carries calls
#     again; a call made during the freeze fails instead of hanging;
#   - that SIGKILL to the wrapper leaves no process and no temporary files;
#   - that a tunnel which cannot be opened (no sshd, local port in use,
#     forwarding refused, nothing on the remote port, key refused) exits 1 with
#     one message and never starts kvar-mcp;
#   - a changed host key (ssh's warning relayed line by line), a server that
#     never answers within --connect-timeout, a privileged local port;
#   - command-line errors, wrapper options after the host among them.
# Works as root (PermitRootLogin prohibit-password) and as a normal user.
# Every process it starts is stopped on exit. Prints one line per case and
# a final count; exit status 0 when every case passed.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build_arg=${1:-$root/build/release}
build=$(cd "$build_arg" 2>/dev/null && pwd) || {
  echo "tunnel tests: no such build directory: $build_arg" >&2
  exit 2
}
wrapper=$root/scripts/kvar-mcp-tunnel
kvar_mcp=$build/kvar-mcp
devshard=$build/tools/devshard/kvar-devshard
fake_mcp=$here/fake-kvar-mcp
sshd=$(command -v sshd 2>/dev/null || echo /usr/sbin/sshd)

for need in "$kvar_mcp" "$devshard" "$sshd"; do
  if [ ! -x "$need" ]; then
    echo "tunnel tests: $need is missing (build first; sshd comes from openssh-server)" >&2
    exit 1
  fi
done
for need in ssh ssh-keygen python3 perl; do
  if ! command -v "$need" >/dev/null 2>&1; then
    echo "tunnel tests: $need is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kvar-tunnel-test.XXXXXX")
wrapper_tmp=$tmp/wrapper-tmp
mkdir "$wrapper_tmp"
pids=()

# Stops every process this script started, by pid, then removes the files.
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

passed=0
failed=0
problems=()

# Ends a case: passes when it collected no problems.
finish() {
  if [ "${#problems[@]}" -eq 0 ]; then
    echo "ok - $1"
    passed=$((passed + 1))
  else
    echo "FAIL - $1"
    printf '    %s\n' "${problems[@]}"
    failed=$((failed + 1))
  fi
  problems=()
}

problem() { problems+=("$*"); }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Processes are read from /proc, so the test needs no procps.

# The state letter of PID (R, S, Z, ...), empty when there is no such process.
process_state() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  echo "${stat%% *}"
}

# True while PID runs (a zombie counts as ended).
running() {
  local state
  state=$(process_state "$1")
  [ -n "$state" ] && [ "$state" != Z ]
}

# The pids whose parent is $1.
children_of() {
  local stat rest
  for stat in /proc/[0-9]*/stat; do
    rest=$(cat "$stat" 2>/dev/null) || continue
    rest=${rest##*) }
    read -r _ ppid _ <<<"$rest"
    [ "$ppid" = "$1" ] && { pid=${stat#/proc/}; echo "${pid%/stat}"; }
  done
}

# Processes that a wrapper of this test run may have left behind, as "pid
# command line": its ssh (which names this run's known_hosts file) and its
# log relay (which names the wrapper's temporary directory).
leftovers() {
  local cmdline args pid
  for cmdline in /proc/[0-9]*/cmdline; do
    args=$({ tr '\0' ' ' <"$cmdline"; } 2>/dev/null) || continue
    pid=${cmdline#/proc/}
    pid=${pid%/cmdline}
    [ "$pid" = "$BASHPID" ] && continue
    case $args in
      *"$tmp/known_hosts"* | *"$wrapper_tmp/"*) running "$pid" && echo "$pid $args" ;;
    esac
  done
}

# The checks shared by every wrapper run: no process and no temporary
# directory left behind.
check_clean() {
  local left
  left=$(leftovers)
  [ -z "$left" ] && [ -z "$(ls -A "$wrapper_tmp")" ] && return
  [ -n "$left" ] && problem "processes left behind: $left"
  [ -n "$(ls -A "$wrapper_tmp")" ] && problem "temporary files left behind: $(ls -A "$wrapper_tmp")"
  # Stop them so that the next case starts clean.
  echo "$left" | awk '{ print $1 }' | while read -r pid; do [ -n "$pid" ] && kill "$pid"; done
  rm -rf "${wrapper_tmp:?}"/*
}

# --- fixtures -----------------------------------------------------------------

user=$(id -un)
token=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')

ssh-keygen -q -t ed25519 -N '' -C tunnel-test-host -f "$tmp/host_key" || exit 1
ssh-keygen -q -t ed25519 -N '' -C tunnel-test-client -f "$tmp/client_key" || exit 1
ssh-keygen -q -t ed25519 -N '' -C tunnel-test-stranger -f "$tmp/stranger_key" || exit 1
cp "$tmp/client_key.pub" "$tmp/authorized_keys"
host_pub=$(cut -d' ' -f1,2 "$tmp/host_key.pub")
: >"$tmp/known_hosts"

# sshd run by root wants its privilege separation directory, which only the
# service start-up creates.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -p /run/sshd && chmod 755 /run/sshd
fi

# Starts an sshd on a free loopback port; $2 is its AllowTcpForwarding.
# Sets REPLY to the port.
start_sshd() {
  local name=$1 forwarding=$2 cfg=$tmp/$1.conf port pid
  cat >"$cfg" <<EOF
ListenAddress 127.0.0.1
HostKey $tmp/host_key
PidFile $tmp/$name.pid
AuthorizedKeysFile $tmp/authorized_keys
AllowUsers $user
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
AllowTcpForwarding $forwarding
AllowAgentForwarding no
X11Forwarding no
PrintMotd no
LogLevel VERBOSE
EOF
  # Newer servers slow down a source that failed to log in; the key case
  # below fails on purpose.
  if "$sshd" -t -f "$cfg" -o PerSourcePenalties=no 2>/dev/null; then
    echo "PerSourcePenalties no" >>"$cfg"
  fi
  for _ in 1 2 3; do
    port=$(free_port)
    "$sshd" -D -e -f "$cfg" -p "$port" >>"$tmp/$name.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    for _ in $(seq 1 100); do
      if port_open "$port"; then
        echo "[127.0.0.1]:$port $host_pub" >>"$tmp/known_hosts"
        REPLY=$port
        return 0
      fi
      running "$pid" || break
      sleep 0.1
    done
    kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  echo "tunnel tests: sshd ($name) did not start:" >&2
  cat "$tmp/$name.log" >&2
  exit 1
}

export TORVASHEN_SERVER_TOKEN=$token
"$devshard" --listen 127.0.0.1:0 --quiet >"$tmp/shard.out" 2>"$tmp/shard.log" &
pids+=("$!")
shard_port=
for _ in $(seq 1 100); do
  shard_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$tmp/shard.out")
  [ -n "$shard_port" ] && break
  sleep 0.1
done
if [ -z "$shard_port" ]; then
  echo "tunnel tests: kvar-devshard did not start:" >&2
  cat "$tmp/shard.log" >&2
  exit 1
fi

start_sshd sshd-forward yes
sshd_port=$REPLY
start_sshd sshd-no-forward no
sshd_no_forward_port=$REPLY
closed_port=$(free_port)

# The ssh options of every run: this run's keys and host keys only.
trust=(--ssh-option "UserKnownHostsFile=$tmp/known_hosts" --ssh-option GlobalKnownHostsFile=/dev/null
  --ssh-option StrictHostKeyChecking=yes --ssh-option UpdateHostKeys=no
  --ssh-option IdentitiesOnly=yes --ssh-option ConnectTimeout=10)
key=(--ssh-option "IdentityFile=$tmp/client_key")
destination=$user@127.0.0.1

# Runs the wrapper with a time limit; $1 is the helper, $2 the stdin file,
# the rest its arguments. Output in $tmp/out and $tmp/err, status in $rc.
run_wrapper() {
  local helper=$1 input=$2
  shift 2
  env KVAR_MCP_TUNNEL_HELPER="$helper" TMPDIR="$wrapper_tmp" \
    timeout 60 "${wrapper_under_test:-$wrapper}" "$@" <"$input" >"$tmp/out" 2>"$tmp/err"
  rc=$?
}

# An installed layout: the wrapper with kvar-mcp beside it, nothing on PATH.
mkdir "$tmp/bin"
cp "$wrapper" "$tmp/bin/kvar-mcp-tunnel"
ln -s "$kvar_mcp" "$tmp/bin/kvar-mcp"

# --- a session through the tunnel -------------------------------------------

# helper | how kvar-mcp is found
session_cases=("perl|KVAR_MCP" "python3|KVAR_MCP" "perl|next to the wrapper")
for entry in "${session_cases[@]}"; do
  IFS='|' read -r helper found <<<"$entry"
  if [ "$found" = KVAR_MCP ]; then
    KVAR_MCP=$kvar_mcp run_wrapper "$helper" "$here/session_input.jsonl" \
      --remote-port "$shard_port" "${trust[@]}" "${key[@]}" --ssh-option "Port=$sshd_port" \
      "$destination" -- --read-only
  else
    (unset KVAR_MCP; wrapper_under_test=$tmp/bin/kvar-mcp-tunnel
      run_wrapper "$helper" "$here/session_input.jsonl" \
        --remote-port "$shard_port" "${trust[@]}" "${key[@]}" --ssh-option "Port=$sshd_port" \
        "$destination" -- --read-only
      exit "$rc")
    rc=$?
  fi
  [ "$rc" -eq 0 ] || problem "exit status $rc, expected 0"
  if ! report=$(python3 "$here/check_session.py" "$tmp/out" 2>&1); then
    problem "$report"
  fi
  [ -s "$tmp/err" ] && problem "stderr is not empty: $(cat "$tmp/err")"
  check_clean
  finish "MCP session through the tunnel ($helper probe, kvar-mcp from $found)"
done

# The README's restricted key: it carries the tunnel and runs no command.
ssh-keygen -q -t ed25519 -N '' -C tunnel-test-restricted -f "$tmp/restricted_key" || exit 1
echo "restrict,port-forwarding,permitopen=\"127.0.0.1:$shard_port\",command=\"/bin/false\" $(cat "$tmp/restricted_key.pub")" \
  >>"$tmp/authorized_keys"
KVAR_MCP=$kvar_mcp run_wrapper perl "$here/session_input.jsonl" \
  --remote-port "$shard_port" "${trust[@]}" --ssh-option "IdentityFile=$tmp/restricted_key" \
  --ssh-option "Port=$sshd_port" "$destination" -- --read-only
[ "$rc" -eq 0 ] || problem "exit status $rc, expected 0: $(cat "$tmp/err")"
if ! report=$(python3 "$here/check_session.py" "$tmp/out" 2>&1); then
  problem "$report"
fi
ssh_args=()
for ((i = 1; i < ${#trust[@]}; i += 2)); do ssh_args+=(-o "${trust[i]}"); done
timeout 30 ssh -o BatchMode=yes "${ssh_args[@]}" -o "IdentityFile=$tmp/restricted_key" -p "$sshd_port" \
  "$destination" 'echo command-ran' </dev/null >"$tmp/command.out" 2>&1
command_rc=$?
grep -q command-ran "$tmp/command.out" && problem "the restricted key ran a command: $(cat "$tmp/command.out")"
[ "$command_rc" -ne 0 ] || problem "ssh with the restricted key and a command exited 0"
check_clean
finish "restricted key (restrict, permitopen, command=/bin/false): the tunnel works, commands do not"

# --- signals ----------------------------------------------------------------

# A script's background jobs start with INT ignored, and a run under nohup
# (or a CI runner) may have HUP ignored; a shell cannot trap a signal it
# started with ignored, so python3 restores the defaults before the wrapper
# starts.
restore_int='import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); signal.signal(signal.SIGHUP, signal.SIG_DFL); signal.signal(signal.SIGTERM, signal.SIG_DFL); os.execvp(sys.argv[1], sys.argv[1:])'

for signal in HUP INT TERM; do
  rm -f "$tmp/in.fifo"
  mkfifo "$tmp/in.fifo"
  env KVAR_MCP="$kvar_mcp" TMPDIR="$wrapper_tmp" \
    python3 -c "$restore_int" "$wrapper" --remote-port "$shard_port" "${trust[@]}" "${key[@]}" \
    --ssh-option "Port=$sshd_port" "$destination" <"$tmp/in.fifo" >"$tmp/out" 2>"$tmp/err" &
  wrapper_pid=$!
  pids+=("$wrapper_pid")
  exec 4>"$tmp/in.fifo"
  head -n 1 "$here/session_input.jsonl" >&4
  for _ in $(seq 1 300); do
    [ -s "$tmp/out" ] && break
    running "$wrapper_pid" || break
    sleep 0.1
  done
  children=$(children_of "$wrapper_pid" | tr '\n' ' ')
  if grep -q '"protocolVersion":"2024-11-05"' "$tmp/out"; then
    kill "-$signal" "$wrapper_pid"
  else
    problem "no initialize reply through the tunnel: $(cat "$tmp/out" "$tmp/err")"
    kill -TERM "$wrapper_pid"
  fi
  for _ in $(seq 1 200); do
    running "$wrapper_pid" || break
    sleep 0.1
  done
  if running "$wrapper_pid"; then
    problem "the wrapper still runs 20 s after SIG$signal"
    kill -KILL "$wrapper_pid"
  fi
  wait "$wrapper_pid"
  rc=$?
  exec 4>&-
  # kvar-mcp is stopped with TERM, and its status is the wrapper's.
  [ "$rc" -eq 143 ] || problem "exit status $rc after SIG$signal, expected 143"
  [ "$(wc -w <<<"$children")" -ge 3 ] || problem "expected ssh, the log relay and kvar-mcp as children, saw: $children"
  for child in $children; do
    running "$child" && problem "child $child still runs: $(tr '\0' ' ' <"/proc/$child/cmdline")"
  done
  [ -s "$tmp/err" ] && problem "stderr is not empty: $(cat "$tmp/err")"
  check_clean
  finish "SIG$signal stops kvar-mcp and ssh"
done

# --- a tunnel kept alive ------------------------------------------------------

# Starts the wrapper with its stdin on a fifo held open on fd 4, and waits for
# the initialize reply. Sets wrapper_pid; output in $tmp/out and $tmp/err.
start_session() {
  rm -f "$tmp/in.fifo"
  mkfifo "$tmp/in.fifo"
  env KVAR_MCP="$kvar_mcp" TMPDIR="$wrapper_tmp" \
    python3 -c "$restore_int" "$wrapper" --remote-port "$shard_port" "${trust[@]}" "${key[@]}" \
    --ssh-option "Port=$sshd_port" "$destination" <"$tmp/in.fifo" >"$tmp/out" 2>"$tmp/err" &
  wrapper_pid=$!
  pids+=("$wrapper_pid")
  exec 4>"$tmp/in.fifo"
  head -n 2 "$here/session_input.jsonl" >&4
  wait_for_reply 1 30 || problem "no initialize reply through the tunnel: $(cat "$tmp/out" "$tmp/err")"
}

# Waits at most $2 s for the reply with id $1 in $tmp/out.
wait_for_reply() {
  local _
  for _ in $(seq 1 $(($2 * 10))); do
    grep -q "\"id\":$1[,}]" "$tmp/out" && return 0
    running "$wrapper_pid" || return 1
    sleep 0.1
  done
  return 1
}

# Waits at most $2 s until stderr holds a line matching $1.
wait_for_err() {
  local _
  for _ in $(seq 1 $(($2 * 10))); do
    grep -q -- "$1" "$tmp/err" && return 0
    running "$wrapper_pid" || return 1
    sleep 0.1
  done
  return 1
}

# Sends a kvar_health call with id $1; $2 is the time to wait for its reply.
# Sets REPLY to the reply line.
health_call() {
  printf '{"jsonrpc":"2.0","id":%s,"method":"tools/call","params":{"name":"kvar_health","arguments":{}}}\n' "$1" >&4
  REPLY=
  wait_for_reply "$1" "$2" || return 1
  REPLY=$(grep "\"id\":$1[,}]" "$tmp/out")
}

# Ends the session: stdin closes, the wrapper exits with kvar-mcp's status.
end_session() {
  exec 4>&-
  for _ in $(seq 1 200); do
    running "$wrapper_pid" || break
    sleep 0.1
  done
  if running "$wrapper_pid"; then
    problem "the wrapper still runs 20 s after its stdin closed"
    kill -KILL "$wrapper_pid"
  fi
  wait "$wrapper_pid"
  rc=$?
  [ "$rc" -eq 0 ] || problem "exit status $rc at the end of the session, expected 0"
}

# The sshd session processes serving this test's connections: every process
# below the forwarding sshd's listener.
sshd_sessions() {
  local queue next pid
  queue=$(cat "$tmp/sshd-forward.pid")
  while [ -n "$queue" ]; do
    next=
    for pid in $queue; do
      for child in $(children_of "$pid"); do
        echo "$child"
        next="$next $child"
      done
    done
    queue=$next
  done
}

# name | signal to the server's session processes | what the lost line says
healing_cases=(
  "session killed|KILL|closed by remote host"
  "server frozen|STOP|not responding"
)
for entry in "${healing_cases[@]}"; do
  IFS='|' read -r name how reason <<<"$entry"
  start_session
  health_call 2 30 || problem "no reply to the first call"
  sessions=$(sshd_sessions)
  [ -n "$sessions" ] || problem "no sshd session process found"
  for session in $sessions; do kill "-$how" "$session"; done
  # During a freeze a call waits until the keep-alives give up and ssh ends
  # the connection; the session stays frozen, so only ssh's keep-alives can
  # have noticed it.
  if [ "$how" = STOP ]; then
    health_call 3 60 || problem "no reply to the call made while the server is frozen"
    case $REPLY in
      *'"isError":true'*) ;;
      *) problem "the call made while the server is frozen did not fail: $REPLY" ;;
    esac
  fi
  wait_for_err "tunnel to $destination is lost" 60 || problem "no line saying the tunnel is lost: $(cat "$tmp/err")"
  grep 'is lost' "$tmp/err" | grep -q -- "$reason" || problem "the lost line does not say '$reason': $(cat "$tmp/err")"
  wait_for_err "tunnel to $destination is back" 60 || problem "no line saying the tunnel is back: $(cat "$tmp/err")"
  health_call 4 30 || problem "no reply to the call after the tunnel is back"
  case $REPLY in
    *'"isError":false'*) ;;
    *) problem "the call after the tunnel is back failed: $REPLY" ;;
  esac
  [ "$(grep -c 'is lost' "$tmp/err")" -eq 1 ] || problem "expected one lost line: $(cat "$tmp/err")"
  [ "$(grep -c 'is back' "$tmp/err")" -eq 1 ] || problem "expected one back line: $(cat "$tmp/err")"
  end_session
  # A frozen session is let go only now, so that it cannot answer before.
  for session in $sessions; do
    kill -CONT "$session" 2>/dev/null
    kill -TERM "$session" 2>/dev/null
  done
  check_clean
  finish "$name: the tunnel is opened again and calls succeed"
done

# SIGKILL leaves the wrapper no chance to clean up: its janitor does.
start_session
children=$(children_of "$wrapper_pid" | tr '\n' ' ')
kill -KILL "$wrapper_pid"
wait "$wrapper_pid" 2>/dev/null
exec 4>&-
for _ in $(seq 1 100); do
  left=
  for child in $children; do running "$child" && left="$left $child"; done
  [ -z "$left" ] && [ -z "$(leftovers)" ] && [ -z "$(ls -A "$wrapper_tmp")" ] && break
  sleep 0.1
done
[ "$(wc -w <<<"$children")" -ge 4 ] || problem "expected ssh, the relay, the janitor and kvar-mcp as children, saw: $children"
for child in $children; do
  running "$child" && problem "child $child still runs: $(tr '\0' ' ' <"/proc/$child/cmdline")"
done
check_clean
finish "SIGKILL to the wrapper leaves no process and no temporary directory"

# --- tunnels that cannot be opened --------------------------------------------

# name | arguments before the destination | what the message must say
failure_cases=(
  "no sshd listening|--ssh-option Port=$closed_port|Connection refused"
  "local port already in use|--local-port $shard_port --ssh-option Port=$sshd_port|127.0.0.1:$shard_port is already in use"
  "forwarding refused by sshd|--ssh-option Port=$sshd_no_forward_port|administratively prohibited"
  "nothing listens on the remote port|--remote-port $closed_port --ssh-option Port=$sshd_port|connect failed"
  "key not accepted|--key-stranger --ssh-option Port=$sshd_port|Permission denied"
)

for helper in perl python3; do
  for entry in "${failure_cases[@]}"; do
    IFS='|' read -r name arguments expected <<<"$entry"
    read -r -a args <<<"$arguments"
    keys=("${key[@]}")
    if [ "${args[0]}" = --key-stranger ]; then
      keys=(--ssh-option "IdentityFile=$tmp/stranger_key")
      args=("${args[@]:1}")
    fi
    rm -f "$tmp/started"
    KVAR_MCP=$fake_mcp KVAR_TUNNEL_TEST_MARKER=$tmp/started run_wrapper "$helper" /dev/null \
      "${trust[@]}" "${keys[@]}" "${args[@]}" "$destination"
    [ "$rc" -eq 1 ] || problem "exit status $rc, expected 1"
    [ -s "$tmp/out" ] && problem "stdout is not empty: $(cat "$tmp/out")"
    [ -e "$tmp/started" ] && problem "kvar-mcp was started"
    lines=$(wc -l <"$tmp/err")
    message=$(cat "$tmp/err")
    [ "$lines" -eq 1 ] || problem "expected one line on stderr, got $lines: $message"
    case $message in
      "kvar-mcp-tunnel: cannot open the SSH tunnel to $destination: "*"$expected"*) ;;
      *) problem "unexpected message: $message" ;;
    esac
    check_clean
    finish "$name ($helper probe): exit 1, one message"
  done
done

# A changed host key: ssh's many-line warning comes out as its own lines, and
# the message names the line that says what failed.
ssh-keygen -q -t ed25519 -N '' -C tunnel-test-other-host -f "$tmp/other_host_key" || exit 1
echo "[127.0.0.1]:$sshd_port $(cut -d' ' -f1,2 "$tmp/other_host_key.pub")" >"$tmp/known_hosts_changed"
KVAR_MCP=$fake_mcp KVAR_TUNNEL_TEST_MARKER=$tmp/started run_wrapper perl /dev/null \
  --ssh-option "UserKnownHostsFile=$tmp/known_hosts_changed" --ssh-option GlobalKnownHostsFile=/dev/null \
  --ssh-option StrictHostKeyChecking=yes --ssh-option IdentitiesOnly=yes "${key[@]}" \
  --ssh-option "Port=$sshd_port" "$destination"
[ "$rc" -eq 1 ] || problem "exit status $rc, expected 1"
[ -e "$tmp/started" ] && problem "kvar-mcp was started"
grep -q 'REMOTE HOST IDENTIFICATION HAS CHANGED' "$tmp/err" || problem "ssh's warning is missing: $(cat "$tmp/err")"
[ "$(wc -l <"$tmp/err")" -gt 3 ] || problem "ssh's warning is not relayed as lines: $(cat "$tmp/err")"
awk 'length > 200 { bad = 1 } END { exit bad }' "$tmp/err" || problem "a line of over 200 characters: $(cat "$tmp/err")"
case $(tail -n 1 "$tmp/err") in
  "kvar-mcp-tunnel: cannot open the SSH tunnel to $destination: Host key verification failed.") ;;
  *) problem "unexpected last line: $(tail -n 1 "$tmp/err")" ;;
esac
check_clean
finish "changed host key: ssh's warning relayed line by line, then one message"

# A server that accepts but never speaks SSH stands for a link too slow for
# the connect time-out, which then ends the attempt.
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
conns = []
while True:
    c, _ = s.accept(); conns.append(c)' >"$tmp/mute.port" &
pids+=("$!")
mute_port=
for _ in $(seq 1 50); do
  mute_port=$(head -n 1 "$tmp/mute.port")
  [ -n "$mute_port" ] && break
  sleep 0.1
done
KVAR_MCP=$fake_mcp KVAR_TUNNEL_TEST_MARKER=$tmp/started run_wrapper perl /dev/null \
  --connect-timeout 2 "${trust[@]}" "${key[@]}" --ssh-option "Port=$mute_port" "$destination"
[ "$rc" -eq 1 ] || problem "exit status $rc, expected 1"
[ -e "$tmp/started" ] && problem "kvar-mcp was started"
[ "$(wc -l <"$tmp/err")" -eq 1 ] || problem "expected one line on stderr: $(cat "$tmp/err")"
case $(cat "$tmp/err") in
  # Either ssh's own time-out or the wrapper's comes first.
  *"within 2 s (a slow link may need a larger --connect-timeout)"* | *"banner exchange"*) ;;
  *) problem "unexpected message: $(cat "$tmp/err")" ;;
esac
check_clean
finish "--connect-timeout 2 ends an attempt on a server that does not answer"

# A privileged local port, tried as a user who may not bind it.
if [ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)" -gt 80 ]; then
  as_user=()
  as_wrapper=$wrapper
  as_fake_mcp=$fake_mcp
  if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    # Only for this case: the user may pass through $tmp and write in
    # the wrapper's temporary directory; the keys stay unreadable. The
    # checkout may lie in a directory that user cannot enter, so the two
    # scripts run from copies in $tmp.
    chmod 711 "$tmp"
    chmod 777 "$wrapper_tmp"
    as_wrapper=$tmp/as-user-kvar-mcp-tunnel
    as_fake_mcp=$tmp/as-user-fake-kvar-mcp
    cp "$wrapper" "$as_wrapper"
    cp "$fake_mcp" "$as_fake_mcp"
    chmod 755 "$as_wrapper" "$as_fake_mcp"
  fi
  env KVAR_MCP="$as_fake_mcp" KVAR_TUNNEL_TEST_MARKER="$wrapper_tmp/started" TMPDIR="$wrapper_tmp" \
    timeout 60 "${as_user[@]}" "$as_wrapper" --local-port 80 "${trust[@]}" "${key[@]}" \
    --ssh-option "Port=$sshd_port" "$destination" </dev/null >"$tmp/out" 2>"$tmp/err"
  rc=$?
  [ "$rc" -eq 1 ] || problem "exit status $rc, expected 1"
  [ -e "$wrapper_tmp/started" ] && problem "kvar-mcp was started"
  case $(cat "$tmp/err") in
    "kvar-mcp-tunnel: cannot open the SSH tunnel to $destination: no permission to listen on the local port 127.0.0.1:80 (ports below 1024 are privileged; choose a --local-port from 1024 up)") ;;
    *) problem "unexpected message: $(cat "$tmp/err")" ;;
  esac
  check_clean
  [ "$(id -u)" -eq 0 ] && chmod 755 "$wrapper_tmp" && chmod 700 "$tmp"
  finish "privileged local port: exit 1, says so"
else
  echo "skip - privileged local port (this system lets anyone bind port 80)"
fi

# --- command-line errors ----------------------------------------------------

# name | expected status | what stderr (or, for --help, stdout) must say | arguments
usage_cases=(
  "no host|2|the [user@]host of the shard is required|"
  "local port 0|2|--local-port needs a port number from 1 to 65535, not '0'|--local-port 0 $destination"
  "remote port beyond 65535|2|--remote-port needs a port number|--remote-port=70000 $destination"
  "ssh option without a value|2|--ssh-option needs a value|--ssh-option"
  "unknown option|2|unknown option --bogus|--bogus $destination"
  "argument after the host|2|kvar-mcp options go after --|$destination --read-only"
  "wrapper option after the host|2|the wrapper option --local-port must come before the host|$destination --local-port 5000"
  "wrapper option with = after the host|2|the wrapper option --ssh-option must come before the host|$destination --ssh-option=Port=22 -- --read-only"
  "connect time-out not a number|2|--connect-timeout needs a number of seconds from 1 to 3600, not '5s'|--connect-timeout 5s $destination"
  "connect time-out 0|2|--connect-timeout needs a number of seconds from 1 to 3600, not '0'|--connect-timeout=0 $destination"
  "connect time-out beyond an hour|2|--connect-timeout needs a number of seconds|--connect-timeout 3601 $destination"
  "admin URL among the kvar-mcp options|2|--admin-url is set by the wrapper|$destination -- --admin-url=http://127.0.0.1:1"
  "help|0|Usage: kvar-mcp-tunnel|--help"
)

for entry in "${usage_cases[@]}"; do
  IFS='|' read -r name status expected arguments <<<"$entry"
  read -r -a args <<<"$arguments"
  rm -f "$tmp/started"
  KVAR_MCP=$fake_mcp KVAR_TUNNEL_TEST_MARKER=$tmp/started run_wrapper perl /dev/null "${args[@]}"
  [ "$rc" -eq "$status" ] || problem "exit status $rc, expected $status"
  stream=$tmp/err
  [ "$status" -eq 0 ] && stream=$tmp/out
  grep -qF -- "$expected" "$stream" || problem "output lacks '$expected': $(cat "$tmp/out" "$tmp/err")"
  [ -e "$tmp/started" ] && problem "kvar-mcp was started"
  check_clean
  finish "command line: $name"
done

KVAR_MCP=$tmp/no-such-kvar-mcp run_wrapper perl /dev/null "$destination"
[ "$rc" -eq 1 ] || problem "exit status $rc, expected 1"
grep -qF "KVAR_MCP is not an executable file: $tmp/no-such-kvar-mcp" "$tmp/err" ||
  problem "unexpected message: $(cat "$tmp/err")"
check_clean
finish "missing kvar-mcp: exit 1 before ssh starts"

if [ "$failed" -gt 0 ]; then
  for log in "$tmp"/sshd-*.log; do
    echo "--- last lines of $(basename "$log")"
    tail -n 20 "$log"
  done
fi
echo "tunnel tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
