#!/usr/bin/python3
"""A pre-installer changed by the system's resource editor (UpdateResource, run under Wine by
resource_editor_probe) keeps every resource it had, byte for byte, its version block read the same
by pefile, and gains the one the editor added.

  windows_resource_editor.py --edit 'COMMAND' INSTALLER

COMMAND is run through no shell with the path of a copy of INSTALLER appended; exit 1 with the
first fault.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

import pefile


def resources(pe):
    found = {}

    def key(entry):
        return str(entry.name) if entry.name is not None else entry.id

    def walk(directory, path):
        for entry in directory.entries:
            if hasattr(entry, "directory"):
                walk(entry.directory, path + [key(entry)])
            else:
                data = entry.data.struct
                found[tuple(path + [key(entry)])] = pe.get_data(data.OffsetToData, data.Size)

    walk(pe.DIRECTORY_ENTRY_RESOURCE, [])
    return found


def version(pe):
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return None, {}
    fixed = pe.VS_FIXEDFILEINFO[0]
    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings[table.LangID] = dict(table.entries)
    return (fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS,
            fixed.ProductVersionLS), strings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--edit", required=True)
    parser.add_argument("installer")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, "edited.exe")
        shutil.copyfile(args.installer, copy)
        subprocess.run(shlex.split(args.edit) + [copy], check=True)
        before, after = pefile.PE(args.installer), pefile.PE(copy)
        faults = []
        old, new = resources(before), resources(after)
        for path, data in old.items():
            if new.get(path) != data:
                faults.append(f"{path}: {'changed' if path in new else 'gone'}")
        if set(new) - set(old) != {(10, "EDITED", 0)}:
            faults.append(f"added: {sorted(map(str, set(new) - set(old)))}")
        if version(after) != version(before):
            faults.append(f"the version block reads {version(after)}, was {version(before)}")
        if not version(before)[1]:
            faults.append("no version strings to compare")
    for fault in faults:
        print(f"FAIL: {args.installer} after UpdateResource: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(f"resource editor: {len(old)} resources and the version block kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
