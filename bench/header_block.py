#!/usr/bin/env python3
"""CPU cost of a large header block against the same bytes as a body.

Serves one kvar_health call from a loopback admin API that sends N bytes,
in pieces of 4 KiB, either as a header block that never ends (bytes of CR,
so every receive brings more bytes to search) or, as the baseline, as the
body of an ordinary answer (a JSON string of N bytes). Prints kvar-mcp's
CPU seconds (user + system) for each N and the ratio of the two; a search
that stays linear keeps the ratio flat as N grows, one that rescans the
buffer makes it grow with N.

  bench/header_block.py [KVAR_MCP] [MIB ...]     (defaults: build/release/kvar-mcp 1 4 16 32)
"""
import os
import socket
import subprocess
import sys
import threading

PIECE = 4096


def serve_once(listener, payload):
    conn, _ = listener.accept()
    with conn:
        conn.settimeout(30)
        head = b""
        while b"\r\n\r\n" not in head:
            got = conn.recv(65536)
            if not got:
                return
            head += got
        view = memoryview(payload)
        for start in range(0, len(view), PIECE):
            conn.sendall(view[start:start + PIECE])
        conn.shutdown(socket.SHUT_WR)


def cpu_seconds(binary, payload, token="bench-token"):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    server = threading.Thread(target=serve_once, args=(listener, payload))
    server.start()
    call = (b'{"id":1,"method":"tools/call","params":{"name":"kvar_health","arguments":{}}}\n')
    child = subprocess.Popen([binary, "--admin-url", "http://127.0.0.1:%d" % port],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             env={"TORVASHEN_SERVER_TOKEN": token})
    child.stdin.write(call)
    child.stdin.close()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    server.join()
    listener.close()
    if child.returncode != 0:
        sys.exit("kvar-mcp ended with status %d" % child.returncode)
    return usage.ru_utime + usage.ru_stime


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    args = sys.argv[1:]
    binary = args.pop(0) if args and not args[0].isdigit() else os.path.join(
        here, "..", "build", "release", "kvar-mcp")
    sizes = [int(a) for a in args] or [1, 4, 16, 32]
    print("%8s %14s %14s %8s" % ("MiB", "header CPU s", "body CPU s", "ratio"))
    for mib in sizes:
        n = mib << 20
        header = b"HTTP/1.1 200 OK\r\n" + b"\r" * n
        body = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n\"" +
                b"k" * n + b"\"")
        h = min(cpu_seconds(binary, header) for _ in range(3))
        b = min(cpu_seconds(binary, body) for _ in range(3))
        print("%8d %14.3f %14.3f %8.2f" % (mib, h, b, h / b if b > 0 else float("inf")))


if __name__ == "__main__":
    main()
