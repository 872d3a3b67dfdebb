#!/usr/bin/env bash
# The files the manual page's examples name, made in the current folder from the rows in
# myfiles/: the sample's programs as plain files, two parts, notes and an icon.
set -euo pipefail
for program in Zandro Mailer Setup; do
  hzl expand -q -o $program.exe myfiles/$program.ex_
done
head -c 3000 Zandro.exe >part1
tail -c 3000 Mailer.exe >part2
printf 'Notes.\n' >notes.md
cp myfiles/Shortcut.ico acme.ico
