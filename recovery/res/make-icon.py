#!/usr/bin/env python3
"""Draws the program icon (icon128.png, 64x64): a database cylinder with a green
restore badge on a blue tile. Standard library only, so it runs anywhere."""
import struct
import zlib

SIZE = 64
BLUE, WHITE, PALE, GREEN = (47, 111, 181), (255, 255, 255), (220, 232, 245), (0, 170, 0)


def inside_tile(x, y):
    r, lo, hi = 10, 2, 61
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return lo <= x <= hi and lo <= y <= hi and (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def colour(x, y):
    if (x - 46) ** 2 + (y - 46) ** 2 <= 13 ** 2:
        ring = (x - 46) ** 2 + (y - 46) ** 2
        if ring >= 11.5 ** 2:
            return WHITE
        if 5 ** 2 <= ring <= 7 ** 2 and not (x > 46 and y < 46):
            return WHITE  # the restore arrow's arc
        if 44 <= x <= 50 and 38 <= y <= 41 and (x - 44) >= (y - 38):
            return WHITE  # its head
        return GREEN
    if 12 <= x <= 44 and 16 <= y <= 44 or in_ellipse(x, y, 28, 44, 16, 6):
        if in_ellipse(x, y, 28, 16, 16, 6):
            return WHITE
        for band in (26, 36):
            if y > 16 and abs(y - (band + 6 * (1 - ((x - 28) / 16) ** 2) ** 0.5)) < 1.0:
                return BLUE
        return PALE
    if in_ellipse(x, y, 28, 16, 16, 6):
        return WHITE
    return BLUE if inside_tile(x, y) else None


rows = b""
for y in range(SIZE):
    rows += b"\0"
    for x in range(SIZE):
        c = colour(x, y)
        rows += bytes(c + (255,)) if c else b"\0\0\0\0"


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
with open(__file__.rsplit("/", 1)[0] + "/icon128.png" if "/" in __file__ else "icon128.png", "wb") as f:
    f.write(png)
