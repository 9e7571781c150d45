#!/usr/bin/env python3
"""Writes the object-list seeds of the JSON fuzz targets.

Usage: make_object_list_seeds.py [CORPUS_DIR]   (default: tests/fuzz/corpus)

Lists of objects that mostly share their keys, as an admin API's answers
are: some with the keys in order, most not, compact or with the outer levels
pretty-printed, with escapes, non-ASCII text and numbers of several forms,
and members dropped, repeated or renamed now and then. Each seed is between
4 and 12 KiB, so that the fuzzers start with texts that reach the paths of
long texts (a member of more than 4 KiB in an object put in key order), and
`run.sh` gives these targets a -max_len above that. The same seeds come out
on every run (fixed seed); they are written as object_list_N.json to
json_reader/ and json_selection/, and as HTTP answers object_list_N to
admin_response/.
"""
import json
import os
import random
import sys

SEQUENCES = [
    ["id", "name", "job", "level", "money", "health", "admin", "ping", "position"],
    ["admin", "health", "id", "job", "level", "money", "name", "ping", "position"],
    ["x", "y", "z", "heading"],
    ["b", "a", "aa", "\\u0061", "abcdefghijklm", "abcdefghijkl"],
]
NAMES = ["Sniper", "J\u00fcrgen", "\u674e\u96f7", "Zo\u00eb \U0001f697", 'The "Boss"', "back\\slash",
         "tab\tname", "solidus/ok", "ctl\u0001char", "plain"]


def number(rng):
    return rng.choice([
        str(rng.randrange(0, 100000)),
        str(-rng.randrange(1, 100000)),
        "%d.%d" % (rng.randrange(0, 5000), rng.randrange(1, 100)),
        "200.0", "0.0", "-0", "1E2", "12.50", "0.000015", "18446744073709551615",
        "-9223372036854775808", "9223372036854775808", "1e-7", "3.14159265358979",
    ])


def string(rng):
    text = json.dumps(rng.choice(NAMES) + "_" + str(rng.randrange(1000)), ensure_ascii=rng.random() < 0.3)
    return text.replace("/", "\\/") if rng.random() < 0.5 else text


def value(rng, key, depth):
    if key == "position":
        return obj(rng, SEQUENCES[2], depth + 1)
    if key in ("name", "job", "abcdefghijkl"):
        return string(rng)
    if key == "admin":
        return rng.choice(["true", "false", "null"])
    if depth < 2 and rng.random() < 0.05:
        return "[" + ",".join(obj(rng, SEQUENCES[3], depth + 1) for _ in range(rng.randrange(1, 4))) + "]"
    return number(rng)


def obj(rng, keys, depth):
    members = []
    for key in keys:
        r = rng.randrange(40)
        if r == 0:
            continue  # dropped
        name = key + "q" if r == 2 else key
        for _ in range(2 if r == 1 else 1):
            members.append('"%s":%s' % (name, value(rng, key, depth)))
    return "{" + ",".join(members) + "}"


def object_list(rng, size):
    keys = rng.choice(SEQUENCES[:2])
    pretty = rng.random() < 0.5
    items = []
    total = 0
    while total < size:
        item = obj(rng, keys if rng.random() < 0.8 else rng.choice(SEQUENCES), 2)
        items.append(item)
        total += len(item) + 2
    sep = ",\n    " if pretty else ","
    players = "[" + ("\n    " if pretty else "") + sep.join(items) + ("\n  " if pretty else "") + "]"
    # The list is the large member of an object whose keys are out of order.
    outer = ['"players":' + players, '"ok":true', '"count":%d' % len(items)]
    rng.shuffle(outer)
    sep = ",\n  " if pretty else ","
    return "{" + ("\n  " if pretty else "") + sep.join(outer) + ("\n" if pretty else "") + "}"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
    rng = random.Random(0x6f626a6c)
    for n in range(1, 9):
        text = object_list(rng, rng.randrange(4300, 11000)).encode()
        assert 4096 < len(text) <= 12288, len(text)
        for target in ("json_reader", "json_selection"):
            with open(os.path.join(root, target, "object_list_%d.json" % n), "wb") as f:
                f.write(text)
        head = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(text)
        with open(os.path.join(root, "admin_response", "object_list_%d" % n), "wb") as f:
            f.write(head + text)


if __name__ == "__main__":
    main()
