#!/usr/bin/env python3
"""CPU cost of the token guard's search in its worst case.

Serves one kvar_health call whose answer is a JSON string of N MiB of "a",
once with the token "b" followed by 255 "a" (every position of the answer
is a near match) and, as the baseline, with a random token of the same
length. Prints kvar-mcp's CPU seconds (user + system) for both and their
ratio; a linear search keeps the ratio near 1 at every size.

  bench/token_search.py [KVAR_MCP] [MIB ...]     (defaults: build/release/kvar-mcp 25 100)
"""
import os
import random
import string
import sys

from header_block import cpu_seconds


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    args = sys.argv[1:]
    binary = args.pop(0) if args and not args[0].isdigit() else os.path.join(
        here, "..", "build", "release", "kvar-mcp")
    sizes = [int(a) for a in args] or [25, 100]
    hostile = "b" + "a" * 255
    rng = random.Random(7)
    plain = "".join(rng.choice(string.ascii_letters + string.digits) for _ in range(256))
    print("%8s %14s %14s %8s" % ("MiB", "worst CPU s", "random CPU s", "ratio"))
    for mib in sizes:
        answer = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n\"" +
                  b"a" * (mib << 20) + b"\"")
        w = min(cpu_seconds(binary, answer, hostile) for _ in range(3))
        r = min(cpu_seconds(binary, answer, plain) for _ in range(3))
        print("%8d %14.3f %14.3f %8.2f" % (mib, w, r, w / r if r > 0 else float("inf")))


if __name__ == "__main__":
    main()
