#!/usr/bin/env bash
# The large-address flag of the Windows programs and the limits it gives, driven from the host:
# pefile finds IMAGE_FILE_LARGE_ADDRESS_AWARE on the stub, on what hzl.exe makes of it and on
# hzl.exe itself; hzl.exe under Wine holds the rows to 1.5 GiB less 16 MiB on that stub and to
# 1 GiB less 16 MiB on a copy whose flag pefile has cleared (its checksum made anew). The rows are
# sparse files: their sizes are refused before a byte of them is read.
#   large_address.sh   with PEFILE_PYTHON, WINE_RUN, HZL_EXE, STUB, PREINSTALLER and
#                      BUNDLE_MANIFEST set; RELEASE_STUB (the release build's) if there is one
set -uo pipefail
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# pefile's reading of the flag: "aware" or "unaware" (or its error, which no case expects).
flag() {
  "$PEFILE_PYTHON" - "$1" <<'EOF'
import sys, pefile
pe = pefile.PE(sys.argv[1], fast_load=True)
aware = pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_LARGE_ADDRESS_AWARE"]
print("aware" if aware else "unaware")
EOF
}

# A copy of the stub without the flag, as another linker would make it.
"$PEFILE_PYTHON" - "$STUB" small.exe <<'EOF' || fail "pefile could not clear the flag"
import sys, pefile
pe = pefile.PE(sys.argv[1])
pe.FILE_HEADER.Characteristics &= ~pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_LARGE_ADDRESS_AWARE"]
pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
pe.write(sys.argv[2])
EOF

hzl() { "$WINE_RUN" "$HZL_EXE" "$@" 2>err | tr -d '\r'; return "${PIPESTATUS[0]}"; }

# The rows of the build's bundle, in a folder as a user gives it.
mkdir rows
while IFS=$'\t' read -r _ name file _; do cp "$file" "rows/$name"; done <"$BUNDLE_MANIFEST"
cp "$STUB" large.exe
hzl bundle -q --stub large.exe -o made.exe rows || fail "hzl.exe bundle on the stub: $(tr -d "\r" <err)"
hzl bundle -q --stub small.exe -o made_small.exe rows || fail "hzl.exe bundle on small.exe: $(tr -d "\r" <err)"

for program in "$STUB" "$PREINSTALLER" "$HZL_EXE" made.exe ${RELEASE_STUB:+"$RELEASE_STUB"}; do
  got=$(flag "$program" 2>&1)
  [[ "$got" == aware ]] || fail "$program: $got, not large-address aware"
done
for program in small.exe made_small.exe; do
  got=$(flag "$program" 2>&1)
  [[ "$got" == unaware ]] || fail "$program: $got; the flag was cleared"
done

# One byte past each stub's limit for a row, and then the row at the limit with the rest of the
# bundle beside it: over the limit of all the rows, and that alone.
limit_case() {  # STUB ROW_LIMIT
  local stub=$1 limit=$2 status
  truncate -s $((limit + 1)) rows/ReadMe.txt
  hzl bundle --stub "$stub" -o big.exe rows
  status=$?
  [[ $status == 1 && $(tr -d "\r" <err) == "hzl: rows"[/\\]"ReadMe.txt: is $((limit + 1)) bytes; a row of a Windows pre-installer is at most $limit bytes" ]] ||
    fail "$stub, a row of $((limit + 1)) bytes: status $status, [$(tr -d "\r" <err)]"
  truncate -s "$limit" rows/ReadMe.txt
  hzl bundle --stub "$stub" -o big.exe rows
  status=$?
  [[ $status == 1 && $(tr -d "\r" <err) == "hzl: rows: its rows come to "*"; the rows of a Windows pre-installer come to at most $limit bytes" ]] ||
    fail "$stub, a row of $limit bytes: status $status, [$(tr -d "\r" <err)]"
  [[ ! -e big.exe ]] || fail "$stub: big.exe was written"
}
limit_case large.exe 1593835520
limit_case small.exe 1056964608

exit $((failures > 0))
