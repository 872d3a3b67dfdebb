#!/usr/bin/python3
"""Writes pe_stub_fixture.exe: a tiny 32-bit Windows image laid out as a mingw-w64 stub is, for the
Windows container's tests, built here by hand so that it comes from no linker or resource compiler.

  0x000  DOS header, PE signature, COFF and optional header, 4 section headers
  0x200  .text   at 0x1000: 0x10 holds the absolute address 0x401000, which .reloc fixes
  0x400  .rsrc   at 0x2000: the resource tree (layout below)
  0x600  .reloc  at 0x3000: one block for page 0x1000, HIGHLOW at 0x10, one padding entry
  0x800  /4      at 0x4000: a discardable debug section named through the string table
  0xA00  the COFF symbol table (one symbol), then its string table (".debug_info")

The tree (type, name, language): PREINSTALLER/STUB/0 (the stub's mark), 3/1/1031, 10/1/1031,
with directories, data entries, names and data in the order the offsets below give. The header
checksum is pefile's generate_checksum(), an independent reader's sum of the file.

Run with the Python that has pefile: /usr/bin/python3 make_pe_fixture.py OUT.exe
"""
import struct
import sys

import pefile

FILE_ALIGN = 0x200
SECTION_ALIGN = 0x1000
IMAGE_BASE = 0x400000


def directory(named, numbered):
    return struct.pack("<IIHHHH", 0, 0, 0, 0, named, numbered)


def entry(name, target):
    return struct.pack("<II", name, target)


def resource_section(rva):
    """The tree, written out at fixed offsets within the section."""
    sec = bytearray(FILE_ALIGN)

    def put(at, data):
        sec[at:at + len(data)] = data

    HIGH = 0x80000000
    # Root: one named type, two numbered ones.
    put(0x00, directory(1, 2))
    put(0x10, entry(HIGH | 0xC0, HIGH | 0x28))  # "PREINSTALLER"
    put(0x18, entry(3, HIGH | 0x40))
    put(0x20, entry(10, HIGH | 0x58))
    # Name directories.
    put(0x28, directory(1, 0))
    put(0x38, entry(HIGH | 0xDA, HIGH | 0x70))  # "STUB"
    put(0x40, directory(0, 1))
    put(0x50, entry(1, HIGH | 0x88))
    put(0x58, directory(0, 1))
    put(0x68, entry(1, HIGH | 0xA0))
    # Language directories: STUB/0 -> data entry 0xE4; 3/1/1031 -> 0xF4; 10/1/1031 -> 0x104.
    put(0x70, directory(0, 1))
    put(0x80, entry(0, 0xE4))
    put(0x88, directory(0, 1))
    put(0x98, entry(1031, 0xF4))
    put(0xA0, directory(0, 1))
    put(0xB0, entry(1031, 0x104))
    # (0xB8..0xC0 unused)

    def name(text):
        return struct.pack("<H", len(text)) + text.encode("utf-16-le")

    put(0xC0, name("PREINSTALLER"))  # 2 + 24 bytes, to 0xDA
    put(0xDA, name("STUB"))  # 2 + 8 bytes, to 0xE4
    mark = b"pre-installer stub\0"
    icon = bytes(range(1, 41))
    rcdata = b"RCDATA-standin" + bytes(18)
    data = [(0x118, mark), (0x130, icon), (0x158, rcdata)]
    for i, (at, blob) in enumerate(data):
        put(0xE4 + 16 * i, struct.pack("<IIII", rva + at, len(blob), 0, 0))
        put(at, blob)
    end = max(at + len(blob) for at, blob in data)
    return bytes(sec), end


def main(out):
    text = bytearray(FILE_ALIGN)
    text[0] = 0xC3  # ret
    text[0x10:0x14] = struct.pack("<I", IMAGE_BASE + 0x1000)
    rsrc, rsrc_size = resource_section(0x2000)
    reloc = bytearray(FILE_ALIGN)
    reloc_block = struct.pack("<IIHH", 0x1000, 12, (3 << 12) | 0x10, 0)
    reloc[:len(reloc_block)] = reloc_block
    debug = bytearray(FILE_ALIGN)
    debug[:32] = bytes(range(0x80, 0xA0))

    sections = [
        (b".text", 0x1000, 0x20, 0x200, text, 0x60000020),
        (b".rsrc", 0x2000, rsrc_size, 0x400, rsrc, 0x40000040),
        (b".reloc", 0x3000, len(reloc_block), 0x600, reloc, 0x42000040),
        (b"/4", 0x4000, 32, 0x800, debug, 0x42100040),
    ]
    symbols_at = 0xA00
    symbol = struct.pack("<8sIhHBB", b"_start", 0, 1, 0x20, 2, 0)
    strings = b".debug_info\0"
    string_table = struct.pack("<I", 4 + len(strings)) + strings

    coff = struct.pack("<HHIIIHH", 0x14C, len(sections), 0, symbols_at, 1, 0xE0, 0x0102)
    directories = [(0, 0)] * 16
    directories[2] = (0x2000, rsrc_size)
    directories[5] = (0x3000, len(reloc_block))
    optional = struct.pack(
        "<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII",
        0x10B, 2, 30, 0x200, 3 * FILE_ALIGN, 0, 0x1000, 0x1000, 0x2000, IMAGE_BASE,
        SECTION_ALIGN, FILE_ALIGN, 4, 0, 0, 0, 4, 0, 0, 0x5000, 0x200, 0, 2, 0x40,
        0x200000, 0x1000, 0x100000, 0x1000, 0, 16)
    optional += b"".join(struct.pack("<II", *d) for d in directories)
    assert len(optional) == 0xE0
    table = b"".join(
        struct.pack("<8sIIIIIIHHI", name, vsize, va, FILE_ALIGN, raw, 0, 0, 0, 0, flags)
        for name, va, vsize, raw, _, flags in sections)

    dos = bytearray(0x40)
    dos[0:2] = b"MZ"
    dos[0x3C:0x40] = struct.pack("<I", 0x40)
    headers = bytes(dos) + b"PE\0\0" + coff + optional + table
    image = bytearray(headers.ljust(0x200, b"\0"))
    for _, _, _, raw, data, _ in sections:
        assert len(image) == raw
        image += data
    assert len(image) == symbols_at
    image += symbol + string_table

    pe = pefile.PE(data=bytes(image))
    pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    with open(out, "wb") as f:
        f.write(pe.write())


if __name__ == "__main__":
    main(sys.argv[1])
