#!/usr/bin/env python3
"""Differential run of two kvar-mcp binaries against the simulated shard.

Generates COUNT random tools/call lines (and a few other messages) from one
seed, runs each binary on them against its own kvar-devshard started with
the same world seed, and compares, line by line, the replies, the raw admin
requests (recorded by a small loopback proxy in front of each shard) and the
exit statuses. Values that depend on the clock (tick, uptime, latency and
time stamps) are masked before the comparison; everything else must be
byte-equal. Exit status 0 when the runs agree, 1 when they differ.

  differential.py --old OLD/kvar-mcp --new NEW/kvar-mcp --devshard kvar-devshard \
      [--old-devshard OLD/kvar-devshard] [--seed 1] [--count 3000] [--read-only]
"""
import argparse
import json
import os
import random
import re
import socket
import subprocess
import sys
import threading

TOKEN = "differential-token"

TOOLS = [
    "kvar_health", "kvar_players", "kvar_vehicles", "kvar_join_policy", "kvar_net_guard",
    "kvar_tunnel_probe", "kvar_audit_tail", "kvar_kick", "kvar_ban", "kvar_allow", "kvar_block",
    "kvar_maintenance", "kvar_server_status", "kvar_player_detail", "kvar_grant",
    "kvar_world_time", "kvar_world_weather", "kvar_resources", "kvar_resource",
    "kvar_vehicle_remove", "kvar_server_restart", "kvar_server_stop", "kvar_server_start",
    "kvar_characters", "kvar_vehicle_spawn", "kvar_economy_transfer",
]
ODD_NAMES = ["KVAR_KICK", "kvar_kick ", "kick", "", "kvar_resourcez", "kvar_health\u00e9"]
KEYS = ["id", "name", "reason", "enabled", "amount", "hour", "minute", "index", "lines",
        "action", "model", "x", "y", "z", "from", "to", "other"]

# Number texts around every bound, in all three number forms.
NUMBERS = ["0", "1", "2", "3", "5", "7", "8", "9", "23", "24", "59", "60", "199", "200", "201",
           "1000", "-1", "-3", "-5", "5.0", "5e0", "2.5", "-0", "0.0", "1000000", "1000001",
           "-1000000", "-1000001", "999999", "100000", "100000.5", "-100000", "-100001",
           "1e9", "12", "-250", "31.5", "9223372036854775807", "9223372036854775808",
           "18446744073709551615", "18446744073709551616", "-9223372036854775808",
           "-9223372036854775809", "1e400", "4", "6", "42"]
STRINGS = ["", " ", "   ", "bob", "  bob  ", "\u3000bob\u2003", "abcdefghijklmnopqrstuvwx",
           "abcdefghijklmnopqrstuvwxy", "\u00e9" * 12, "\u00e9" * 13, "start", "stop",
           "restart", "Start", " stop", "hud", "race-track_2", " hud", "h ud", "../x",
           "abcdefghijklmnopqrstuvwxyz-_0123", "abcdefghijklmnopqrstuvwxyz-_01234",
           "6B13B6B43F959856", " 6B13B6B43F959856 ", "a-b", "5", "true", "10", "x" * 250,
           "\u00e9a" * 130, "why \"not\"\\", "tab\there", "\U0001F600" * 3]


def random_value(rng, depth=0):
    r = rng.random()
    if r < 0.45:
        return rng.choice(NUMBERS)
    if r < 0.8:
        return json.dumps(rng.choice(STRINGS), ensure_ascii=rng.random() < 0.5)
    if r < 0.88:
        return rng.choice(["true", "false", "null"])
    if depth < 2 and r < 0.94:
        return "[" + ",".join(random_value(rng, depth + 1) for _ in range(rng.randrange(3))) + "]"
    if depth < 2:
        return random_object(rng, depth + 1)
    return "null"


def random_object(rng, depth=0):
    members = []
    for _ in range(rng.randrange(5)):
        members.append(json.dumps(rng.choice(KEYS)) + ":" + random_value(rng, depth))
    return "{" + ",".join(members) + "}"


def random_line(rng, number):
    r = rng.random()
    if r < 0.02:
        return json.dumps({"jsonrpc": "2.0", "id": number, "method": "tools/list"})
    if r < 0.03:
        return '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":%s}' % (
            number, rng.choice(['{}', '{"name":5}', 'null', '{"arguments":{}}']))
    name = rng.choice(ODD_NAMES) if rng.random() < 0.03 else rng.choice(TOOLS)
    r = rng.random()
    if r < 0.05:
        arguments = None
    elif r < 0.1:
        arguments = rng.choice(["null", "[]", "[5]", "5", '"x"', "true"])
    else:
        arguments = random_object(rng)
    params = '{"name":%s' % json.dumps(name)
    if arguments is not None:
        params += ',"arguments":' + arguments
    params += "}"
    return '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":%s}' % (number, params)


class RecordingProxy:
    """Forwards each loopback connection to the shard and records the bytes
    the client sent on it (the whole admin request)."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.requests = []
        self.lock = threading.Lock()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        with client, socket.create_connection(("127.0.0.1", self.target_port)) as shard:
            sent = bytearray()
            # The request: the head, then as many body bytes as it announces.
            while b"\r\n\r\n" not in sent:
                data = client.recv(65536)
                if not data:
                    break
                sent += data
            head, _, body = bytes(sent).partition(b"\r\n\r\n")
            match = re.search(rb"(?im)^content-length:\s*(\d+)", head)
            want = int(match.group(1)) if match else 0
            while len(body) < want:
                data = client.recv(65536)
                if not data:
                    break
                body += data
                sent += data
            with self.lock:
                self.requests.append(bytes(sent))
            shard.sendall(sent)
            while True:
                data = shard.recv(65536)
                if not data:
                    break
                client.sendall(data)

    def close(self):
        self.listener.close()


def run(binary, devshard, seed, lines, read_only):
    env = dict(os.environ, TORVASHEN_SERVER_TOKEN=TOKEN)
    shard = subprocess.Popen(
        [devshard, "--listen", "127.0.0.1:0", "--seed", str(seed), "--start-delay-ms", "0",
         "--quiet"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    try:
        first = shard.stdout.readline()
        port = int(first.strip().rsplit(":", 1)[1])
        proxy = RecordingProxy(port)
        args = [binary] + (["--read-only"] if read_only else [])
        env["ADMIN_URL"] = "http://127.0.0.1:%d" % proxy.port
        done = subprocess.run(args, input="\n".join(lines) + "\n", capture_output=True,
                              env=env, text=True, timeout=600)
        proxy.close()
        return done.stdout.splitlines(), proxy.requests, done.returncode, done.stderr
    finally:
        shard.terminate()
        shard.wait(timeout=10)


CLOCK = re.compile(r'(\\*"(?:tick|uptime_s|latency_ms|waited_ms|time)\\*":)-?\d+(\.\d+)?')
STAMP = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z")
# Each run has its own proxy port, which the request's Host line names.
HOST = re.compile(r"(?m)^Host: 127\.0\.0\.1:\d+\r$")


def mask(text):
    return HOST.sub("Host: 127.0.0.1:<port>\r", STAMP.sub("<time>", CLOCK.sub(r"\1<n>", text)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--old", required=True)
    parser.add_argument("--new", required=True)
    parser.add_argument("--devshard", required=True)
    parser.add_argument("--old-devshard", help="the shard for the old binary (default: --devshard)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=3000)
    parser.add_argument("--read-only", action="store_true")
    parser.add_argument("--show", type=int, default=5, help="differences to print")
    options = parser.parse_args()

    rng = random.Random(options.seed)
    lines = [random_line(rng, n + 1) for n in range(options.count)]
    old = run(options.old, options.old_devshard or options.devshard, options.seed, lines,
              options.read_only)
    new = run(options.new, options.devshard, options.seed, lines, options.read_only)

    differences = 0
    for what, a, b in (("reply", old[0], new[0]), ("admin request", old[1], new[1])):
        if len(a) != len(b):
            print("%s count differs: old %d, new %d" % (what, len(a), len(b)))
            differences += 1
        for i, (x, y) in enumerate(zip(a, b)):
            x = mask(x if isinstance(x, str) else x.decode("utf-8", "replace"))
            y = mask(y if isinstance(y, str) else y.decode("utf-8", "replace"))
            if x != y:
                differences += 1
                if differences <= options.show:
                    print("%s %d differs:\n  old: %s\n  new: %s" % (what, i + 1, x[:600], y[:600]))
    if old[2] != new[2]:
        print("exit status differs: old %d, new %d" % (old[2], new[2]))
        differences += 1
    if old[3] != new[3]:
        print("standard error differs:\n  old: %s\n  new: %s" % (old[3][:300], new[3][:300]))
        differences += 1
    errors = sum(1 for line in new[0] if '"isError":true' in line)
    print("%d lines, %d replies (%d tool errors), %d admin requests, exit status %d: %s" % (
        len(lines), len(new[0]), errors, len(new[1]), new[2],
        "identical" if differences == 0 else "%d differences" % differences))
    return 0 if differences == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
