#!/usr/bin/env python3
"""Moves a PE program's COFF string table into its last section's raw data.

    pe_names_inside.py PROGRAM

objcopy writes the table that holds the long section names (".gnu_debuglink", ".eh_frame";
the section headers say "/4", "/14") behind the last section, where 7-Zip and pefile see bytes
behind the image and 7-Zip then rejects the checksum. The table moves into the padding of the
last section's raw data, behind that section's contents, and the header's pointer follows it:
gdb and objdump still read the names there, and the file ends with the last section. The
checksum is computed again. A program without a symbol table, or whose table already lies
inside the last section, is left as it is.
"""

import struct
import sys

SYMBOL_SIZE = 18
TABLE_ALIGNMENT = 4


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def checksum(data, field):
    total = 0
    for at in range(0, len(data), 2):
        if field <= at < field + 4:
            continue
        total += data[at] | (data[at + 1] << 8 if at + 1 < len(data) else 0)
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main(path):
    data = bytearray(open(path, "rb").read())
    coff = u32(data, 0x3C) + 4
    count = u16(data, coff + 2)
    symbols = u32(data, coff + 8)
    symbol_count = u32(data, coff + 12)
    optional = coff + 20
    file_alignment = u32(data, optional + 36)
    checksum_at = optional + 64
    sections = optional + u16(data, coff + 16)
    if symbols == 0:
        return 0
    # The last section that has raw data, and the end of its contents.
    last = None
    for i in range(count):
        at = sections + i * 40
        virtual_size, raw_size, raw_at = u32(data, at + 8), u32(data, at + 16), u32(data, at + 20)
        if raw_size != 0 and (last is None or raw_at > last[1]):
            last = (min(virtual_size, raw_size), raw_at, raw_size)
    if last is None:
        sys.exit(f"{path}: no section has raw data")
    used, raw_at, raw_size = last
    raw_end = raw_at + raw_size
    if symbols < raw_end:
        return 0
    strings = symbols + symbol_count * SYMBOL_SIZE
    table_end = strings + u32(data, strings)
    if symbols != raw_end or table_end != len(data):
        sys.exit(f"{path}: the symbol table is not the only thing behind the last section")
    table = bytes(data[symbols:table_end])
    start = (raw_at + used + TABLE_ALIGNMENT - 1) // TABLE_ALIGNMENT * TABLE_ALIGNMENT
    if start + len(table) > raw_end:
        sys.exit(f"{path}: the symbol table ({len(table)} bytes) does not fit the "
                 f"{raw_end - start} bytes of padding of the last section")
    if any(data[start:raw_end]) or raw_end % file_alignment != 0:
        sys.exit(f"{path}: the last section's padding is not zeros up to an alignment")
    data[start:start + len(table)] = table
    del data[raw_end:]
    struct.pack_into("<I", data, coff + 8, start)
    struct.pack_into("<I", data, checksum_at, checksum(data, checksum_at))
    open(path, "wb").write(data)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
