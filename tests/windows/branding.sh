#!/usr/bin/env bash
# Windows pre-installers branded with an icon and version strings, read back by Windows' own
# calls under Wine: the version block as GetFileVersionInfo and VerQueryValue give it, the main
# icon as wrestool (icoutils) takes it out.
#   branding.sh hzl     the host's hzl bundle on the stub; hzl.exe under Wine makes the same bytes
#   branding.sh build   the windows-bundle preset with PREINSTALLER_ICON and
#                       PREINSTALLER_VERSION_STRINGS, and configure's refusals of bad ones
# with WINE_RUN, HZL (the host's), HZL_EXE, STUB, BUNDLE_MANIFEST, ICON, PROBE, WRESTOOL,
# LOCALES (made by make_locales.sh), SOURCE_DIR and SCRATCH (a folder the build case may fill) set.
set -uo pipefail
: "${WINE_RUN:?}" "${HZL:?}" "${HZL_EXE:?}" "${STUB:?}" "${BUNDLE_MANIFEST:?}" "${ICON:?}" "${PROBE:?}" "${WRESTOOL:?}"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The version block of $1 as Windows reads it: the vendor's alone, CompanyName "Acme Tools Ltd",
# FileVersion 2.1.0.7, ProductName "Acme" and Comments $2; ProductVersion, not given, is the
# FileVersion, the fixed numbers follow both, and no string of the stub's stays.
check_version() {
  local version expected
  version=$("$WINE_RUN" "$PROBE" version "$1" 2>/dev/null | tr -d '\r')
  expected=$(cat <<VERSION
signature=0xFEEF04BD
FileVersion(fixed)=2.1.0.7
ProductVersion(fixed)=2.1.0.7
FileFlagsMask=0x3F
FileFlags=0x0
FileOS=0x4
FileType=0x1
FileSubtype=0x0
FileDate=0x0.0x0
Translation=0x0407,1252
CompanyName="Acme Tools Ltd"
FileDescription missing
FileVersion="2.1.0.7"
InternalName missing
LegalCopyright missing
LegalTrademarks missing
OriginalFilename missing
ProductName="Acme"
ProductVersion="2.1.0.7"
Comments="$2"
VERSION
  )
  [[ "$version" == "$expected" ]] ||
    fail "$1: the version block as Windows reads it differs:$(diff <(echo "$expected") <(echo "$version"))"
}

# A little-endian number from its hex digits.
le() {
  local hex=$1 big="" j
  for ((j = ${#hex} - 2; j >= 0; j -= 2)); do big+=${hex:j:2}; done
  echo $((16#$big))
}

# The icon group MAINICON of $1 holds the images of $ICON, each with the file's directory entry
# and bytes, as wrestool (icoutils) takes them out raw; no image of the stub's is left.
check_icon() {
  local group icon count images i entry id size offset
  group=$("$WRESTOOL" -x --raw --type=14 --name=MAINICON "$1" | od -An -v -tx1 | tr -d ' \n')
  icon=$(od -An -v -tx1 "$ICON" | tr -d ' \n')
  count=$(le "${icon:8:4}")
  [[ ${group:0:12} == "${icon:0:12}" && ${#group} == $((12 + 28 * count)) ]] ||
    fail "$1: the MAINICON group is not a directory of the $count images of $ICON: $group"
  for ((i = 0; i < count; i++)); do
    entry=${icon:12+32*i:32}
    [[ ${group:12+28*i:24} == "${entry:0:24}" ]] || fail "$1: image $((i + 1)): not the file's entry"
    id=$(le "${group:12+28*i+24:4}")
    size=$(le "${entry:16:8}")
    offset=$(le "${entry:24:8}")
    "$WRESTOOL" -x --raw --type=3 --name="$id" "$1" |
      cmp -s - <(tail -c +$((offset + 1)) "$ICON" | head -c "$size") ||
      fail "$1: image $((i + 1)) (icon $id): not the bytes of $ICON"
  done
  images=$("$WRESTOOL" -l --type=3 "$1" | wc -l)
  [[ $images == "$count" ]] || fail "$1: $images icon images, not the $count of $ICON"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$STUB" stub.exe
cp "$ICON" own.ico
mkdir rows  # the build's rows, packed already, under their own names
while IFS=$'\t' read -r _ name file _; do cp "$file" "rows/$name"; done <"$BUNDLE_MANIFEST"
options=(--icon own.ico --version "CompanyName=Acme Tools Ltd" --version FileVersion=2.1.0.7
  --version ProductName=Acme --version "Comments=made by hzl bundle")

case "${1:-}" in
hzl)
  "$HZL" bundle -q --stub stub.exe -o branded.exe "${options[@]}" rows 2>err ||
    { echo "FAIL: hzl bundle: $(cat err)" >&2; exit 1; }
  check_version branded.exe "made by hzl bundle"
  check_icon branded.exe

  # hzl.exe takes the same options to the same bytes.
  "$WINE_RUN" "$HZL_EXE" bundle -q --stub stub.exe -o branded_by_exe.exe "${options[@]}" rows 2>err ||
    fail "hzl.exe bundle: $(tr -d '\r' <err)"
  cmp -s branded.exe branded_by_exe.exe || fail "hzl.exe made other bytes than the host's hzl"

  # Text beyond the ANSI code page (1252 here) reaches hzl.exe whole through its UTF-16 command
  # line: the same bytes as the host's hzl given the same UTF-8.
  : "${LOCALES:?}"
  unicode=(--version "CompanyName=Zandrø Søftware 𝄞" --version "FileDescription=Установка")
  "$HZL" bundle -q --stub stub.exe -o unicode.exe "${unicode[@]}" rows 2>err ||
    fail "hzl bundle: $(cat err)"
  env LOCPATH="$LOCALES" LC_ALL=de_DE.UTF-8 "$WINE_RUN" "$HZL_EXE" bundle -q --stub stub.exe \
    -o unicode_by_exe.exe "${unicode[@]}" rows 2>err || fail "hzl.exe bundle: $(tr -d '\r' <err)"
  cmp -s unicode.exe unicode_by_exe.exe || fail "hzl.exe stored other strings than the host's hzl"

  # A version of two numbers is 2.1.0.0 to Windows; a ProductVersion alone is the FileVersion too.
  "$WINE_RUN" "$HZL_EXE" bundle -q --stub stub.exe -o short.exe --version ProductVersion=2.1 \
    rows 2>err || fail "hzl.exe bundle: $(tr -d '\r' <err)"
  short=$("$WINE_RUN" "$PROBE" version short.exe 2>/dev/null | tr -d '\r' |
    grep -E '^(FileVersion|ProductVersion|CompanyName)' | tr '\n' ' ')
  [[ "$short" == 'FileVersion(fixed)=2.1.0.0 ProductVersion(fixed)=2.1.0.0 CompanyName missing FileVersion="2.1" ProductVersion="2.1" ' ]] ||
    fail "short.exe: the version as Windows reads it: $short"

  # hzl.exe refuses an unknown key with the host's line, and writes nothing.
  "$WINE_RUN" "$HZL_EXE" bundle -q --stub stub.exe -o refused.exe --version Author=Z rows 2>err
  status=$?
  [[ $status == 1 && "$(tr -d '\r' <err)" == "hzl: --version Author: not a key of the version block" ]] ||
    fail "hzl.exe on an unknown key: exit $status, $(cat err)"
  [[ ! -e refused.exe ]] || fail "hzl.exe wrote refused.exe"
  ;;

build)
  : "${SOURCE_DIR:?}" "${SCRATCH:?}"
  rm -rf "$SCRATCH"
  mkdir -p "$SCRATCH"
  configure() { (cd "$SOURCE_DIR" && cmake --preset windows-bundle -B "$@"); }
  # Refused by configure, with one line naming the option.
  configure "$SCRATCH/no_icon" -DPREINSTALLER_BUNDLE_DIR="$work/rows" -DHZL_HOST_EXECUTABLE="$HZL" \
    -DPREINSTALLER_ICON="$work/missing.ico" >log 2>&1 && fail "configure took a missing icon"
  grep -q "^   branding: PREINSTALLER_ICON: no file $work/missing.ico\$" log ||
    fail "configure on a missing icon: $(tail -5 log)"
  configure "$SCRATCH/no_value" -DPREINSTALLER_BUNDLE_DIR="$work/rows" -DHZL_HOST_EXECUTABLE="$HZL" \
    "-DPREINSTALLER_VERSION_STRINGS=ProductName=Acme;Comments" >log 2>&1 &&
    fail "configure took an entry without a value"
  grep -q "^   branding: PREINSTALLER_VERSION_STRINGS: 'Comments' is not KEY=VALUE\$" log ||
    fail "configure on an entry without a value: $(tail -5 log)"

  # Built with both: the bundle step brands the pre-installer.
  build=$SCRATCH/build
  configure "$build" -DPREINSTALLER_BUNDLE_DIR="$work/rows" -DHZL_HOST_EXECUTABLE="$HZL" \
    -DPREINSTALLER_ICON="$work/own.ico" \
    "-DPREINSTALLER_VERSION_STRINGS=CompanyName=Acme Tools Ltd;FileVersion=2.1.0.7;ProductName=Acme;Comments=made by the build" \
    >"$SCRATCH/configure.log" 2>&1 || fail "configure: $(tail -5 "$SCRATCH/configure.log")"
  cmake --build "$build" --target preinstaller >"$SCRATCH/build.log" 2>&1 ||
    fail "build: $(tail -5 "$SCRATCH/build.log")"
  cp "$build/bin/preinstaller.exe" built.exe
  check_version built.exe "made by the build"
  check_icon built.exe
  ((failures == 0)) && rm -rf "$SCRATCH"
  ;;

*)
  echo "usage: branding.sh hzl|build" >&2
  exit 2
  ;;
esac

((failures == 0)) && echo "branding read back under Wine: ok"
exit $((failures > 0))
