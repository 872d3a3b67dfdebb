#!/usr/bin/python3
"""What pefile reads of a Windows pre-installer, in the lines hzl list -v gives for it:

  version: KEY = VALUE              each string of the version block's string tables, in order
  icon: WxH, B bits, N bytes        each image of the icon group MAINICON (or the first group)
  symbol table: yes|no              whether the COFF header points to a symbol table

Names and values are printed as they are: the judge's installers hold plain text only.
"""
import struct
import sys

import pefile

RT_GROUP_ICON = 14


def main():
    pe = pefile.PE(sys.argv[1])
    for info in getattr(pe, "FileInfo", [[]])[0]:
        if info.Key != b"StringFileInfo":
            continue
        for table in info.StringTable:
            for key, value in table.entries.items():
                print("version: %s = %s" % (key.decode(), value.decode()))
        break
    groups = [e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries if e.id == RT_GROUP_ICON]
    if groups:
        names = groups[0].directory.entries
        main_icon = [n for n in names if n.name is not None and str(n.name) == "MAINICON"]
        group = (main_icon or names)[0].directory.entries[0].data.struct
        data = pe.get_data(group.OffsetToData, group.Size)
        count, = struct.unpack_from("<H", data, 4)
        for i in range(count):
            width, height, _, _, _, bits, size, _ = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
            print("icon: %dx%d, %d bits, %d bytes" % (width or 256, height or 256, bits, size))
    print("symbol table: " + ("yes" if pe.FILE_HEADER.PointerToSymbolTable else "no"))


if __name__ == "__main__":
    main()
