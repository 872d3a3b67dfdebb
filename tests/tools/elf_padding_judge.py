#!/usr/bin/python3
"""Judges a Linux pre-installer's layout as binutils' readelf reads it, not as hzl's reader does:
the bytes between the end of the program's image (its headers, every section in front of the
bundle section, every segment) and the bundle section, and those between the bundle section, the
section names' table and the section header table behind it, are padding only: fewer than the
alignment of what follows, and zeros; the file ends with the section header table. A table or section the writer no longer names but left in
place would lie there.

  elf_padding_judge.py INSTALLER

Exits 0 when it holds, else 1 with a line per fault on standard error.
"""
import re
import subprocess
import sys

BUNDLE_SECTION = ".hzl.bundle"
SECTION_HEADER_ALIGNMENT = 8


def readelf(*arguments):
    return subprocess.run(["readelf", "--wide", *arguments], check=True, capture_output=True,
                          text=True).stdout


def number(text):
    return int(text, 0)


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        data = f.read()

    header = readelf("--file-header", path)
    field = lambda name: number(re.search(name + r":\s+(\S+)", header).group(1))
    program_headers = field("Start of program headers")
    program_header_end = program_headers + field("Size of program headers") * field(
        "Number of program headers")
    section_headers = field("Start of section headers")

    # [Nr] Name Type Address Off Size ES Flg Lk Inf Al: the flags may be empty.
    sections = []
    for line in readelf("--section-headers", path).splitlines():
        m = re.match(r"\s*\[\s*(\d+)\]\s+(\S*)\s+(\S+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+"
                     r"[0-9a-f]+\s+\S*?\s*\d+\s+\d+\s+(\d+)$", line)
        if m and m.group(3) != "NULL":
            sections.append({"name": m.group(2), "type": m.group(3), "offset": int(m.group(4), 16),
                             "size": int(m.group(5), 16), "align": int(m.group(6))})
    segments = []
    for line in readelf("--program-headers", path).splitlines():
        m = re.match(r"\s*[A-Z_]+\s+(0x[0-9a-f]+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+(0x[0-9a-f]+)",
                     line)
        if m:
            segments.append((number(m.group(1)), number(m.group(2))))

    bundle = [s for s in sections if s["name"] == BUNDLE_SECTION]
    names = [s for s in sections if s["name"] == ".shstrtab"]
    if len(bundle) != 1 or len(names) != 1:
        sys.stderr.write(path + ": readelf finds no single bundle section and names' table\n")
        return 1
    bundle, names = bundle[0], names[0]

    def end(s):
        return s["offset"] + (0 if s["type"] == "NOBITS" else s["size"])

    image_end = max([64, program_header_end] + [o + n for o, n in segments] +
                    [end(s) for s in sections if s["offset"] < bundle["offset"]])
    gaps = [("the image", image_end, bundle["offset"], bundle["align"]),
            (BUNDLE_SECTION, end(bundle), names["offset"], max(names["align"], 1)),
            ("the section names' table", end(names), section_headers, SECTION_HEADER_ALIGNMENT)]
    faults = []
    for behind, start, stop, alignment in gaps:
        if stop < start:
            faults.append("%s ends at %#x, behind what follows it at %#x" % (behind, start, stop))
        elif stop - start >= alignment:
            faults.append("%d bytes lie behind %s, more than padding to %d" %
                          (stop - start, behind, alignment))
        elif any(data[start:stop]):
            faults.append("the padding behind %s at %#x holds bytes other than zero" %
                          (behind, start))
    headers_end = section_headers + field("Size of section headers") * field(
        "Number of section headers")
    if headers_end != len(data):
        faults.append("the section header table ends at %#x, the file at %#x" %
                      (headers_end, len(data)))
    for fault in faults:
        sys.stderr.write(path + ": " + fault + "\n")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
