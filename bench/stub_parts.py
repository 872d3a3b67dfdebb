#!/usr/bin/env python3
"""What the bytes of a stripped stub are, from the link map of its release build.

    bench/stub_parts.py LINK_MAP STRIPPED_PROGRAM

Sums the input sections that the file holds (code, read-only data, initialised data, unwind
tables; not .bss, not debug information) by where they come from: the stub's own code (one
object after link-time optimisation), each library (musl's libc, libgcc, libstdc++/libsupc++,
mingw-w64's runtime, the import libraries' thunks) and the start files. The rest of the file is
its headers, the tables the linker makes (relocations, imports, symbol hashes) and the padding
that aligns its segments or sections. Prints a Markdown table of bytes.
"""
import os
import re
import sys

# Output sections that take no room in the file, or that stripping removes.
NOT_IN_FILE = re.compile(r"^\.(bss|tbss|debug|comment|note\.gnu\.gold|gnu\.warning|stab|symtab|strtab)")

# Input sections the linker makes itself, which its map names after the first input file.
LINKER_MADE = re.compile(r"^\.(rela?\b|rela?\.|dyn|gnu\.hash|gnu\.version|hash|eh_frame_hdr|got|plt|interp|"
                         r"note\.gnu\.build-id|idata|reloc|edata)")
LINKER_TABLES = "linker tables (relocations, dynamic, imports, unwind index)"

LINE = re.compile(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")


def part_of(path):
    name = os.path.basename(path)
    member = re.search(r"\(([^)]+)\)$", path)
    if "ltrans" in name or path.endswith(".cpp.o") or "/CMakeFiles/" in path:
        return "the stub's own code and data"
    if "libgcc_eh" in path:
        return "libgcc_eh (unwinder)"
    if "libgcc" in path:
        return "libgcc"
    if "libstdc++" in path or "libsupc++" in path:
        return "libstdc++ / libsupc++"
    if "linux-musl" in path and "libc.a" in path:
        return "musl libc.a"
    if re.search(r"lib(kernel32|user32|shell32|advapi32|ntdll|msvcrt|ucrt\w*|api-ms[^/]*)\.a", path):
        if "msvcrt" in path and member and not member.group(1).startswith("lib"):
            return "mingw-w64 runtime (msvcrt)"
        return "import thunks"
    if re.search(r"libmingw(32|ex)\.a|libmsvcrt|crt2\.o|crtbegin|crtend|dllcrt|crt1|crti|crtn|Scrt1|rcrt1", path):
        return "start files and C runtime glue"
    return name


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    map_path, program = sys.argv[1], sys.argv[2]
    sizes = {}
    output = None
    pending = None
    with open(map_path, encoding="utf-8", errors="replace") as lines:
        in_memory_map = False
        for line in lines:
            if line.startswith("Linker script and memory map"):
                in_memory_map = True
                continue
            if not in_memory_map:
                continue
            if line and not line[0].isspace():
                output = line.split()[0] if line.split() else output
                pending = None
                continue
            match = LINE.match(line.rstrip("\n"))
            if match is None:
                # A long input section name stands alone; its address, size and file follow.
                alone = re.match(r"^ (\S+)\s*$", line)
                pending = alone.group(1) if alone else None
                continue
            section = match.group(1) or pending
            pending = None
            if section is None or output is None or NOT_IN_FILE.match(output):
                continue
            if "/" not in match.group(4) and "ltrans" not in match.group(4) \
                    and not match.group(4).endswith(".o"):
                continue  # a symbol's line, not an input section
            size = int(match.group(3), 16)
            if size == 0:
                continue
            if LINKER_MADE.match(section):
                part = LINKER_TABLES
            elif section.startswith(".rsrc"):
                part = "resources (icon, version block, stub mark)"
            else:
                part = part_of(match.group(4))
            sizes[part] = sizes.get(part, 0) + size
    total = os.path.getsize(program)
    print(f"| part of {os.path.basename(program)} | bytes |")
    print("|---|---:|")
    for part, size in sorted(sizes.items(), key=lambda item: -item[1]):
        print(f"| {part} | {size:,} |")
    rest = total - sum(sizes.values())
    print(f"| headers and alignment | {rest:,} |")
    print(f"| **the file** | **{total:,}** |")


if __name__ == "__main__":
    main()
