#!/usr/bin/env bash
# A bundle folder of one's own, as a user meets it with the bundle preset: the build hands the
# folder to hzl bundle, so a broken folder stops the build with hzl's own lines naming the user's
# files; a folder of plain files, one compressed row given packed, becomes in two commands a
# pre-installer that writes those files and starts the folder's Setup.exe in the work folder; a
# file that is no row is warned about and the build goes on.
#   bundle_folder_test.sh SOURCE_DIR HZL SCRATCH_DIR
set -uo pipefail

source_dir=${1:?source folder}
hzl=${2:?hzl}
scratch=${3:?scratch folder}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch"
build=$scratch/build
good=$scratch/good
tmp=$scratch/tmp
work=$tmp/Inst-Setup_Zandro

# The good folder: each compressed row as its plain file, but Zandro.ex_ packed; the second
# stage a script that records where it ran and what it found there.
mkdir -p "$good"
cp /bin/true "$good/Zandro.exe" || exit 1
head -c 50000 /dev/urandom >"$good/Archiver.dll"
printf '<html><body>Hilfe</body></html>\r\n' >"$good/Zandro.chm"
cp /bin/echo "$good/Mailer.exe"
cp /bin/ls "$good/Actions.exe"
cp "$source_dir"/app/sample/{ReadMe.txt,Terms.txt,Shortcut.ico,Setup.lst} "$good/"
printf '#!/bin/sh\npwd >started.part\nls >>started.part\nmv started.part started.txt\necho >"$STARTED"\n' \
  >"$good/Setup.exe"
chmod +x "$good/Setup.exe"
"$hzl" pack -q "$good/Zandro.exe" || exit 1
rm "$good/Zandro.exe"

# Configures the bundle preset on folder $1 in the one build folder, as a user would, and builds
# the pre-installer; sets $configure_status, $build_status and $build_log. The configure never
# looks into the folder: hzl bundle, the build's step, is the first to.
configure_and_build() {
  configure_output=$(cd "$source_dir" && cmake --preset bundle -B "$build" -DPREINSTALLER_BUNDLE_DIR="$1" 2>&1)
  configure_status=$?
  build_log=$(cmake --build "$build" --target preinstaller 2>&1)
  build_status=$?
}

# A broken folder: every fault of it told by hzl's own lines, naming the user's files, and the
# build stops.
folder=$scratch/broken
rm -rf "$folder"
cp -a "$good" "$folder"
rm "$folder/Terms.txt"
size=$(stat -c %s "$good/Zandro.ex_")
head -c $((size / 2)) "$good/Zandro.ex_" >"$folder/Zandro.ex_"
mv "$folder/Setup.exe" "$folder/Setup.ex_"
configure_and_build "$folder"
((configure_status == 0)) || fail "a broken folder: the configure stopped: $configure_output"
((build_status != 0)) || fail "a broken folder: the build went on"
for line in \
  "hzl: $folder/Terms.txt: is missing" \
  "hzl: $folder/Zandro.ex_: damaged: the stream ends before its stated length of $(stat -c %s /bin/true) bytes" \
  "hzl: $folder/Setup.ex_: is not a compressed file (no !HZL signature); give the plain file as $folder/Setup.ex?, and hzl packs it"; do
  grep -qxF "$line" <<<"$build_log" || fail "a broken folder: no line [$line] in: $(tail -20 <<<"$build_log")"
done

# The two commands on the good folder, with a file that is no row: a warning, and the build goes
# on. Then the pre-installer they made.
printf 'mine\n' >"$good/notes.txt"
configure_and_build "$good"
((configure_status == 0)) || fail "the good folder does not configure: $configure_output"
grep -q "^-- Bundle: the bundle of $good\$" <<<"$configure_output" || fail "configure does not name the folder"
((build_status == 0)) || fail "the good folder does not build: $(tail -20 <<<"$build_log")"
grep -qxF "hzl: $good/notes.txt: is no row of the bundle; left out" <<<"$build_log" ||
  fail "no warning for notes.txt in: $(tail -20 <<<"$build_log")"
rm "$good/notes.txt"

# The started Setup.exe says through a FIFO that its report is complete, however long it takes.
rm -f "$scratch/started"
mkfifo "$scratch/started"
STARTED=$scratch/started TMPDIR=$tmp "$build/bin/preinstaller"
status=$?
((status == 0)) || fail "the pre-installer exited with $status"
((status == 0)) && read -r _ <"$scratch/started"
[[ "$(head -1 "$work/started.txt" 2>/dev/null)" == "$(cd "$work" 2>/dev/null && pwd -P)" ]] ||
  fail "Setup.exe did not start in the work folder"
cmp -s "$work/Setup.exe" "$good/Setup.exe" || fail "Setup.exe is not the folder's"
for name in ReadMe.txt Terms.txt Shortcut.ico Setup.lst Zandro.ex_; do
  cmp -s "$work/$name" "$good/$name" || fail "$name differs from the folder's"
done
for pair in Archiver.dl_:Archiver.dll Zandro.ch_:Zandro.chm Mailer.ex_:Mailer.exe Actions.ex_:Actions.exe; do
  packed=${pair%%:*}
  plain=${pair#*:}
  [[ "$(head -c 4 "$work/$packed")" == '!HZL' ]] || fail "$packed is not packed"
  rm -f "$scratch/expanded"
  "$hzl" expand -o "$scratch/expanded" "$work/$packed" && cmp -s "$scratch/expanded" "$good/$plain" ||
    fail "$packed does not expand to the folder's $plain"
done

if ((failures > 0)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
rm -rf "$scratch"
echo "passed"
