#!/usr/bin/env bash
# hzl bundle on the Windows stub, compared with an executable whose resource script holds the same
# rows: every resource, by type, name and language, with the same size and bytes; the result
# refused as a stub, since it already carries a bundle; and hzl.exe under Wine, finding stub.exe
# where it is installed beside it, making the same bytes.
#   HZL (a host hzl), STUB (stub.exe), REFERENCE (the resource-script build), BUNDLE_MANIFEST,
#   OBJDUMP, WINE_RUN, HZL_EXE (the Windows hzl.exe) and LOCALES (made by make_locales.sh)
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir "$work/rows"
while IFS=$'\t' read -r resource name file given from; do
  cp "$file" "$work/rows/$name"
done <"$BUNDLE_MANIFEST"
"$HZL" bundle -q --stub "$STUB" -o "$work/bundled.exe" "$work/rows"

# The listings without the addresses, which differ with the section's place.
listing() { wrestool -l "$1" | sed 's/offset=0x[0-9a-f]* //'; }
listing "$REFERENCE" >"$work/reference.txt"
# The rows' digests, which only hzl bundle adds: the table of ten (8 + 10 * 20 bytes) under
# PREINSTALLER/DIGESTS, left out of the comparison with the reference (wrestool lists a named
# type's name as the resource's: the digests are the PREINSTALLER resource of 208 bytes).
wrestool -x --raw --type=PREINSTALLER --name=DIGESTS "$work/bundled.exe" >"$work/digests"
[[ $(head -c 4 "$work/digests") == HZLC && $(stat -c %s "$work/digests") -eq 208 ]] ||
  fail "no table of ten digests in PREINSTALLER/DIGESTS"
listing "$work/bundled.exe" | grep -vx -e "--type='PREINSTALLER' --name='PREINSTALLER' --language=0 \[size=208\]" >"$work/bundled.txt"
[[ $(wc -l <"$work/reference.txt") -ge 13 ]] || fail "the reference lists too few resources"
diff -u "$work/reference.txt" "$work/bundled.txt" || fail "the resources differ"

# Each entry's bytes: the rows by name, the stub's own by the selectors of the listing.
same() {
  wrestool -x --raw "$@" "$REFERENCE" >"$work/a"
  wrestool -x --raw "$@" "$work/bundled.exe" >"$work/b"
  [[ -s $work/a ]] || fail "no resource $* in the reference"
  cmp -s "$work/a" "$work/b" || fail "resource $* differs"
}
rows=0
while IFS=$'\t' read -r resource name file given from; do
  same --type=FILE --name="${resource^^}" --language=0
  cmp -s "$work/b" "$work/rows/$name" || fail "resource $resource is not $name"
  rows=$((rows + 1))
done <"$BUNDLE_MANIFEST"
[[ $rows -eq 10 ]] || fail "$rows rows in the manifest"
others=0
while read -r type name language rest; do
  [[ $type == "--type='FILE'" ]] && continue
  # wrestool lists a named type's own name as the resource's: the stub's mark is asked for by name.
  [[ $type == "--type='PREINSTALLER'" ]] && name="--name=STUB"
  eval "same $type $name $language"
  others=$((others + 1))
done <"$work/reference.txt"
[[ $others -ge 3 ]] || fail "the stub's icon and version block are missing"

# The header checksum is the one of the image as written.
checksum=$("${OBJDUMP}" -p "$work/bundled.exe" | awk '/^CheckSum/ { print $2 }')
[[ $checksum != 00000000 ]] || fail "no header checksum"

if "$HZL" bundle --stub "$work/bundled.exe" -o "$work/again.exe" "$work/rows" 2>"$work/err"; then
  fail "a stub that carries a bundle was taken"
fi
grep -qx "hzl: $work/bundled.exe: already carries a bundle; give the stub without one" "$work/err" ||
  fail "unexpected message: $(cat "$work/err")"
[[ ! -e $work/again.exe ]] || fail "an output was written"
# The Windows hzl, installed as cmake --install lays it out, run without --stub.
cd "$work"
mkdir -p installed/bin installed/lib/preinstaller
cp "$HZL_EXE" installed/bin/hzl.exe
cp "$STUB" installed/lib/preinstaller/stub.exe
"$WINE_RUN" installed/bin/hzl.exe bundle -q rows 2>"$work/err" || fail "hzl.exe bundle: $(cat "$work/err")"
cmp -s Setup_Zandro.exe bundled.exe || fail "hzl.exe made other bytes than the host's hzl"
# And with stub.exe beside it, as an unpacked archive holds the two.
mkdir beside && cp "$HZL_EXE" beside/hzl.exe && cp "$STUB" beside/stub.exe
"$WINE_RUN" beside/hzl.exe bundle -q -o beside.exe rows 2>"$work/err" || fail "hzl.exe beside stub.exe: $(cat "$work/err")"
cmp -s beside.exe bundled.exe || fail "hzl.exe beside stub.exe made other bytes"
# Names outside code page 1252, where the A calls failed ("?????\out.exe: Invalid name") or took
# a look-alike: a rows folder named in Polish, the output in a folder named in Russian.
cp -r rows "Łukasz rows"
mkdir Выход
env LOCPATH="$LOCALES" LC_ALL=de_DE.UTF-8 "$WINE_RUN" installed/bin/hzl.exe bundle -q \
  -o 'Выход\out.exe' "Łukasz rows" 2>"$work/err" || fail "hzl.exe bundle under 1252: $(cat "$work/err")"
cmp -s Выход/out.exe bundled.exe || fail "hzl.exe under 1252 made other bytes, or none, in Выход"
[[ $(ls -A | grep -c '^?') == 0 ]] || fail "a look-alike appeared: $(ls -A | tr '\n' ' ')"
echo "bundle: passed ($rows rows, $others resources of the stub)"
