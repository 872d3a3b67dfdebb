#!/usr/bin/env bash
# The release hzl where nothing else is: a root folder holding only hzl, the stub, the release
# pre-installer and an empty /tmp (where hzl test spools a row), entered with chroot. No C library,
# no program interpreter, no /dev or /proc in it. There hzl extracts the pre-installer's ten rows, expands its Setup.ex_, packs the result
# and expands that again, bundles the rows with the stub into an installer and tests that; outside,
# the outputs are compared with the build's own: the sample's Setup.exe, and the pre-installer the
# build bundled from the same stub and rows.
#   hzl_empty_root.sh [RELEASE_BUILD]     by default build/release; skips (exit 0) unless root
set -euo pipefail
build=${1:-build/release}
hzl=$build/bin/hzl
stub=$build/lib/preinstaller/stub
installer=$build/bin/preinstaller
sample=$build/app/sample/folder
for file in "$hzl" "$stub" "$installer" "$sample/Setup.exe"; do
  [[ -f $file ]] || { echo "$file missing: build $build first (cmake --workflow --preset release)" >&2; exit 1; }
done
if [[ $(id -u) -ne 0 ]]; then
  echo "hzl_empty_root: SKIPPED, chroot needs root (CI runs it as root)" >&2
  exit 0
fi

fail() { echo "hzl_empty_root: $*" >&2; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cp "$hzl" "$root/hzl"
cp "$stub" "$root/stub"
cp "$installer" "$root/preinstaller"
mkdir -m 1777 "$root/tmp"
in_root() { chroot "$root" /hzl "$@"; }

in_root extract -q -o /rows /preinstaller || fail "hzl extract failed in the empty root (exit $?)"
rows=$(find "$root/rows" -type f | wc -l)
[[ $rows -eq 10 ]] || fail "hzl extract wrote $rows rows, not 10"

in_root expand -q -o /Setup.exe /rows/Setup.ex_ || fail "hzl expand failed in the empty root (exit $?)"
cmp "$root/Setup.exe" "$sample/Setup.exe" || fail "the Setup.exe expanded in the empty root is not the sample's"

in_root pack -q -o /Setup.ex_ /Setup.exe || fail "hzl pack failed in the empty root (exit $?)"
in_root expand -q -o /again.exe /Setup.ex_ || fail "hzl expand of its own packing failed (exit $?)"
cmp "$root/again.exe" "$sample/Setup.exe" || fail "Setup.exe packed and expanded in the empty root differs"

in_root bundle -q --stub /stub -o /installer /rows || fail "hzl bundle failed in the empty root (exit $?)"
in_root test -q /installer || fail "hzl test finds the installer bundled in the empty root damaged"
cmp "$root/installer" "$installer" || fail "the installer bundled in the empty root is not the build's"

# Nothing came into the root but what the commands were asked to write.
extra=$(cd "$root" && find . -mindepth 1 -maxdepth 1 | LC_ALL=C sort | tr '\n' ' ')
[[ $extra == "./Setup.ex_ ./Setup.exe ./again.exe ./hzl ./installer ./preinstaller ./rows ./stub ./tmp " ]] ||
  fail "the root holds more than the commands wrote: $extra"
[[ -z $(ls -A "$root/tmp") ]] || fail "hzl left files in /tmp: $(ls -A "$root/tmp")"
echo "hzl_empty_root: extract, expand, pack, bundle and test ran in a root holding only hzl, the stub and the installer"
