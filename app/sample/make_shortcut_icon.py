#!/usr/bin/env python3
# Writes Shortcut.ico, the sample bundle's shortcut icon: a blue "Z" on a rounded tile, as two
# 32x32 images, one with a 256-colour palette (8 bits per pixel) and one with alpha (32 bits).
import struct
import sys

SIZE = 32


def inside(x, y):
    """Which pixels the tile covers (0: outside, 1: tile, 2: the letter), rows from the top."""
    r = 6
    cx = min(max(x, r), SIZE - 1 - r)
    cy = min(max(y, r), SIZE - 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return 0
    if 7 <= x <= 24 and (7 <= y <= 10 or 21 <= y <= 24):
        return 2
    if 9 < y < 21 and abs((x - 7) - (24 - y) * 17 // 14) <= 2:
        return 2
    return 1


def bitmap_header(bits, palette_size):
    # Height is doubled: the colour image and the AND mask follow one another.
    image = SIZE * SIZE * bits // 8
    mask = SIZE * 4
    return struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, bits, 0, image + mask, 0, 0,
                       palette_size, 0)


def and_mask():
    rows = b""
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            if inside(x, y) == 0:
                bits |= 1 << (31 - x)
        rows += struct.pack(">I", bits)
    return rows


def image8():
    palette = b""
    for i in range(256):
        # 0: black, 1: white, then shades of blue from dark to light.
        if i == 0:
            palette += bytes((0, 0, 0, 0))
        elif i == 1:
            palette += bytes((255, 255, 255, 0))
        else:
            level = (i - 2) * 255 // 253
            palette += bytes((128 + level // 2, level // 2, level // 4, 0))
    pixels = b""
    for y in reversed(range(SIZE)):
        for x in range(SIZE):
            kind = inside(x, y)
            pixels += bytes((0 if kind == 0 else 1 if kind == 2 else 2 + (x + y) * 253 // 62,))
    return bitmap_header(8, 256) + palette + pixels + and_mask()


def image32():
    pixels = b""
    for y in reversed(range(SIZE)):
        for x in range(SIZE):
            kind = inside(x, y)
            if kind == 0:
                pixels += bytes((0, 0, 0, 0))
            elif kind == 2:
                pixels += bytes((255, 255, 255, 255))
            else:
                shade = (x + y) * 4
                pixels += bytes((200 + shade // 5, 60 + shade // 3, 20 + shade // 6, 255))
    return bitmap_header(32, 0) + pixels + and_mask()


def main(path):
    images = [(image8(), 8), (image32(), 32)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for data, bits in images:
        out += struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    for data, _ in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Shortcut.ico")
