#!/usr/bin/env bash
# The release build's Windows programs as independent readers see them: nothing behind the image.
# The unsigned stub, an installer that the build's hzl makes of it and the signed release
# installer: plain `7z l` lists the rows of the installers alike, `7z l -tpe` warns of nothing
# (no checksum error, no data after the end), pefile finds the header's checksum and no overlay
# in the unsigned ones and, in the signed one, only the certificate table behind the last section.
# The table of long section names lies in the last section: objdump reads the debug link through
# it and finds the debug file, and gdb reads that file's symbols. An installer with that table
# behind its last section, as hzl made them before, is still read whole by hzl list and hzl test.
#   release_readers.sh   with RELEASE_A (a windows-release build, signed), HOST_HZL,
#                        BUNDLE_MANIFEST, PEFILE_PYTHON, SEVEN_ZIP and OBJDUMP set; GDB, if
#                        there is one (without it gdb's reading is not checked)
set -uo pipefail
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

stub=$RELEASE_A/lib/preinstaller/stub.exe
signed=$RELEASE_A/bin/preinstaller.exe
[[ -f "$stub" && -f "$signed" ]] || { echo "no release build in $RELEASE_A" >&2; exit 1; }
mkdir rows
while IFS=$'\t' read -r _ name file _; do cp "$file" "rows/$name"; done <"$BUNDLE_MANIFEST"
"$HOST_HZL" bundle -q --stub "$stub" -o made.exe rows || fail "hzl bundle on the release stub"
cp "$stub" stub.exe
cp "$RELEASE_A/lib/preinstaller/stub.exe.debug" stub.exe.debug

# pefile: "overlay none" when nothing lies behind the last section, "overlay certificates" when
# the certificate table alone does, else where the overlay starts; then whether the checksum is
# the one pefile computes.
pe_says() {
  "$PEFILE_PYTHON" - "$1" <<'EOF'
import sys, pefile
pe = pefile.PE(sys.argv[1])
start = pe.get_overlay_data_start_offset()
table = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
if start is None:
    overlay = "none"
elif table.Size and start == table.VirtualAddress and start + table.Size == len(pe.__data__):
    overlay = "certificates"
else:
    overlay = f"at {start} of {len(pe.__data__)}"
checksum = "right" if pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum() else "wrong"
print(f"overlay {overlay}, checksum {checksum}")
EOF
}

# The rows plain 7-Zip lists, one name a line (TEST1 ... TEST10).
rows_listed() {
  "$SEVEN_ZIP" l "$1" | sed -n 's|^ .* \.rsrc/[0-9]*/FILE/\(TEST[0-9]*\)\r*$|\1|p' | sort
}

expected_rows=$(cut -f1 "$BUNDLE_MANIFEST" | tr '[:lower:]' '[:upper:]' | sort)
[[ $(grep -c . <<<"$expected_rows") == 10 ]] || fail "the manifest lists no ten rows"
for program in stub.exe made.exe "$signed"; do
  want="overlay none, checksum right"
  [[ "$program" == "$signed" ]] && want="overlay certificates, checksum right"
  got=$(pe_says "$program" 2>&1)
  [[ "$got" == "$want" ]] || fail "pefile on $program: $got, not $want"
  plain=$("$SEVEN_ZIP" l "$program" 2>&1) || fail "7z l $program: $plain"
  grep -qiE 'cannot open|warning|error' <<<"$plain" && fail "7z l $program: $plain"
  typed=$("$SEVEN_ZIP" l -tpe "$program" 2>&1) || fail "7z l -tpe $program: $typed"
  grep -qiE 'warning|error|after the end' <<<"$typed" && fail "7z l -tpe $program: $typed"
done
for program in made.exe "$signed"; do
  [[ "$(rows_listed "$program")" == "$expected_rows" ]] ||
    fail "7z l lists the rows of $program as [$(rows_listed "$program" | tr '\n' ' ')]"
done

# The debug link, through the long section name that the table in the last section holds.
[[ -x "$GDB" ]] || echo "no gdb: only objdump reads the debug link"
for program in stub.exe made.exe; do
  links=$(cd / && "$OBJDUMP" --dwarf=links "$work/$program" 2>&1)
  grep -qF "Found separate debug info file: $work/stub.exe.debug" <<<"$links" ||
    fail "objdump finds no debug file for $program: $links"
  [[ -x "$GDB" ]] || continue
  symbols=$("$GDB" -batch -nx -ex 'info functions ^main$' "$program" 2>&1)
  grep -qE '^0x[0-9a-f]+ +main$' <<<"$symbols" || fail "gdb reads no symbols for $program: $symbols"
done

# The same installer with the table behind its last section, as hzl bundle made it from the stubs
# of earlier builds: its headers point there, and the checksum covers it.
"$PEFILE_PYTHON" - made.exe old.exe <<'EOF' || fail "could not lay out the older installer"
import struct, sys, pefile
data = bytearray(open(sys.argv[1], "rb").read())
pe = pefile.PE(data=bytes(data))
at = pe.FILE_HEADER.PointerToSymbolTable
end = at + struct.unpack_from("<I", data, at)[0]
assert pe.FILE_HEADER.NumberOfSymbols == 0 and at < len(data) <= end + 512, "no table inside"
table = bytes(data[at:end])
data[at:end] = bytes(len(table))
pe = pefile.PE(data=bytes(data) + table)
pe.FILE_HEADER.PointerToSymbolTable = len(data)
pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
pe.write(sys.argv[2])
EOF
got=$(pe_says old.exe 2>&1)
[[ "$got" =~ ^"overlay at $(stat -c %s made.exe) of "[0-9]+", checksum right"$ ]] ||
  fail "the older installer: pefile says $got, not the table behind its sections"
# The same rows; only the stub's size, which counts the table, differs.
listed=$("$HOST_HZL" list old.exe 2>&1) || fail "hzl list on the older installer: $listed"
[[ "$(grep -v '^container:' <<<"$listed")" == "$("$HOST_HZL" list made.exe 2>&1 | grep -v '^container:')" ]] ||
  fail "hzl list reads the older installer otherwise: $listed"
grep -qi 'behind' <<<"$listed" && fail "hzl list warns of the older installer's table: $listed"
tested=$("$HOST_HZL" test old.exe 2>&1) || fail "hzl test on the older installer: $tested"
grep -qi 'behind' <<<"$tested" && fail "hzl test warns of the older installer's table: $tested"

if ((failures > 0)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "all passed"
