#!/usr/bin/env bash
# hzl bundle on a Windows stub with the rows of a bundle manifest, judged by windows_judge.py
# (python3-pefile and 7-Zip).
#   HZL, STUB, BUNDLE_MANIFEST, PEFILE_PYTHON, SEVEN_ZIP, JUDGE
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/rows"
rows=()
while IFS=$'\t' read -r resource name file given from; do
  cp "$file" "$work/rows/$name"
  rows+=("$resource=$work/rows/$name")
done <"$BUNDLE_MANIFEST"
[[ ${#rows[@]} -eq 10 ]] || { echo "FAIL: ${#rows[@]} rows in $BUNDLE_MANIFEST" >&2; exit 1; }
"$HZL" bundle -q --stub "$STUB" -o "$work/made.exe" "$work/rows"
"$PEFILE_PYTHON" "$JUDGE" --stub "$STUB" --out "$work/made.exe" --sevenzip "$SEVEN_ZIP" "${rows[@]}"
