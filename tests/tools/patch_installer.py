#!/usr/bin/python3
"""Damages a pre-installer or a stub in place, one field at a time, found without hzl's own reader:
an ELF file's sections through its section headers (the bundle section .hzl.bundle and its row
table read as the Linux container lays them out), a Windows image's resource tree through pefile.

  patch_installer.py FILE elf-type ROW TYPE     the row ROW's entry states the type TYPE
  patch_installer.py FILE elf-name ROW NAME     the row ROW's entry states the name NAME
  patch_installer.py FILE elf-unalloc SECTION   SHF_ALLOC cleared in SECTION's flags
  patch_installer.py FILE pe-type OLD NEW       the resource type OLD is named NEW (as long)
  patch_installer.py FILE pe-name ROW NEW       the row ROW of the type FILE is named NEW (as
                                                long in UTF-16; a byte of NEW that is no UTF-8
                                                becomes an unpaired surrogate)
  patch_installer.py FILE pe-language ROW       ROW of the type FILE gets a second language (1033)
                                                whose bytes are those of the row whose language
                                                directory follows ROW's; that row's name goes

Row and type names are as the containers store them, upper case; a new ELF name is taken as the
bytes given, which may be any but zero. Exits 1 with a line on standard
error when the file is not laid out as the patch needs.
"""
import os
import struct
import sys

SHF_ALLOC = 0x2
ELF_BUNDLE_SECTION = b".hzl.bundle"
ELF_ROWS_MAGIC = b"HZL-ROWS"
ELF_NAME_FIELD = 16
ELF_ENTRY_SIZE = 2 * ELF_NAME_FIELD + 24  # type, name, offset, size, digest, zero
ELF_DIRECTORY_HEADER = 16

PE_RESOURCE_DIRECTORY = 2  # IMAGE_DIRECTORY_ENTRY_RESOURCE
PE_HIGH_BIT = 0x80000000
PE_DIRECTORY_HEADER = 16
PE_ENTRY_SIZE = 8
SECOND_LANGUAGE = 1033


def fail(why):
    sys.stderr.write("patch_installer: " + why + "\n")
    sys.exit(1)


# ELF: 64-bit little-endian, as the Linux stub is built.
def elf_sections(data):
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        fail("not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    headers = [shoff + i * shentsize for i in range(shnum)]
    names_offset, = struct.unpack_from("<Q", data, headers[shstrndx] + 24)
    sections = {}
    for at in headers:
        name, = struct.unpack_from("<I", data, at)
        start = names_offset + name
        sections[bytes(data[start:data.index(b"\0", start)])] = at
    return sections


def elf_section_bytes(data, header):
    offset, size = struct.unpack_from("<QQ", data, header + 24)
    return offset, size


def elf_entry(data, row):
    sections = elf_sections(data)
    if ELF_BUNDLE_SECTION not in sections:
        fail("no section " + ELF_BUNDLE_SECTION.decode())
    offset, _ = elf_section_bytes(data, sections[ELF_BUNDLE_SECTION])
    if data[offset:offset + 8] != ELF_ROWS_MAGIC:
        fail("the bundle section does not start with its row table")
    count, = struct.unpack_from("<I", data, offset + 8)
    for i in range(count):
        entry = offset + ELF_DIRECTORY_HEADER + i * ELF_ENTRY_SIZE
        name = data[entry + ELF_NAME_FIELD:entry + 2 * ELF_NAME_FIELD].rstrip(b"\0")
        if name == row.encode():
            return entry
    fail("no row " + row)


def put_name_field(data, at, text):
    field = os.fsencode(text)
    if not 0 < len(field) < ELF_NAME_FIELD:
        fail("a name field holds 1 to 15 characters")
    data[at:at + ELF_NAME_FIELD] = field.ljust(ELF_NAME_FIELD, b"\0")


def elf_type(data, row, type_name):
    put_name_field(data, elf_entry(data, row), type_name)
    return data


def elf_name(data, row, name):
    put_name_field(data, elf_entry(data, row) + ELF_NAME_FIELD, name)
    return data


def elf_unalloc(data, section):
    sections = elf_sections(data)
    if section.encode() not in sections:
        fail("no section " + section)
    at = sections[section.encode()] + 8
    flags, = struct.unpack_from("<Q", data, at)
    if not flags & SHF_ALLOC:
        fail(section + " is not allocated")
    struct.pack_into("<Q", data, at, flags & ~SHF_ALLOC)
    return data


# PE: the tree through pefile, its fields written where pefile found them.
def pe_open(data):
    import pefile
    return pefile.PE(data=bytes(data))


def pe_tree_offset(pe):
    resources = pe.OPTIONAL_HEADER.DATA_DIRECTORY[PE_RESOURCE_DIRECTORY]
    return pe.get_offset_from_rva(resources.VirtualAddress)


def pe_named(entries, name):
    for e in entries:
        if e.name is not None and str(e.name) == name:
            return e
    fail("no resource entry " + name)


def with_checksum(data):
    """The header checksum of the patched image, so that the patch is its only damage."""
    pe = pe_open(data)
    pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    return bytearray(pe.write())


def pe_type(data, old, new):
    if len(new) != len(old):
        fail("a new type name as long as the old one")
    pe = pe_open(data)
    tree = pe_tree_offset(pe)
    entry = pe_named(pe.DIRECTORY_ENTRY_RESOURCE.entries, old)
    string = tree + (entry.struct.Name & ~PE_HIGH_BIT) + 2  # behind its length
    data[string:string + 2 * len(new)] = new.encode("utf-16-le")
    return with_checksum(data)


def pe_name(data, row, new):
    pe = pe_open(data)
    tree = pe_tree_offset(pe)
    rows = pe_named(pe.DIRECTORY_ENTRY_RESOURCE.entries, "FILE").directory
    entry = pe_named(rows.entries, row)
    units = new.encode("utf-16-le", "surrogatepass")
    if len(units) != 2 * len(row):
        fail("a new row name as long in UTF-16 as the old one")
    string = tree + (entry.struct.Name & ~PE_HIGH_BIT) + 2  # behind its length
    data[string:string + len(units)] = units
    return with_checksum(data)


def pe_language(data, row):
    pe = pe_open(data)
    tree = pe_tree_offset(pe)
    rows = pe_named(pe.DIRECTORY_ENTRY_RESOURCE.entries, "FILE").directory
    keep = pe_named(rows.entries, row)
    keep_languages = keep.directory.struct.get_file_offset()
    if len(keep.directory.entries) != 1:
        fail(row + " has more than one language already")
    # The language directory right behind ROW's: its header's first 8 bytes, which no reader of
    # the tree takes for anything but a time stamp, become ROW's second entry.
    behind = keep_languages + PE_DIRECTORY_HEADER + PE_ENTRY_SIZE
    gone = [e for e in rows.entries if e.directory.struct.get_file_offset() == behind]
    if not gone:
        fail("no language directory follows that of " + row)
    gone = gone[0]
    data_entry = gone.directory.entries[0].data.struct.get_file_offset() - tree
    struct.pack_into("<II", data, behind, SECOND_LANGUAGE, data_entry)
    struct.pack_into("<H", data, keep_languages + 14, 2)  # NumberOfIdEntries
    # The name of the row whose bytes ROW now holds leaves its directory: the entries behind it
    # move up one, and the directory counts one named entry less.
    first = rows.struct.get_file_offset() + PE_DIRECTORY_HEADER
    listed = [e for e in rows.entries if e is not gone]
    for i, e in enumerate(listed):
        struct.pack_into("<II", data, first + i * PE_ENTRY_SIZE, e.struct.Name,
                         e.struct.OffsetToData)
    data[first + len(listed) * PE_ENTRY_SIZE:first + len(rows.entries) * PE_ENTRY_SIZE] = \
        bytes(PE_ENTRY_SIZE)
    named, = struct.unpack_from("<H", data, rows.struct.get_file_offset() + 12)
    struct.pack_into("<H", data, rows.struct.get_file_offset() + 12, named - 1)
    patched = with_checksum(data)
    # The patch as pefile reads it back: ROW in two languages, the other row's name gone.
    check = pe_named(pe_open(patched).DIRECTORY_ENTRY_RESOURCE.entries, "FILE").directory
    if [e.id for e in pe_named(check.entries, row).directory.entries] != [0, SECOND_LANGUAGE] or \
            any(str(e.name) == str(gone.name) for e in check.entries):
        fail("the patched tree does not read back as meant")
    return patched


PATCHES = {
    "elf-type": (elf_type, 2),
    "elf-name": (elf_name, 2),
    "elf-unalloc": (elf_unalloc, 1),
    "pe-type": (pe_type, 2),
    "pe-name": (pe_name, 2),
    "pe-language": (pe_language, 1),
}


def main():
    if len(sys.argv) < 3 or sys.argv[2] not in PATCHES:
        fail("usage: patch_installer.py FILE PATCH ARGUMENTS (see the script)")
    path, patch, arguments = sys.argv[1], sys.argv[2], sys.argv[3:]
    apply, count = PATCHES[patch]
    if len(arguments) != count:
        fail(patch + " takes " + str(count) + " arguments")
    with open(path, "rb") as f:
        data = bytearray(f.read())
    data = apply(data, *arguments)
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
