#!/usr/bin/env python3
"""Draws the updater's logo and writes it as Tavro.Updater/Assets/logo.ico.

The picture: a rounded square in a blue gradient carrying a white arrow that points down into a tray.
Each image is drawn with 8 x 8 supersampling for its edges and stored as a 32-bit uncompressed bitmap
with its 1-bit mask, largest first, so the file is the same bytes on every run and every machine.
Usage: make_logo.py [output path]
"""

import math
import pathlib
import struct
import sys

SIZES = (128, 96, 64, 48, 32, 16)
SUBSAMPLES = 8  # per axis

# Shapes in unit coordinates, y pointing down.
SQUARE_MARGIN = 0.03
SQUARE_RADIUS = 0.22
TOP_COLOUR = (0x45, 0x9A, 0xF8)  # RGB
BOTTOM_COLOUR = (0x1C, 0x5C, 0xD2)
STROKE = 0.105
GLYPH = (
    # arrow shaft and head
    ((0.50, 0.19), (0.50, 0.58)),
    ((0.33, 0.42), (0.50, 0.59)),
    ((0.67, 0.42), (0.50, 0.59)),
    # tray
    ((0.24, 0.58), (0.24, 0.77)),
    ((0.24, 0.77), (0.76, 0.77)),
    ((0.76, 0.77), (0.76, 0.58)),
)


def square_distance(x, y):
    """Signed distance to the rounded square (negative inside)."""
    half = 0.5 - SQUARE_MARGIN
    qx = abs(x - 0.5) - (half - SQUARE_RADIUS)
    qy = abs(y - 0.5) - (half - SQUARE_RADIUS)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - SQUARE_RADIUS


def glyph_distance(x, y):
    """Signed distance to the white strokes, which have round caps and joins."""
    best = math.inf
    for (ax, ay), (bx, by) in GLYPH:
        dx, dy = bx - ax, by - ay
        t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
        t = min(max(t, 0.0), 1.0)
        best = min(best, math.hypot(x - ax - t * dx, y - ay - t * dy))
    return best - STROKE / 2


def background(y):
    t = min(max((y - SQUARE_MARGIN) / (1 - 2 * SQUARE_MARGIN), 0.0), 1.0)
    return tuple(top + (bottom - top) * t for top, bottom in zip(TOP_COLOUR, BOTTOM_COLOUR))


def shade(x, y):
    """Colour of one sample inside the square."""
    return (255.0, 255.0, 255.0) if glyph_distance(x, y) < 0 else background(y)


def pixel(size, column, row):
    """RGBA of one pixel, colour not premultiplied."""
    step = 1.0 / size
    cx, cy = (column + 0.5) * step, (row + 0.5) * step
    # Pixels far from every edge are uniform and need no supersampling.
    reach = 0.75 * step
    inside = square_distance(cx, cy)
    if abs(inside) > reach and abs(glyph_distance(cx, cy)) > reach:
        if inside > 0:
            return (0, 0, 0, 0)
        return tuple(int(c + 0.5) for c in shade(cx, cy)) + (255,)
    covered = 0
    total = [0.0, 0.0, 0.0]
    for sy in range(SUBSAMPLES):
        y = (row + (sy + 0.5) / SUBSAMPLES) * step
        for sx in range(SUBSAMPLES):
            x = (column + (sx + 0.5) / SUBSAMPLES) * step
            if square_distance(x, y) < 0:
                covered += 1
                for i, c in enumerate(shade(x, y)):
                    total[i] += c
    if covered == 0:
        return (0, 0, 0, 0)
    alpha = int(covered * 255 / SUBSAMPLES**2 + 0.5)
    if alpha == 0:
        return (0, 0, 0, 0)
    return tuple(int(c / covered + 0.5) for c in total) + (alpha,)


def image(size):
    """One icon image: header, BGRA rows bottom-up, then the AND mask rows (1 = transparent)."""
    rows = [[pixel(size, column, row) for column in range(size)] for row in range(size)]
    mask_stride = (size + 31) // 32 * 4
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for column, (r, g, b, a) in enumerate(row):
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[column // 8] |= 0x80 >> (column % 8)
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + mask


def icon():
    images = [image(size) for size in SIZES]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    return bytes(out)


def main():
    default = pathlib.Path(__file__).resolve().parent.parent / 'Tavro.Updater' / 'Assets' / 'logo.ico'
    target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default
    target.write_bytes(icon())


if __name__ == '__main__':
    main()
