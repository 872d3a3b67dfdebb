#!/usr/bin/env bash
# hzl.exe under Wine, driven from the host: the same command line as on POSIX packs, expands,
# tests and lists, refuses an existing OUTPUT without -f and leaves no temporary file behind.
#   hzl.sh   with WINE_RUN, HZL and VECTORS set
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
[[ $status == 1 && $(tr -d '\r' <err) == "hzl: licences.txt: already exists (use -f to replace it)" ]] ||
  fail "an existing OUTPUT without -f: status $status, [$(cat err)]"
[[ $(cat licences.txt) == old ]] || fail "the refused OUTPUT changed"
hzl expand -f licences.tx_ || fail "expand -f: $(cat err)"
cmp -s licences.txt again.txt || fail "expand -f did not replace the OUTPUT"

leftover=$(ls -A | grep '^\.hzl')
[[ -z "$leftover" ]] || fail "temporary files left: $leftover"
exit $((failures > 0))
