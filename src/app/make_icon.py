#!/usr/bin/env python3
"""Writes the program's Windows icon, quorvel.ico beside this script, from the
program's one drawing of its icon, data/org.example.quorvel.svg (the icon of
the Linux menu entry): rsvg-convert (librsvg2-bin, which tools/setup installs)
draws it at 16, 24, 32, 48 and 256 pixels, as the Debian package's PNGs are
drawn, and each image goes into the icon PNG-compressed, as Windows Vista and
later read them.

Run it again after changing the drawing; the icon is kept in the repository
so that a build needs neither Python nor librsvg."""

import pathlib
import shutil
import struct
import subprocess
import sys

SIZES = (16, 24, 32, 48, 256)
HERE = pathlib.Path(__file__).resolve().parent
DRAWING = HERE.parent.parent / "data" / "org.example.quorvel.svg"


def png(size):
    """The drawing as a PNG image of size x size pixels."""
    command = ["rsvg-convert", "-w", str(size), "-h", str(size), str(DRAWING)]
    return subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout


def ico(images):
    """An icon file of the (size, PNG) pairs, in their order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        edge = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


if __name__ == "__main__":
    if shutil.which("rsvg-convert") is None:
        sys.exit("make_icon.py: rsvg-convert is missing (librsvg2-bin; tools/setup installs it)")
    target = HERE / "quorvel.ico"
    target.write_bytes(ico([(size, png(size)) for size in SIZES]))
    print(target)
