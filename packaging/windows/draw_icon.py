#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws cyclothrow's icon: a disc cut into three equal sectors, one for
each throw (rock grey, paper white, scissors red), turning around a small
hub, and writes it as a Windows icon file with 16, 32, 48 and 256 pixel
images; or, with --wizard, the installer's side picture: the same disc on
a plain ground, as a 164 by 314 pixel bitmap.

usage: draw_icon.py OUTPUT.ico
       draw_icon.py --wizard OUTPUT.bmp

The icon is the project's own drawing, under the project's MIT licence.
The output depends on nothing but this script, so the committed
cyclothrow.ico and wizard.bmp can be checked by drawing them again.
"""
import math
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)
SAMPLES = 4  # per pixel and axis, for smooth edges

# (red, green, blue) of each sector, clockwise from the top.
SECTORS = ((0x6B, 0x72, 0x80), (0xF4, 0xF4, 0xF0), (0xDC, 0x26, 0x26))
OUTLINE = (0x1F, 0x29, 0x37)
HUB = (0x1F, 0x29, 0x37)


def colour_at(x, y):
    """The colour at (x, y) in a square of side 1, or None outside."""
    dx, dy = x - 0.5, y - 0.5
    r = math.hypot(dx, dy)
    if r > 0.48:
        return None
    if r > 0.44 or r < 0.09:
        return OUTLINE if r > 0.44 else HUB
    angle = (math.degrees(math.atan2(dx, -dy)) + 360.0) % 360.0
    # A thin outline between the sectors shows the paper's edge.
    if min(angle % 120.0, 120.0 - angle % 120.0) * math.pi / 180.0 * r < 0.015:
        return OUTLINE
    return SECTORS[int(angle // 120.0)]


def rgba_rows(size):
    """Rows of (r, g, b, a) from the top, each pixel averaged over samples."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    if c is not None:
                        total[0] += c[0]
                        total[1] += c[1]
                        total[2] += c[2]
                        total[3] += 255
            n = SAMPLES * SAMPLES
            covered = total[3] // 255
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((total[0] // covered, total[1] // covered, total[2] // covered, total[3] // n))
        rows.append(row)
    return rows


def bmp_image(size):
    """An icon image as a 32-bit DIB: the header, the pixels bottom-up in
    BGRA, and an all-clear AND mask."""
    rows = rgba_rows(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + b"\0" * (mask_row * size)


def png_image(size):
    """An icon image as PNG, as Windows reads the 256-pixel one."""
    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rgba_rows(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon():
    images = [png_image(s) if s >= 256 else bmp_image(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


WIZARD_SIZE = (164, 314)  # the installer's welcome and finish pages
WIZARD_GROUND = (0x1F, 0x29, 0x37)
WIZARD_DISC = 132


def wizard():
    """The side picture as a 24-bit bitmap: the disc near the top."""
    width, height = WIZARD_SIZE
    disc = rgba_rows(WIZARD_DISC)
    left, top = (width - WIZARD_DISC) // 2, 40
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            r, g, b = WIZARD_GROUND
            if left <= x < left + WIZARD_DISC and top <= y < top + WIZARD_DISC:
                dr, dg, db, da = disc[y - top][x - left]
                r, g, b = ((c * da + ground * (255 - da)) // 255 for c, ground in ((dr, r), (dg, g), (db, b)))
            row.append((r, g, b))
        rows.append(row)
    pixels = b"".join(bytes((b, g, r)) for row in reversed(rows) for (r, g, b) in row)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info)) + info + pixels


if __name__ == "__main__":
    if sys.argv[1] == "--wizard":
        with open(sys.argv[2], "wb") as f:
            f.write(wizard())
    else:
        with open(sys.argv[1], "wb") as f:
            f.write(icon())
