#!/usr/bin/env python3
# Writes main_icon.ico, the pre-installer's main icon: an olive parcel with a green arrow going
# down into it, one 32x32 image with the 16 standard colours (4 bits per pixel, 744 bytes).
import struct
import sys

SIZE = 32

# The 16 colours of the standard VGA palette, as blue, green, red, reserved.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]  # as red, green, blue
BLACK, BROWN, GREEN, LIGHT_GREEN, YELLOW, WHITE = 0, 3, 2, 10, 11, 15


def pixel(x, y):
    """The colour index at (x, y), rows from the top, or None where the icon is transparent."""
    # The arrow: a shaft and a head pointing down into the parcel's opening.
    if 13 <= x <= 18 and 1 <= y <= 9:
        return BLACK if x in (13, 18) or y == 1 else LIGHT_GREEN
    if 10 <= y <= 16 and abs(x - 15.5) <= 16 - y - 0.5:
        return BLACK if abs(x - 15.5) > 16 - y - 1.5 or y == 10 else GREEN
    # The parcel: an outlined box with a yellow band of tape across its lid.
    if 4 <= x <= 27 and 14 <= y <= 29:
        if x in (4, 27) or y in (14, 29):
            return BLACK
        if 17 <= y <= 18:
            return YELLOW
        if 14 <= x <= 17:
            return WHITE if y > 18 else YELLOW
        return BROWN
    return None


def main(path):
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    # Bitmaps are stored bottom row first; the AND mask marks transparent pixels with 1.
    colours = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        for x in range(0, SIZE, 2):
            colours.append(((row[x] or 0) << 4) | (row[x + 1] or 0))
        bits = 0
        for x, value in enumerate(row):
            if value is None:
                bits |= 1 << (SIZE - 1 - x)
        mask += struct.pack(">I", bits)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0,
                         len(colours) + len(mask), 0, 0, 16, 0)
    image = header + palette + bytes(colours) + bytes(mask)
    assert len(image) == 744, len(image)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4,
                                                         len(image), 6 + 16)
    with open(path, "wb") as out:
        out.write(directory + image)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "main_icon.ico")
