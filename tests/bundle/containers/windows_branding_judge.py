#!/usr/bin/python3
"""Judges a branded pre-installer with python3-pefile: the version block's strings and fixed
numbers as set, its language and translation as the stub's; the icon group MAINICON holding
exactly the images of the .ico; everything else as windows_judge.py judges it.

  windows_branding_judge.py --write 'COMMAND' --stub STUB --out OUT [--icon ICO]
                            [--version KEY=VALUE]... NAME=FILE...

COMMAND gets --icon/--version, STUB, OUT and the rows appended (windows_container_tool write).
"""
import argparse
import shlex
import struct
import subprocess
import sys

import pefile

import windows_judge
from windows_judge import Fault, check

ICON, GROUP_ICON, VERSION = 3, 14, 16


def version(pe):
    fixed = pe.VS_FIXEDFILEINFO[0]
    tables, translations = {}, []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                tables[table.LangID] = {k.decode(): v.decode() for k, v in table.entries.items()}
        if info.Key == b"VarFileInfo":
            translations = [var.entry for var in info.Var]
    numbers = (fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS,
               fixed.ProductVersionLS)
    return numbers, tables, translations


def as_pefile_reads(text):
    """pefile gives a character beyond the 16-bit plane as its two escaped surrogates."""
    out = ""
    for c in text:
        if ord(c) < 0x10000:
            out += c
        else:
            units = c.encode("utf-16-le")
            out += "".join(f"\\u{int.from_bytes(units[i:i + 2], 'little'):04x}" for i in (0, 2))
    return out


def fixed_of(text):
    """One to four decimal numbers up to 65535, the missing ones 0, as Windows tools take them."""
    parts = text.split(".")
    if not 1 <= len(parts) <= 4 or not all(p and set(p) <= set("0123456789") for p in parts):
        return None
    a, b, c, d = (list(map(int, parts)) + [0, 0, 0])[:4]
    if max(a, b, c, d) > 65535:
        return None
    return (a << 16 | b, c << 16 | d)


def vendor_strings(given):
    """The block's strings once any is given: each key once with its last value, none of the
    stub's; FileVersion and ProductVersion each other's when one is missing, or 1.0.0.0."""
    strings = {}
    for key, value in given:
        strings[key] = value
    if given:
        first = strings.get("FileVersion", strings.get("ProductVersion", "1.0.0.0"))
        strings.setdefault("FileVersion", first)
        strings.setdefault("ProductVersion", strings["FileVersion"])
    return strings


def judge_branding(stub_name, out_name, icon, strings):
    stub, out = pefile.PE(stub_name), pefile.PE(out_name)
    found, _ = windows_judge.resources(out)
    old_found, _ = windows_judge.resources(stub)

    old_numbers, old_tables, old_translations = version(stub)
    numbers, tables, translations = version(out)
    check(set(tables) == set(old_tables), f"string tables {set(tables)}, were {set(old_tables)}")
    check(translations == old_translations, "the translation changed")
    expected_numbers = list(old_numbers)
    vendor = vendor_strings(strings)
    if vendor:
        expected_numbers = list(fixed_of(vendor["FileVersion"]) + fixed_of(vendor["ProductVersion"]))
    check(tuple(expected_numbers) == numbers, f"fixed numbers {numbers}, not {expected_numbers}")
    for language, table in tables.items():
        expected = {k: as_pefile_reads(v) for k, v in vendor.items()} if vendor else dict(
            old_tables[language])
        check(table == expected, f"strings of {language}: {table}, not {expected}")
    # Each string's node as the resource compiler writes it: its value length counts the UTF-16
    # units with the terminating zero, its length ends right behind the value.
    raw = open(out_name, "rb").read()
    for info in out.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            for key, (key_at, value_at) in table.entries_offsets.items():
                node = key_at - 6
                length, value_length, kind = struct.unpack_from("<HHH", raw, node)
                units = 0
                while raw[value_at + 2 * units:value_at + 2 * units + 2] != b"\0\0":
                    units += 1
                check(kind == 1 and value_length == units + 1,
                      f"{key}: value length {value_length} for {units} units and a zero")
                check(length == value_at + 2 * (units + 1) - node, f"{key}: node length {length}")
    block = b"".join(v[0] for p, v in found.items() if p[0] == VERSION)
    for key, value in (vendor or dict(strings)).items():
        check(value.encode("utf-16-le") + b"\0\0" in block, f"{key} is not stored as UTF-16")

    groups = [p for p in found if p[0] == GROUP_ICON and p[1] == "MAINICON"]
    old_groups = [p for p in old_found if p[0] == GROUP_ICON and p[1] == "MAINICON"]
    check(len(groups) == 1 and [g[2] for g in groups] == [g[2] for g in old_groups],
          "MAINICON is not in the stub's one language")
    if icon is None:
        return
    language = groups[0][2]
    ico = open(icon, "rb").read()
    count = struct.unpack_from("<H", ico, 4)[0]
    group = found[groups[0]][0]
    check(struct.unpack_from("<HHH", group, 0) == (0, 1, count), "the group's directory")
    ids = []
    for i in range(count):
        fields = ico[6 + 16 * i:6 + 16 * i + 12]
        size, offset = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
        entry = group[6 + 14 * i:6 + 14 * (i + 1)]
        check(entry[:12] == fields, f"image {i + 1}: the group's entry is not the file's")
        (image_id,) = struct.unpack_from("<H", entry, 12)
        ids.append(image_id)
        image = found.get((ICON, image_id, language))
        check(image is not None, f"image {i + 1}: no icon {image_id} in language {language}")
        check(image[0] == ico[offset:offset + size], f"image {i + 1}: other bytes than the file's")
    others = [p for p in found if p[0] == ICON and p[1] not in ids]
    check(not others, f"icons left over from the stub: {others}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--write", required=True)
    parser.add_argument("--stub", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--icon")
    parser.add_argument("--version", action="append", default=[])
    parser.add_argument("rows", nargs="+")
    args = parser.parse_args()
    rows = [tuple(r.split("=", 1)) for r in args.rows]
    strings = [tuple(v.split("=", 1)) for v in args.version]
    options = (["--icon", args.icon] if args.icon else []) + sum(
        (["--version", v] for v in args.version), [])
    subprocess.run(shlex.split(args.write) + options + [args.stub, args.out] + args.rows,
                   check=True)
    try:
        windows_judge.judge(args.stub, args.out, rows, None, changed_types=(ICON, GROUP_ICON,
                                                                             VERSION))
        judge_branding(args.stub, args.out, args.icon, strings)
    except Fault as fault:
        print(f"FAIL: {args.out}: {fault}", file=sys.stderr)
        return 1
    print(f"judged: {args.out}, branded with {len(strings)} strings"
          f"{' and ' + args.icon if args.icon else ''}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
