#!/usr/bin/env bash
# Checks of the Windows release build as it ships, on the host and without Wine:
#   release_checks.sh stub          the stub (preinstaller.exe less its ten bundle files) within
#                                   its size, none of the runtime's heavy members in its link
#                                   map, stripped, the debug file its link names beside it
#                                   (hzl.exe's too), no build path inside
#   release_checks.sh reproducible  the second build, from another folder, byte for byte the same
# with RELEASE_A, RELEASE_B (two build folders of the windows-release preset), SOURCE_DIR,
# OBJDUMP, NM and TEST_STUB (the test build's stub) set. Exit 0: passed; anything else: failed.
set -uo pipefail

# The stub's budget, in bytes: 96 KB.
stub_limit=98304

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

case "${1:?which check}" in
stub)
  exe=$RELEASE_A/bin/preinstaller.exe
  map=$RELEASE_A/link-maps/preinstaller.map
  [[ -f "$exe" && -f "$map" ]] || { echo "no release build in $RELEASE_A" >&2; exit 1; }

  # The bundle's bytes: the sizes of the ten FILE resources, as the resource directory gives them.
  sizes=$(wrestool -l "$exe" | sed -n "s/^--type='FILE' .*size=\([0-9]*\)\]$/\1/p")
  count=$(grep -c . <<<"$sizes")
  ((count == 10)) || fail "$count FILE resources, not 10"
  bundle=$(($(paste -sd+ <<<"$sizes")))
  stub=$(($(stat -c %s "$exe") - bundle))
  echo "preinstaller.exe: $(stat -c %s "$exe") bytes, bundle $bundle, stub $stub (limit $stub_limit)"
  ((stub <= stub_limit)) || fail "the stub is $stub bytes, more than $stub_limit"

  # The runtime's heavy members: the demangler and the verbose terminate handler that calls it,
  # the throw functions with <stdexcept> and the copy-on-write string, winpthread, any printf.
  grep -q 'main\.cpp\.obj' "$map" || fail "$map does not look like the program's link map"
  heavy=$(grep -oE '[^ /(]+\.a\([^)]*(demangle|vterminate|functexcept|cow-|printf|pformat)[^)]*\)|libwinpthread[^ /(]*\.a\([^)]+\)' \
    "$map" | sort -u)
  [[ -z "$heavy" ]] || fail "heavy members linked: $(tr '\n' ' ' <<<"$heavy")"

  # No test hook: the elevation seam's variable is a UTF-16 string of the test builds alone.
  strings -el "$exe" | grep -q PREINSTALLER_TEST_ELEVATED && fail "preinstaller.exe reads the test seam"
  strings -el "$TEST_STUB" | grep -q PREINSTALLER_TEST_ELEVATED ||
    fail "the test build's stub lacks the seam that this check looks for"

  # Stripped: no symbols, no debug sections; the debug information is in the file it names.
  [[ "$("$NM" "$exe" 2>&1)" == *"no symbols"* ]] || fail "preinstaller.exe has symbols"
  sections=$("$OBJDUMP" -h "$exe")
  grep -q '\.debug_' <<<"$sections" && fail "preinstaller.exe has debug sections"
  grep -q '\.gnu_debuglink' <<<"$sections" || fail "preinstaller.exe names no debug file"
  # The bundled program's image is the stub's, and so is the debug file its link names.
  link=$(bash "$SOURCE_DIR/tests/windows/check_debuglink.sh" "$exe" "$OBJDUMP") ||
    fail "preinstaller.exe's debug link"
  check_link=$(bash "$SOURCE_DIR/tests/windows/check_debuglink.sh" "$RELEASE_A/bin/hzl.exe" "$OBJDUMP") ||
    fail "hzl.exe's debug link"
  [[ "$link" == stub.exe.debug && "$check_link" == hzl.exe.debug ]] ||
    fail "the debug links name [$link] and [$check_link]"
  [[ ! -e "$exe.debug" ]] || fail "preinstaller.exe.debug is shipped, which no link names"
  [[ -n "$("$OBJDUMP" -h "$RELEASE_A/bin/$link" | grep '\.debug_info')" ]] ||
    fail "$link holds no debug information"
  for file in "$exe" "$RELEASE_A/bin/$link" "$RELEASE_A/bin/hzl.exe" "$RELEASE_A/bin/hzl.exe.debug"; do
    for path in "$SOURCE_DIR" "$RELEASE_A"; do
      grep -qaF "$path" "$file" && fail "$file holds the build path $path"
    done
  done
  ;;

reproducible)
  for name in preinstaller.exe stub.exe.debug hzl.exe hzl.exe.debug; do
    cmp "$RELEASE_A/bin/$name" "$RELEASE_B/bin/$name" || fail "$name differs between the builds"
  done
  ;;

*)
  echo "unknown check $1" >&2
  exit 2
  ;;
esac

if ((failures > 0)); then
  echo "$1: $failures failure(s)" >&2
  exit 1
fi
echo "$1: passed"
