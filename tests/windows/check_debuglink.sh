#!/usr/bin/env bash
# Checks that a shipped program's debug link leads somewhere: its .gnu_debuglink names a file
# beside it, and that file's CRC-32, computed by Python's zlib (not by the objcopy that wrote the
# link), is the one the link holds. The same check serves the Linux and the Windows programs.
#   check_debuglink.sh PROGRAM OBJDUMP     prints the name; exit 0 when it matches
set -uo pipefail
program=${1:?which program}
objdump=${2:?which objdump}
dump=$("$objdump" -s -j .gnu_debuglink "$program" 2>/dev/null) || { echo "$program: no .gnu_debuglink" >&2; exit 1; }
# The section's bytes from objdump's hex columns: the name, its zero, padding to four, the CRC.
hex=$(sed -nE 's/^ [0-9a-f]+ (([0-9a-f]{2,8} ?){1,4}) .*$/\1/p' <<<"$dump" | tr -d ' \n')
/usr/bin/python3 - "$program" "$hex" <<'PY'
import os, sys, zlib
program, data = sys.argv[1], bytes.fromhex(sys.argv[2])
end = data.index(b"\0")
name = data[:end].decode()
at = (end + 4) // 4 * 4
crc = int.from_bytes(data[at:at + 4], "little")
path = os.path.join(os.path.dirname(program), name)
print(name)
if not os.path.isfile(path):
    sys.exit(f"{program}: its debug link names {name}, which is not beside it")
actual = zlib.crc32(open(path, "rb").read())
if actual != crc:
    sys.exit(f"{program}: {name} has CRC {actual:08x}, the link says {crc:08x}")
PY
