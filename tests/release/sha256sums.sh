#!/usr/bin/env bash
# SHA256SUMS of a release build, as `cmake --install` puts it down: at the top of a new prefix it
# names every program and debug file installed there (bin/, lib/preinstaller/) and no other file,
# each by its path under the prefix, and `sha256sum -c` passes there; with one byte of an installed
# program changed, it fails naming that program.
#   sha256sums.sh [RELEASE_BUILD]     by default build/release; also build/windows-release
set -euo pipefail
build=${1:-build/release}
fail() { echo "sha256sums: $build: $*" >&2; exit 1; }
[[ -f $build/SHA256SUMS ]] || fail "no SHA256SUMS: build it first (cmake --workflow --preset release)"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
[[ -f $prefix/SHA256SUMS ]] || fail "cmake --install put no SHA256SUMS at the prefix's top"
cmp -s "$prefix/SHA256SUMS" "$build/SHA256SUMS" || fail "the installed SHA256SUMS is not the build's"

# What it names: each program installed under bin/ and lib/, with its debug file; nothing else.
named=$(sed -E 's/^[0-9a-f]{64}  //' "$prefix/SHA256SUMS" | LC_ALL=C sort)
installed=$(cd "$prefix" && find bin lib -type f | LC_ALL=C sort)
[[ $named == "$installed" ]] ||
  fail "SHA256SUMS names"$'\n'"$named"$'\n'"but the prefix's programs are"$'\n'"$installed"
for program in hzl lib/preinstaller/stub; do
  [[ $program == */* ]] || program=bin/$program
  grep -qE "^[0-9a-f]{64}  $program(\.exe)?\$" "$prefix/SHA256SUMS" || fail "SHA256SUMS does not name $program"
  grep -qE "^[0-9a-f]{64}  $program(\.exe)?\.debug\$" "$prefix/SHA256SUMS" || fail "SHA256SUMS does not name $program's debug file"
done
(cd "$prefix" && sha256sum --strict -c SHA256SUMS >/dev/null) || fail "sha256sum -c fails at the prefix"

# A changed byte is caught, and named.
stub=$(sed -nE 's/^[0-9a-f]{64}  (lib\/preinstaller\/stub(\.exe)?)$/\1/p' "$prefix/SHA256SUMS")
byte=$(od -An -tu1 -j100 -N1 "$prefix/$stub" | tr -d ' ')
printf "\\$(printf %03o $((byte ^ 1)))" | dd of="$prefix/$stub" bs=1 seek=100 conv=notrunc status=none
report=$(cd "$prefix" && sha256sum -c SHA256SUMS 2>/dev/null) && fail "sha256sum -c passes with $stub changed"
[[ $report == *"$stub: FAILED"* ]] || fail "sha256sum -c does not name the changed $stub: $report"
echo "sha256sums: $build: $(wc -l <"$prefix/SHA256SUMS") programs and debug files, sha256sum -c passes at the prefix"
