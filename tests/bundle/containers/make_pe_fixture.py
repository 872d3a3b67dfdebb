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

With --branded it writes pe_branding_fixture.exe instead: the same image, its resource section
holding the mark, the icon group MAINICON (1031) with one image, and a version block (1031) of the
resource compiler's form, laid out by a plain tree writer below; and with --icon an .ico of two
images (a bitmap and a PNG) for the branding tests. With --doubled-row it writes
pe_doubled_row_fixture.exe: an installer as no writer of ours makes one, the mark and the ten
rows FILE/TEST1 ... FILE/TEST10 in language 0, each holding its own name, and FILE/TEST3 once more
in language 1031: one row stored twice.

Run with the Python that has pefile:
  /usr/bin/python3 make_pe_fixture.py [--branded|--icon|--doubled-row] OUT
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
    mark = b"pre-installer stub 2\0"
    icon = bytes(range(1, 41))
    rcdata = b"RCDATA-standin" + bytes(18)
    data = [(0x118, mark), (0x130, icon), (0x158, rcdata)]
    for i, (at, blob) in enumerate(data):
        put(0xE4 + 16 * i, struct.pack("<IIII", rva + at, len(blob), 0, 0))
        put(at, blob)
    end = max(at + len(blob) for at, blob in data)
    return bytes(sec), end


def tree(resources, rva):
    """A resource section: directories level by level, names, data entries, data on 8 bytes."""
    HIGH = 0x80000000
    types = {}
    for (t, n, lang), data in resources.items():
        types.setdefault(t, {}).setdefault(n, {})[lang] = data
    order = lambda keys: sorted([k for k in keys if isinstance(k, str)]) + sorted(
        k for k in keys if not isinstance(k, str))
    size = lambda count: 16 + 8 * count
    at = size(len(types))
    type_dirs, name_dirs = {}, {}
    for t in order(types):
        type_dirs[t] = at
        at += size(len(types[t]))
    for t in order(types):
        for n in order(types[t]):
            name_dirs[t, n] = at
            at += size(len(types[t][n]))
    names = {}
    for key in [t for t in order(types)] + [n for t in order(types) for n in order(types[t])]:
        if isinstance(key, str) and key not in names:
            names[key] = at
            at += 2 + 2 * len(key)
    at = (at + 3) // 4 * 4
    leaves = [(t, n, lang) for t in order(types) for n in order(types[t])
              for lang in sorted(types[t][n])]
    entries_at = at
    at += 16 * len(leaves)
    data_at = {}
    for leaf in leaves:
        at = (at + 7) // 8 * 8
        data_at[leaf] = at
        at += len(resources[leaf])
    sec = bytearray(at)

    def put(offset, data):
        sec[offset:offset + len(data)] = data

    def key_field(key):
        return HIGH | names[key] if isinstance(key, str) else key

    put(0, directory(sum(isinstance(t, str) for t in types), sum(not isinstance(t, str) for t in types)))
    for i, t in enumerate(order(types)):
        put(16 + 8 * i, entry(key_field(t), HIGH | type_dirs[t]))
        ns = order(types[t])
        put(type_dirs[t], directory(sum(isinstance(n, str) for n in ns), sum(not isinstance(n, str) for n in ns)))
        for j, n in enumerate(ns):
            put(type_dirs[t] + 16 + 8 * j, entry(key_field(n), HIGH | name_dirs[t, n]))
            langs = sorted(types[t][n])
            put(name_dirs[t, n], directory(0, len(langs)))
            for k, lang in enumerate(langs):
                put(name_dirs[t, n] + 16 + 8 * k, entry(lang, entries_at + 16 * leaves.index((t, n, lang))))
    for key, offset in names.items():
        put(offset, struct.pack("<H", len(key)) + key.encode("utf-16-le"))
    for i, leaf in enumerate(leaves):
        put(entries_at + 16 * i, struct.pack("<IIII", rva + data_at[leaf], len(resources[leaf]), 0, 0))
        put(data_at[leaf], resources[leaf])
    return bytes(sec), len(sec)


def version_node(key, value, text, children=()):
    """A node of a version block: lengths, type, key, value and children, each on 4 bytes."""
    body = struct.pack("<HHH", 0, len(value) // 2 if text else len(value), 1 if text else 0)
    body += key.encode("utf-16-le") + b"\0\0"
    body += bytes(-len(body) % 4) + value
    for child in children:
        body += bytes(-len(body) % 4) + child
    return struct.pack("<H", len(body)) + body[2:]


def version_block():
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, 0x10000, 13, 0x10000, 13, 0x3F, 0, 4, 1, 0,
                        0, 0)
    text = lambda s: (s + "\0").encode("utf-16-le")
    strings = [("CompanyName", "Zandro Software"), ("FileDescription", "Setup"),
               ("FileVersion", "1.0.0.13"), ("ProductVersion", "1.0.0.0"), ("Comments", "")]
    table = version_node("040704E4", b"", True,
                         [version_node(k, text(v), True) for k, v in strings])
    string_info = version_node("StringFileInfo", b"", True, [table])
    translation = version_node("Translation", struct.pack("<HH", 0x0407, 1252), False)
    var_info = version_node("VarFileInfo", b"", True, [translation])
    return version_node("VS_VERSION_INFO", fixed, False, [string_info, var_info])


def bitmap_image(side, fill):
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, side * side * 4, 0, 0, 0, 0)
    return header + bytes([fill]) * (side * side * 4) + bytes(side * ((side + 31) // 32) * 4)


def icon_file():
    images = [(16, bitmap_image(16, 0x11)), (32, b"\x89PNG\r\n\x1a\n" + bytes(range(40)))]
    out = struct.pack("<HHH", 0, 1, len(images))
    at = 6 + 16 * len(images)
    for side, image in images:
        out += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(image), at)
        at += len(image)
    return out + b"".join(image for _, image in images)


def main(out, branded=False, doubled_row=False):
    text = bytearray(FILE_ALIGN)
    text[0] = 0xC3  # ret
    text[0x10:0x14] = struct.pack("<I", IMAGE_BASE + 0x1000)
    if branded:
        icon = bitmap_image(8, 0x22)
        group = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHIH", 8, 8, 0, 0, 1, 32,
                                                           len(icon), 1)
        rsrc, rsrc_size = tree({("PREINSTALLER", "STUB", 0): b"pre-installer stub 2\0",
                                (3, 1, 1031): icon, (14, "MAINICON", 1031): group,
                                (16, 1, 1031): version_block()}, 0x2000)
        rsrc += bytes(-len(rsrc) % FILE_ALIGN)
    elif doubled_row:
        resources = {("PREINSTALLER", "STUB", 0): b"pre-installer stub 2\0"}
        for i in range(1, 11):
            resources["FILE", "TEST%d" % i, 0] = b"row TEST%d" % i
        resources["FILE", "TEST3", 1031] = b"row TEST3, German"
        rsrc, rsrc_size = tree(resources, 0x2000)
        rsrc += bytes(-len(rsrc) % FILE_ALIGN)
    else:
        rsrc, rsrc_size = resource_section(0x2000)
    reloc = bytearray(FILE_ALIGN)
    reloc_block = struct.pack("<IIHH", 0x1000, 12, (3 << 12) | 0x10, 0)
    reloc[:len(reloc_block)] = reloc_block
    debug = bytearray(FILE_ALIGN)
    debug[:32] = bytes(range(0x80, 0xA0))

    reloc_at = 0x400 + len(rsrc)
    sections = [
        (b".text", 0x1000, 0x20, 0x200, text, 0x60000020),
        (b".rsrc", 0x2000, rsrc_size, 0x400, rsrc, 0x40000040),
        (b".reloc", 0x3000, len(reloc_block), reloc_at, reloc, 0x42000040),
        (b"/4", 0x4000, 32, reloc_at + 0x200, debug, 0x42100040),
    ]
    symbols_at = reloc_at + 0x400
    symbol = struct.pack("<8sIhHBB", b"_start", 0, 1, 0x20, 2, 0)
    strings = b".debug_info\0"
    string_table = struct.pack("<I", 4 + len(strings)) + strings

    coff = struct.pack("<HHIIIHH", 0x14C, len(sections), 0, symbols_at, 1, 0xE0, 0x0102)
    directories = [(0, 0)] * 16
    directories[2] = (0x2000, rsrc_size)
    directories[5] = (0x3000, len(reloc_block))
    optional = struct.pack(
        "<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII",
        0x10B, 2, 30, 0x200, len(rsrc) + 2 * FILE_ALIGN, 0, 0x1000, 0x1000, 0x2000, IMAGE_BASE,
        SECTION_ALIGN, FILE_ALIGN, 4, 0, 0, 0, 4, 0, 0, 0x5000, 0x200, 0, 2, 0x40,
        0x200000, 0x1000, 0x100000, 0x1000, 0, 16)
    optional += b"".join(struct.pack("<II", *d) for d in directories)
    assert len(optional) == 0xE0
    table = b"".join(
        struct.pack("<8sIIIIIIHHI", name, vsize, va, len(data), raw, 0, 0, 0, 0, flags)
        for name, va, vsize, raw, data, flags in sections)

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
    if sys.argv[1] == "--icon":
        with open(sys.argv[2], "wb") as f:
            f.write(icon_file())
    else:
        main(sys.argv[-1], branded=sys.argv[1] == "--branded",
             doubled_row=sys.argv[1] == "--doubled-row")
