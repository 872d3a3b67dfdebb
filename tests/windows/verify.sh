#!/usr/bin/env bash
# hzl.exe verify under Wine on the release build's pre-installer, which the build signed through
# its token: the same bytes as its stub and folder make, the signature aside; one byte changed in a
# row, and a row file changed in the folder, each named.
#   verify.sh   with WINE_RUN, HZL (hzl.exe), HOST_HZL (the build machine's hzl), PREINSTALLER,
#               STUB and FOLDER (what the release build bundled) set
set -uo pipefail
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
hzl() { "$WINE_RUN" "$HZL" "$@" 2>err | tr -d '\r'; return "${PIPESTATUS[0]}"; }

cp "$PREINSTALLER" signed.exe
cp "$STUB" stub.exe
cp -r "$FOLDER" folder
out=$(hzl verify --stub stub.exe signed.exe folder)
status=$?
[[ $status == 0 && "$out" == *$'\n'"signed.exe: signed, "*" bytes of certificate table, left out here: osslsigncode verify checks the signature"$'\n'"signed.exe: the same bytes as hzl bundle makes of folder, the signature aside" ]] ||
  fail "the signed release pre-installer: status $status, [$out] [$(cat err)]"
[[ "$out" == "hzl "*"; stub: Windows, format 2 (PE resources of type FILE)"$'\n'* ]] ||
  fail "the version line: [$out]"

# One byte in the middle of the row Setup.ex_, found by its bytes as hzl extract gives them.
"$HOST_HZL" extract -q -o rows signed.exe || fail "extract: the release pre-installer"
at=$(python3 - signed.exe rows/Setup.ex_ <<'END'
import sys
data = open(sys.argv[1], 'rb').read()
row = open(sys.argv[2], 'rb').read()
at = data.find(row) + len(row) // 2
open('changed.exe', 'wb').write(data[:at] + bytes([data[at] ^ 0x5A]) + data[at + 1:])
print(at)
END
)
out=$(hzl verify --stub stub.exe changed.exe folder)
status=$?
[[ $status == 1 && "$out" == *$'\n'"changed.exe: differs from what hzl bundle makes of folder: first in the row Setup.ex_ (Test9), at byte $at" ]] ||
  fail "a byte changed in Setup.ex_: status $status, [$out] [$(cat err)]"

# A line added to a row file of the folder.
printf 'one more line\r\n' >>folder/ReadMe.txt
out=$(hzl verify --stub stub.exe signed.exe folder)
status=$?
[[ $status == 1 && "$out" == *$'\n'"signed.exe: differs from what hzl bundle makes of folder: first in the row ReadMe.txt (Test6), at byte "* ]] ||
  fail "ReadMe.txt changed in the folder: status $status, [$out] [$(cat err)]"

exit $((failures > 0))
