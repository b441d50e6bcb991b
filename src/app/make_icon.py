#!/usr/bin/env python3
"""Writes the program's Windows icon, quorvel.ico beside this script: a page
with a folded corner and lines of text on a blue tile, at 16, 24, 32, 48 and
256 pixels (each image PNG-compressed, as Windows Vista and later read them).

Run it again after changing the drawing; the icon is kept in the repository
so that a build needs no Python. Standard library only."""

import pathlib
import struct
import zlib

SIZES = (16, 24, 32, 48, 256)
BLUE = (0x1F, 0x5F, 0xAF)
PAGE = (0xFF, 0xFF, 0xFF)
FOLD = (0xC8, 0xD6, 0xEA)
INK = (0x2B, 0x3A, 0x55)
RED = (0xC8, 0x2A, 0x2A)


def inside(x, y):
    """Colour (r, g, b) of the point (x, y) in the unit square, or None."""
    # The tile: a square with rounded corners.
    r = 0.16
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return None
    # The page, its top right corner folded.
    left, right, top, bottom, fold = 0.24, 0.76, 0.14, 0.86, 0.16
    if left <= x <= right and top <= y <= bottom:
        if x > right - fold and y < top + fold:
            if (x - (right - fold)) > (y - top):
                return BLUE
            return FOLD
        # A red title line, then lines of text.
        if 0.36 <= y <= 0.42 and 0.34 <= x <= 0.58:
            return RED
        for line in (0.50, 0.60, 0.70):
            if line <= y <= line + 0.045 and 0.32 <= x <= (0.68 if line < 0.7 else 0.56):
                return INK
        return PAGE
    return BLUE


def image(size):
    """RGBA rows of the icon at size x size, 4 x 4 samples per pixel."""
    n = 4
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    c = inside((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if c:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            if acc[3]:
                row += bytes((acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], 255 * acc[3] // (n * n)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in image(size))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico():
    images = [png(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        edge = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    target = pathlib.Path(__file__).with_name("quorvel.ico")
    target.write_bytes(ico())
    print(target)
