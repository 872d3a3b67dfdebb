#!/usr/bin/python3
"""Writes a tiny Linux pre-installer stub, laid out by hand as the linker lays out the stub (no
linker made it), for the Linux container's fuzz target: a 64-bit little-endian ELF file with

  0x00  the file header
  0x40  one program header (PT_LOAD of the first 0x100 bytes)
  0x78  the stub mark: a note of owner "HZL", type 0x42545348, descriptor 2 (u32), the format
  0x8C  the section names' table
  ...   the section headers, at the next multiple of 8: null, .note.hzl.stub, .shstrtab

  linux_stub_fixture.py OUTPUT
"""
import struct
import sys

names = b"\0.note.hzl.stub\0.shstrtab\0"
note = struct.pack("<III4sI", 4, 4, 0x42545348, b"HZL\0", 2)
note_at, names_at = 0x78, 0x78 + len(note)
headers_at = (names_at + len(names) + 7) // 8 * 8

header = struct.pack("<4sBBBBB7sHHIQQQIHHHHHH", b"\x7fELF", 2, 1, 1, 0, 0, b"\0" * 7,
                     3, 62, 1, 0, 0x40, headers_at, 0, 64, 56, 1, 64, 3, 2)
load = struct.pack("<IIQQQQQQ", 1, 4, 0, 0, 0, 0x100, 0x100, 0x1000)


def section(name, kind, flags, offset, size, align):
    return struct.pack("<IIQQQQIIQQ", name, kind, flags, 0, offset, size, 0, 0, align, 0)


body = header + load
body += b"\0" * (note_at - len(body)) + note + names
body += b"\0" * (headers_at - len(body))
body += section(0, 0, 0, 0, 0, 0)
body += section(names.index(b".note.hzl.stub"), 7, 2, note_at, len(note), 4)
body += section(names.index(b".shstrtab"), 3, 0, names_at, len(names), 1)
with open(sys.argv[1], "wb") as out:
    out.write(body)
