#!/usr/bin/env bash
# A bundle folder of one's own, as a user meets it with the bundle preset: a folder that breaks
# one rule stops the configure with one line naming the file and the fault, and a packed row cut
# short stops the build; a folder of plain files, one compressed row given packed, becomes in two
# commands a pre-installer that writes those files and starts the folder's Setup.exe in the work
# folder.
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
cp "$source_dir"/bundle/sample/{ReadMe.txt,Terms.txt,Shortcut.ico,Setup.lst} "$good/"
printf '#!/bin/sh\npwd >started.part\nls >>started.part\nmv started.part started.txt\n' >"$good/Setup.exe"
chmod +x "$good/Setup.exe"
"$hzl" pack -q "$good/Zandro.exe" || exit 1
rm "$good/Zandro.exe"

# Configures the bundle preset on folder $1 in the one build folder, as a user would; sets
# $configure_status and $configure_errors (the lines of the error message that CMake indents).
configure() {
  local output
  output=$(cd "$source_dir" && cmake --preset bundle -B "$build" -DPREINSTALLER_BUNDLE_DIR="$1" 2>&1)
  configure_status=$?
  configure_output=$output
  configure_errors=$(grep '^   bundle: ' <<<"$output")
}

# Each case: a name, what is done to a copy of the good folder, and the message expected, in
# which F stands for the copy.
cases=(
  "plain file under a packed name|mv Setup.exe Setup.ex_|F/Setup.ex_ is not a compressed file (no !HZL signature); a plain file goes under its own name, F/Setup.ex?, and the build packs it"
  "empty file under a packed name|: >Zandro.ex_|F/Zandro.ex_ is not a compressed file (no !HZL signature); a plain file goes under its own name, F/Zandro.ex?, and the build packs it"
  "header cut short|head -c 6 Zandro.ex_ >cut && mv cut Zandro.ex_|F/Zandro.ex_ is cut short: 6 bytes, less than the 8-byte header of a compressed file"
  "missing plain row|rm Terms.txt|F/Terms.txt is missing"
  "missing compressed row|rm Mailer.exe|F/Mailer.ex_ is missing, packed or as the plain file F/Mailer.ex? it is packed from"
  "both forms of a row|cp Zandro.ex_ Zandro.exe|F/Zandro.ex_ and F/Zandro.exe are two forms of one row: keep the packed or the plain one"
  "two plain forms of a row|cp Actions.exe Actions.exq|F/Actions.exe and F/Actions.exq could each be the plain form of F/Actions.ex_: keep one"
  "a folder for a row|rm ReadMe.txt && mkdir ReadMe.txt|F/ReadMe.txt is a folder, not a file"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name change expected <<<"$entry"
  folder=$scratch/broken
  rm -rf "$folder"
  cp -a "$good" "$folder"
  (cd "$folder" && eval "$change") || { fail "$name: cannot set up"; continue; }
  configure "$folder"
  ((configure_status != 0)) || fail "$name: the configure went on"
  check=${expected//F\//$folder/}
  [[ "$configure_errors" == "   bundle: $check" ]] ||
    fail "$name: expected the one line [   bundle: $check], got [$configure_errors]"
done

# A packed row whose stream is cut short passes the configure, which reads only its header, and
# stops the build, which has the decoder read it all.
folder=$scratch/broken
rm -rf "$folder"
cp -a "$good" "$folder"
size=$(stat -c %s "$good/Zandro.ex_")
head -c $((size / 2)) "$good/Zandro.ex_" >"$folder/Zandro.ex_"
configure "$folder"
((configure_status == 0)) || fail "a cut stream: the configure stopped: $configure_output"
if cmake --build "$build" --target preinstaller >"$scratch/build.log" 2>&1; then
  fail "a cut stream: the build went on"
fi
grep -q "^hzl: $folder/Zandro.ex_: " "$scratch/build.log" ||
  fail "a cut stream: no line names $folder/Zandro.ex_: $(tail -5 "$scratch/build.log")"

# The two commands; then the pre-installer they made.
configure "$good"
((configure_status == 0)) || fail "the good folder does not configure: $configure_output"
grep -q "^-- Bundle: the bundle of $good\$" <<<"$configure_output" || fail "configure does not name the folder"
cmake --build "$build" --target preinstaller >"$scratch/build.log" 2>&1 ||
  fail "the good folder does not build: $(tail -20 "$scratch/build.log")"

TMPDIR=$tmp "$build/bin/preinstaller"
status=$?
((status == 0)) || fail "the pre-installer exited with $status"
for tries in $(seq 200); do
  [[ -e "$work/started.txt" ]] && break
  sleep 0.1
done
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
