#!/usr/bin/python3
"""Judges a pre-installer made from STUB by the Windows container's writer with readers we did not
write: python3-pefile for the headers, the checksum and the tree, and 7-Zip's PE view for the rows.

  windows_judge.py [--write 'COMMAND'] --stub STUB --out OUT [--sevenzip 7z] NAME=FILE...

COMMAND, if given, makes OUT first: run through no shell, with STUB OUT NAME=FILE... appended to its
words (windows_container_tool write). The rows must
come back byte for byte, the stub's resources and everything behind its resource section as they
were, and PREINSTALLER/DIGESTS holds each row's CRC-32C; exit 1 with the first fault otherwise.
"""
import argparse
import shlex
import subprocess
import sys

import pefile

from digest_table import crc32c


class Fault(Exception):
    pass


def check(ok, why):
    if not ok:
        raise Fault(why)


def check_digests(found, rows):
    """PREINSTALLER/DIGESTS/0: "HZLC", the count, then each row's name on 16 bytes and the CRC-32C
    of its file."""
    got = found.get(("PREINSTALLER", "DIGESTS", 0))
    check(got is not None, "no PREINSTALLER/DIGESTS/0")
    table = got[0]
    check(table[:4] == b"HZLC" and int.from_bytes(table[4:8], "little") == len(rows) and
          len(table) == 8 + 20 * len(rows), "PREINSTALLER/DIGESTS is not a table of the rows")
    digests = {}
    for i in range(len(rows)):
        entry = table[8 + 20 * i:28 + 20 * i]
        digests[entry[:16].rstrip(b"\0").decode()] = int.from_bytes(entry[16:], "little")
    for name, file in rows:
        check(digests.get(name.upper()) == crc32c(open(file, "rb").read()),
              f"PREINSTALLER/DIGESTS does not hold the CRC-32C of {file} for {name.upper()}")


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def resources(pe):
    """{(type, name, language): (bytes, code page)} and every directory's keys in stored order."""
    found, orders = {}, []

    def key(entry):
        return str(entry.name) if entry.name is not None else entry.id

    def walk(directory, path):
        orders.append((path, [key(e) for e in directory.entries]))
        for entry in directory.entries:
            if hasattr(entry, "directory"):
                walk(entry.directory, path + [key(entry)])
            else:
                data = entry.data.struct
                found[tuple(path + [key(entry)])] = (
                    pe.get_data(data.OffsetToData, data.Size), data.CodePage, data.OffsetToData,
                    data.Size)

    walk(pe.DIRECTORY_ENTRY_RESOURCE, [])
    return found, orders


def loader_order(keys):
    """Named keys first, in the code units of their upper-cased UTF-16 names; then numbers."""
    named = [k for k in keys if isinstance(k, str)]
    numbered = [k for k in keys if not isinstance(k, str)]
    units = lambda name: [int.from_bytes(name.upper().encode("utf-16-le")[i:i + 2], "little")
                          for i in range(0, 2 * len(name), 2)]
    return sorted(named, key=units) + sorted(numbered)


def section(pe, name):
    found = [s for s in pe.sections if s.Name.rstrip(b"\0") == name]
    return found


def judge(stub_name, out_name, rows, sevenzip, changed_types=()):
    """Raises Fault at the first fault. Resources of `changed_types` (branding) may differ from
    the stub's; their caller judges them."""
    stub = pefile.PE(stub_name)
    out = pefile.PE(out_name)
    raw = open(out_name, "rb").read()
    stub_raw = open(stub_name, "rb").read()
    opt, old = out.OPTIONAL_HEADER, stub.OPTIONAL_HEADER

    # One resource section, holding the whole tree that the data directory names.
    rsrc = section(out, b".rsrc")
    check(len(rsrc) == 1, f"{len(rsrc)} sections named .rsrc")
    rsrc = rsrc[0]
    old_rsrc = section(stub, b".rsrc")[0]
    directory = opt.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]]
    check(directory.VirtualAddress == rsrc.VirtualAddress, "the resource directory is not .rsrc")
    check(rsrc.VirtualAddress == old_rsrc.VirtualAddress, ".rsrc moved in memory")
    check(rsrc.PointerToRawData == old_rsrc.PointerToRawData, ".rsrc moved in the file")

    # Section headers by the PE rules.
    for s in out.sections:
        name = s.Name.rstrip(b"\0").decode()
        check(s.PointerToRawData % opt.FileAlignment == 0, f"{name}: raw pointer not file-aligned")
        check(s.SizeOfRawData % opt.FileAlignment == 0, f"{name}: raw size not file-aligned")
        check(s.VirtualAddress % opt.SectionAlignment == 0, f"{name}: address not aligned")
    for a, b in zip(out.sections, out.sections[1:]):
        end = align(a.VirtualAddress + max(a.Misc_VirtualSize, 1), opt.SectionAlignment)
        check(b.VirtualAddress == end, f"{b.Name}: not right behind {a.Name} in memory")
    with_raw = [s for s in out.sections if s.SizeOfRawData]
    for a, b in zip(with_raw, with_raw[1:]):
        check(b.PointerToRawData == a.PointerToRawData + a.SizeOfRawData,
              f"{b.Name}: not right behind {a.Name} in the file")
    last = out.sections[-1]
    check(opt.SizeOfImage == align(last.VirtualAddress + last.Misc_VirtualSize,
                                   opt.SectionAlignment), "SizeOfImage is not the image's end")
    check(opt.SizeOfInitializedData - old.SizeOfInitializedData ==
          rsrc.SizeOfRawData - old_rsrc.SizeOfRawData, "SizeOfInitializedData did not follow .rsrc")
    # Summed on the headers alone: generate_checksum() sums what pefile would write, and pefile
    # writes a version string beyond the 16-bit plane back otherwise than it was.
    summed = pefile.PE(out_name, fast_load=True).generate_checksum()
    check(opt.CheckSum == summed, f"checksum {opt.CheckSum:#x}, pefile sums {summed:#x}")

    # The tree: every resource's bytes inside .rsrc's VirtualSize, and within its raw data.
    found, orders = resources(out)
    tree_end = rsrc.VirtualAddress + rsrc.Misc_VirtualSize
    check(directory.Size <= rsrc.Misc_VirtualSize, "the directory's size is beyond VirtualSize")
    for path, (_, _, rva, size) in found.items():
        check(rsrc.VirtualAddress <= rva and rva + size <= tree_end,
              f"{path}: bytes outside .rsrc's VirtualSize")
        check(rva + size <= rsrc.VirtualAddress + rsrc.SizeOfRawData,
              f"{path}: bytes outside .rsrc's raw data")
        check(rva % 8 == 0, f"{path}: bytes not on 8 bytes, as the resource compiler puts them")
    for path, keys in orders:
        check(keys == loader_order(keys), f"keys of {path or 'the root'} not in the loader's order: {keys}")

    # The rows byte for byte, the stub's resources as they were.
    for name, file in rows:
        got = found.get(("FILE", name.upper(), 0))
        check(got is not None, f"no FILE/{name.upper()}/0")
        check(got[0] == open(file, "rb").read(), f"FILE/{name.upper()} is not {file}")
    old_found, _ = resources(stub)
    kept = lambda table: {p: v for p, v in table.items() if p[0] not in changed_types}
    for path, (data, code_page, _, _) in kept(old_found).items():
        check(path in found, f"the stub's resource {path} is gone")
        check(found[path][:2] == (data, code_page), f"the stub's resource {path} changed")
    check_digests(found, rows)
    check(len(kept(found)) == len(kept(old_found)) + len(rows) + 1,
          "resources beyond the stub's, the rows and their digests")

    # What lies behind .rsrc: the same bytes, moved; the base relocations and the symbol table
    # found through their headers.
    later = [s for s in stub.sections if s.VirtualAddress > old_rsrc.VirtualAddress]
    moved = [s for s in out.sections if s.VirtualAddress > rsrc.VirtualAddress]
    check(len(later) == len(moved), "sections behind .rsrc lost or added")
    for a, b in zip(later, moved):
        check(a.Name == b.Name, f"{b.Name}: in the place of {a.Name}")
        check(a.get_data() == b.get_data(), f"{a.Name}: contents changed")
    relocations = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]
    old_relocations = old.DATA_DIRECTORY[relocations]
    new_relocations = opt.DATA_DIRECTORY[relocations]
    if old_relocations.Size:
        check(new_relocations.Size == old_relocations.Size, "the base relocations changed size")
        check(out.get_data(new_relocations.VirtualAddress, new_relocations.Size) ==
              stub.get_data(old_relocations.VirtualAddress, old_relocations.Size),
              "the base relocation directory entry does not follow .reloc")
    symbols = out.FILE_HEADER.PointerToSymbolTable
    old_symbols = stub.FILE_HEADER.PointerToSymbolTable
    if old_symbols:
        check(raw[symbols:] == stub_raw[old_symbols:], "PointerToSymbolTable does not follow")
    else:
        check(symbols == 0, "a symbol table appeared")
    # The string table lies behind the last section or, in a release stub's image, inside it.
    end = max(s.PointerToRawData + s.SizeOfRawData for s in out.sections)
    if symbols:
        strings = symbols + 18 * out.FILE_HEADER.NumberOfSymbols
        end = max(end, strings + int.from_bytes(raw[strings:strings + 4], "little"))
    check(len(raw) == end, f"{len(raw) - end} bytes behind the image")

    if sevenzip:
        # Read as a PE image (-tpe): without it 7-Zip gives up on an image with bytes behind its
        # last section, such as the string table that objcopy writes there for the long section
        # names (the hand-made stub has it there); for that tail it also warns of a checksum
        # error, which is its own.
        listing = subprocess.run([sevenzip, "l", "-tpe", out_name], capture_output=True,
                                 text=True).stdout
        for name, _ in rows:
            check(f".rsrc/0/FILE/{name.upper()}" in listing.split(),
                  f"7-Zip does not list FILE/{name.upper()}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--write")
    parser.add_argument("--stub", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--sevenzip")
    parser.add_argument("rows", nargs="+")
    args = parser.parse_args()
    rows = [tuple(r.split("=", 1)) for r in args.rows]
    if args.write:
        subprocess.run(shlex.split(args.write) + [args.stub, args.out] + args.rows, check=True)
    try:
        judge(args.stub, args.out, rows, args.sevenzip)
    except Fault as fault:
        print(f"FAIL: {args.out}: {fault}", file=sys.stderr)
        return 1
    print(f"judged: {args.out}, {len(rows)} rows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
