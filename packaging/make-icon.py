#!/usr/bin/env python3
"""Writes kvar-mcp's icon, a 512x512 PNG (the size desktop clients show best): a white K on a rounded slate-blue
square with a lighter ring. Drawn from geometry with the standard library
alone, so the same bytes come out on every machine.

Usage: packaging/make-icon.py OUT.png
"""
import math
import struct
import sys
import zlib

SIZE = 512
S = SIZE / 256  # the drawing is laid out on 256 units
BACKGROUND = (31, 58, 95)
RING = (110, 160, 215)
LETTER = (255, 255, 255)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def coverage(distance_inside):
    """Anti-aliased coverage of a pixel whose centre lies `distance_inside`
    pixels inside an edge (negative: outside)."""
    return max(0.0, min(1.0, distance_inside + 0.5))


def pixel(x, y):
    # Work in units of the 256-unit layout; edges are smoothed over one pixel.
    px, py = (x + 0.5) / S, (y + 0.5) / S
    # Rounded square, corner radius 48.
    r = 48.0
    qx = max(abs(px - SIZE / 2) - (SIZE / 2 - r), 0.0)
    qy = max(abs(py - SIZE / 2) - (SIZE / 2 - r), 0.0)
    alpha = coverage((r - math.hypot(qx, qy)) * S)
    colour = BACKGROUND
    # Ring around the letter.
    ring = coverage((7.0 - abs(math.hypot(px - 128, py - 128) - 92.0)) * S)
    colour = tuple(c + (g - c) * ring for c, g in zip(colour, RING))
    # The K: a stem and two arms, strokes 13 px from their middle line.
    strokes = (
        segment_distance(px, py, 98, 78, 98, 178),
        segment_distance(px, py, 104, 132, 160, 78),
        segment_distance(px, py, 118, 118, 162, 178),
    )
    letter = coverage((13.0 - min(strokes)) * S)
    colour = tuple(c + (g - c) * letter for c, g in zip(colour, LETTER))
    return bytes(round(c) for c in colour) + bytes([round(255 * alpha)])


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def main():
    rows = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE))
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows, 9))
           + chunk(b"IEND", b""))
    with open(sys.argv[1], "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
