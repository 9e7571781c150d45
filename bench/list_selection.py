#!/usr/bin/env python3
"""What a page of a list costs against the whole list passed through.

Serves the benchmark's player lists from a loopback admin API stand-in
(answers held in memory, one connection per request, closed after the
answer) and measures kvar-mcp, started with KVAR_LIST_PAGING=true so that a
handshake-era call may select records:

1. On the 8192-player answer (2.3 MB), one process calls kvar_players in
   turn without arguments (the whole answer passed through) and with a
   selection ({"limit":50}; {"limit":50,"sort":"-ping_ms","fields":[...]};
   {"match":"wolf","limit":50}), and reports per call the median wall time
   and the median server CPU (the scheduler's run time of kvar-mcp's
   threads, /proc/PID/task/*/schedstat), each against the whole answer's.
2. On the largest player list (100 MB in a full run), a fresh process per
   call makes one call, whole or {"limit":50}, and reports its peak RSS
   (VmHWM) above the process's own right after initialize, per answer byte.

  bench/list_selection.py [KVAR_MCP] [--fixtures DIR] [--calls N]

DIR is what bench/fixtures/generate.py wrote (bench/run.sh passes its own);
without it the answers are generated into a temporary directory, with a
100 MB list. Prints a Markdown table. Every process it starts is stopped.
"""
import argparse
import glob
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOKEN = "bench-list-selection-token"
CONSTANT = 8 << 20  # bytes allowed on top of twice the answer
SELECTIONS = [
    ("limit 50", {"limit": 50}),
    ("sort -ping_ms, limit 50, 3 fields",
     {"sort": "-ping_ms", "limit": 50, "fields": ["id", "name", "ping_ms"]}),
    ("match, limit 50", {"match": "wolf", "limit": 50}),
]


class AdminStandIn:
    """Answers every request with the bytes of its path, then closes."""

    def __init__(self, answers):
        self.answers = answers
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopping:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with conn:
                conn.settimeout(30)
                head = b""
                while b"\r\n\r\n" not in head:
                    got = conn.recv(65536)
                    if not got:
                        break
                    head += got
                path = head.split(b" ", 2)[1].decode() if head.count(b" ") >= 2 else ""
                body = self.answers.get(path.split("?")[0], b"{}")
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                             b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body))
                conn.sendall(body)

    def stop(self):
        self.stopping = True
        self.listener.close()


class Server:
    """One kvar-mcp process over pipes."""

    def __init__(self, binary, port):
        env = {"TORVASHEN_SERVER_TOKEN": TOKEN, "KVAR_LIST_PAGING": "true",
               "PATH": os.environ.get("PATH", "")}
        self.child = subprocess.Popen([binary, "--admin-url", "http://127.0.0.1:%d" % port],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.next_id = 1
        self.request("initialize", {"protocolVersion": "2024-11-05", "capabilities": {},
                                    "clientInfo": {"name": "bench", "version": "1"}})

    def request(self, method, params):
        line = json.dumps({"jsonrpc": "2.0", "id": self.next_id, "method": method,
                           "params": params}).encode() + b"\n"
        self.next_id += 1
        self.child.stdin.write(line)
        self.child.stdin.flush()
        reply = self.child.stdout.readline()
        if not reply:
            sys.exit("kvar-mcp ended early")
        return reply

    def call(self, arguments):
        reply = self.request("tools/call", {"name": "kvar_players", "arguments": arguments})
        if reply.find(b'"isError":false') < 0:
            sys.exit("kvar_players failed: %s" % reply[:300])
        return reply

    def cpu_ns(self):
        total = 0
        for stat in glob.glob("/proc/%d/task/*/schedstat" % self.child.pid):
            with open(stat) as f:
                total += int(f.read().split()[0])
        return total

    def peak_rss(self):
        with open("/proc/%d/status" % self.child.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
        return 0

    def stop(self):
        self.child.stdin.close()
        self.child.stdout.close()
        try:
            self.child.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.child.kill()
            self.child.wait()


def timed(server, arguments):
    cpu = server.cpu_ns()
    start = time.perf_counter_ns()
    reply = server.call(arguments)
    wall = time.perf_counter_ns() - start
    return wall / 1e6, (server.cpu_ns() - cpu) / 1e6, len(reply)


def per_call(binary, answer, calls):
    admin = AdminStandIn({"/v1/players": answer})
    server = Server(binary, admin.port)
    try:
        plans = [("whole answer", {})] + SELECTIONS
        figures = {label: [] for label, _ in plans}
        sizes = {}
        for _ in range(2):  # warm-up
            for _, arguments in plans:
                timed(server, arguments)
        for _ in range(calls):
            for label, arguments in plans:
                wall, cpu, size = timed(server, arguments)
                figures[label].append((wall, cpu))
                sizes[label] = size
        return plans, figures, sizes
    finally:
        server.stop()
        admin.stop()


def peak_of(binary, answer, arguments):
    admin = AdminStandIn({"/v1/players": answer})
    server = Server(binary, admin.port)
    try:
        base = server.peak_rss()
        server.call(arguments)
        return base, server.peak_rss()
    finally:
        server.stop()
        admin.stop()


def print_targets(targets):
    print("\n### Targets\n")
    print("| target | kvar-mcp | status |")
    print("|---|---:|---|")
    for label, value, bound, unit in targets:
        print("| %s | %.2f%s | %s |" % (label, value, unit, "met" if value <= bound else "not met"))


def largest_list(fixtures):
    best = None
    for path in glob.glob(os.path.join(fixtures, "scale-*", "v1", "players")):
        size = os.path.getsize(path)
        if best is None or size > best[0]:
            best = (size, path)
    return best[1] if best else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary", nargs="?",
                        default=os.path.join(HERE, "..", "build", "release", "kvar-mcp"))
    parser.add_argument("--fixtures")
    parser.add_argument("--calls", type=int, default=30)
    options = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="kvar-list-selection.") as tmp:
        fixtures = options.fixtures
        if fixtures is None:
            fixtures = tmp
            subprocess.run([sys.executable, os.path.join(HERE, "fixtures", "generate.py"),
                            fixtures, "100000000"], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(fixtures, "main", "v1", "players"), "rb") as f:
            main_answer = f.read()
        plans, figures, sizes = per_call(options.binary, main_answer, options.calls)

        print("### Record selection on the %s-byte answer (%d calls each, alternating)\n"
              % (format(len(main_answer), ","), options.calls))
        print("| kvar_players call | reply bytes | wall ms | server CPU ms | wall / whole | "
              "CPU / whole |")
        print("|---|---:|---:|---:|---:|---:|")
        whole_wall = statistics.median(w for w, _ in figures["whole answer"])
        whole_cpu = statistics.median(c for _, c in figures["whole answer"])
        for label, _ in plans:
            wall = statistics.median(w for w, _ in figures[label])
            cpu = statistics.median(c for _, c in figures[label])
            print("| %s | %s | %.2f | %.2f | %.2f× | %.2f× |" % (
                label, format(sizes[label], ","), wall, cpu, wall / whole_wall, cpu / whole_cpu))

        targets = [("limit 50: server CPU per call ≤ 1.0× the whole answer's",
                    statistics.median(c for _, c in figures["limit 50"]) / whole_cpu, 1.0, "×"),
                   ("limit 50: wall time per call ≤ 1.0× the whole answer's",
                    statistics.median(w for w, _ in figures["limit 50"]) / whole_wall, 1.0, "×")]
        large = largest_list(fixtures)
        if large is None:
            print_targets(targets)
            return
        with open(large, "rb") as f:
            large_answer = f.read()
        print("\n### Peak memory on the %s-byte answer (a fresh process per call)\n"
              % format(len(large_answer), ","))
        print("| kvar_players call | peak RSS MB | above start-up MB | per answer byte |")
        print("|---|---:|---:|---:|")
        for label, arguments in [("whole answer", {}), ("limit 50", {"limit": 50}),
                                 ("sort -ping_ms, limit 50", {"sort": "-ping_ms", "limit": 50})]:
            base, peak = peak_of(options.binary, large_answer, arguments)
            if label == "limit 50":
                limited = peak - base
            print("| %s | %.1f | %.1f | %.2f |" % (label, peak / 1e6, (peak - base) / 1e6,
                                                 (peak - base) / len(large_answer)))
        # The bound of a pass-through call: the answer as received and its
        # canonical text, plus a constant (taken as 8 MB).
        bound = (2 * len(large_answer) + CONSTANT) / 1e6
        targets.append(("limit 50 on the %s-byte answer: peak RSS above start-up ≤ 2× the answer"
                        " + 8 MB (%.0f MB)" % (format(len(large_answer), ","), bound),
                        limited / 1e6, bound, " MB"))
        print_targets(targets)


if __name__ == "__main__":
    main()
