#!/usr/bin/python3
"""Writes a copy of a pre-installer with one bit of one row flipped, the row found by its bytes
(the file the build bundled), which lie in the image once.

  damage_row.py IN OUT ROW_FILE BIT     bit BIT of the row (0 = the first byte's lowest bit)
  damage_row.py --bits ROW_FILE         prints the row's number of bits
"""
import sys


def main():
    if sys.argv[1] == "--bits":
        print(8 * len(open(sys.argv[2], "rb").read()))
        return 0
    source, out, row_file, bit = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    data = bytearray(open(source, "rb").read())
    row = open(row_file, "rb").read()
    at = data.find(row)
    if at < 0 or data.find(row, at + 1) >= 0 or not 0 <= bit < 8 * len(row):
        print(f"{row_file} is not in {source} once, or bit {bit} is outside it", file=sys.stderr)
        return 1
    data[at + bit // 8] ^= 1 << (bit % 8)
    open(out, "wb").write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
