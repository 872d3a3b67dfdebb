#!/usr/bin/env bash
# hzl.exe under Wine, driven from the host: the same command line as on POSIX packs, expands,
# tests and lists (a pre-installer with each row's SHA-256), refuses an existing OUTPUT without -f
# and leaves no temporary file behind; a name outside the code page is its own file, not its
# look-alike, and shows as given; hzl.exe carries its manifest.
#   hzl.sh   with WINE_RUN, HZL, VECTORS and LOCALES (made by make_locales.sh) set
set -uo pipefail
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
hzl() { "$WINE_RUN" "$HZL" "$@" 2>err | tr -d '\r'; return "${PIPESTATUS[0]}"; }

cp "$VECTORS/text_licenses.txt.hzl" licences.tx_
hzl expand licences.tx_ || fail "expand: $(cat err)"
[[ $(sha256sum <licences.txt) == 1021017e9362672c7676616e3b55cd7d4c5b85c7d2c966be8934486bc902fcd4* ]] ||
  fail "expand gave other bytes"
hzl pack -9 -o again.hzl licences.txt || fail "pack: $(cat err)"
hzl expand -c again.hzl >again.txt || fail "expand -c: $(cat err)"
cmp -s licences.txt again.txt || fail "pack and expand -c do not round-trip"
hzl test licences.tx_ again.hzl || fail "test: $(cat err)"
line=$(hzl list -q licences.tx_) || fail "list: $(cat err)"
[[ "$line" == "      303076       114111   62.3%  licences.tx_" ]] || fail "list: [$line]"

echo old >licences.txt
hzl expand licences.tx_
status=$?
# Not replaced: gzip's warning, status 2.
[[ $status == 2 && $(tr -d '\r' <err) == "hzl: licences.txt: already exists (use -f to replace it)" ]] ||
  fail "an existing OUTPUT without -f: status $status, [$(cat err)]"
[[ $(cat licences.txt) == old ]] || fail "the refused OUTPUT changed"
hzl expand -f licences.tx_ || fail "expand -f: $(cat err)"
cmp -s licences.txt again.txt || fail "expand -f did not replace the OUTPUT"

# Under code page 1252, which has no "\u0141": the A calls took "Lukasz.txt" for "Łukasz.txt".
in_1252() { env LOCPATH="$LOCALES" LC_ALL=de_DE.UTF-8 "$@"; }
printf 'Polish: \xc5\x81ukasz\r\n' >Łukasz.txt
printf 'the look-alike\r\n' >Lukasz.txt
cp Łukasz.txt polish.orig
cp Lukasz.txt lookalike.orig
in_1252 "$WINE_RUN" "$HZL" pack -6 Łukasz.txt 2>err || fail "pack Łukasz.txt: $(cat err)"
[[ -f Łukasz.tx_ && ! -e Lukasz.tx_ ]] || fail "pack Łukasz.txt wrote: $(ls | tr '\n' ' ')"
rm Łukasz.txt
in_1252 "$WINE_RUN" "$HZL" expand Łukasz.tx_ 2>err || fail "expand Łukasz.tx_: $(cat err)"
cmp -s Łukasz.txt polish.orig || fail "Łukasz.tx_ does not expand to Łukasz.txt's bytes"
cmp -s Lukasz.txt lookalike.orig || fail "the look-alike Lukasz.txt changed"
# Messages name the file as given, in UTF-8 where the output is no console.
in_1252 "$WINE_RUN" "$HZL" expand Łukasz.tx_ 2>err
status=$?
[[ $status == 2 && $(tr -d '\r' <err) == "hzl: Łukasz.txt: already exists (use -f to replace it)" ]] ||
  fail "an existing Łukasz.txt: status $status, [$(cat err)]"
# On a console (Wine gives a program started on a terminal one) the line goes out as UTF-16 and
# shows the name as given, where the bytes would be read in the console's own code page.
typescript=$(mktemp)
in_1252 script -qec "$WINE_RUN $HZL expand Łukasz.tx_" "$typescript" >/dev/null 2>&1
grep -qF "hzl: Łukasz.txt: already exists (use -f to replace it)" "$typescript" ||
  fail "on a console: $(cat -v "$typescript")"
rm -f "$typescript"
line=$(in_1252 "$WINE_RUN" "$HZL" list -q Łukasz.tx_ 2>err | tr -d '\r')
[[ "$line" == *"  Łukasz.tx_" ]] || fail "list: [$line] $(cat err)"
rm -f Łukasz.* Lukasz.txt polish.orig lookalike.orig

# extract writes its folder whole under a temporary name and renames it into place; with -f an
# existing one, which a rename cannot go over on Windows, is moved aside, replaced and removed,
# unless it holds a file of no row, which leaves it as it is.
if [[ -n "${INSTALLER:-}" ]]; then
  cp "$INSTALLER" Setup_Zandro.exe
  hzl extract -q Setup_Zandro.exe || fail "extract: $(cat err)"
  [[ $(ls Setup_Zandro.bundle | wc -l) == 10 ]] || fail "extract wrote: $(ls Setup_Zandro.bundle)"
  # list -v shows each row's SHA-256 as sha256sum gives it for the file that extract wrote.
  hzl list -v Setup_Zandro.exe >listed || fail "list -v: $(cat err)"
  sed -n 's/^sha256: //p' listed >sums
  [[ $(wc -l <sums) == 10 ]] || fail "list -v shows $(wc -l <sums) SHA-256 lines"
  (cd Setup_Zandro.bundle && sha256sum -c --quiet ../sums) >checked 2>&1 ||
    fail "list -v's SHA-256 are not sha256sum's: $(cat checked)"
  rm -f listed sums checked
  hzl extract -q Setup_Zandro.exe
  status=$?
  [[ $status == 2 ]] || fail "an existing folder without -f: status $status, [$(cat err)]"
  echo old >Setup_Zandro.bundle/Setup.exe # as an earlier extract --expand left it
  hzl extract -f -q Setup_Zandro.exe || fail "extract -f: $(cat err)"
  [[ ! -e Setup_Zandro.bundle/Setup.exe && $(ls Setup_Zandro.bundle | wc -l) == 10 ]] ||
    fail "extract -f did not replace the folder: $(ls Setup_Zandro.bundle)"
  echo mine >Setup_Zandro.bundle/notes.txt
  hzl extract -f -q Setup_Zandro.exe
  status=$?
  [[ $status == 1 && $(cat Setup_Zandro.bundle/notes.txt) == mine ]] ||
    fail "a folder holding a file of the user's: status $status, [$(cat err)]"
  hzl extract --expand -q -o plain Setup_Zandro.exe Test9 || fail "extract --expand: $(cat err)"
  [[ $(ls plain) == Setup.exe ]] || fail "extract --expand Test9 wrote: $(ls plain)"
  "$WINE_RUN" "$HZL" extract -c Setup_Zandro.exe setup.lst >Setup.lst 2>err ||
    fail "extract -c: $(cat err)"
  cmp -s Setup.lst Setup_Zandro.bundle/Setup.lst || fail "extract -c gave other bytes"
  rm -rf Setup_Zandro.exe Setup_Zandro.bundle plain Setup.lst
fi

# The manifest: no elevation asked for, the systems from Vista on.
manifest=$(wrestool -x --raw --type=24 --name=1 "$HZL" 2>/dev/null)
grep -q '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' <<<"$manifest" ||
  fail "hzl.exe's manifest does not ask to run as invoker"
grep -q '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' <<<"$manifest" ||
  fail "hzl.exe's manifest does not name Windows 10"

leftover=$(ls -A | grep '^\.hzl')
[[ -z "$leftover" ]] || fail "temporary files left: $leftover"
exit $((failures > 0))
