#!/usr/bin/env bash
# A branded pre-installer made by hzl bundle from the build's rows, judged by
# windows_branding_judge.py (python3-pefile): the version strings, the fixed numbers, the icon
# images, and the rows and the stub's other resources as they were.
#   HZL, BUNDLE_MANIFEST, PEFILE_PYTHON, JUDGE; arguments: the judge's, without the rows
# Run by the judge as its writer ("write" first), it takes the writer's arguments,
#   write [--icon ICO] [--version KEY=VALUE]... STUB OUT RESOURCE=FILE...
# and runs hzl bundle on a folder holding each FILE under its row's file name.
set -euo pipefail

if [[ "${1:-}" == write ]]; then
  shift
  options=()
  while [[ "$1" == --icon || "$1" == --version ]]; do
    options+=("$1" "$2")
    shift 2
  done
  stub=$1 out=$2
  shift 2
  declare -A names
  while IFS=$'\t' read -r resource name _; do names[$resource]=$name; done <"$BUNDLE_MANIFEST"
  folder=$(mktemp -d)
  trap 'rm -rf "$folder"' EXIT
  for row in "$@"; do
    cp "${row#*=}" "$folder/${names[${row%%=*}]}"
  done
  exec "$HZL" bundle -q -f --stub "$stub" -o "$out" "${options[@]}" "$folder"
fi

rows=()
while IFS=$'\t' read -r resource _ file _; do rows+=("$resource=$file"); done <"$BUNDLE_MANIFEST"
[[ ${#rows[@]} -eq 10 ]] || { echo "FAIL: ${#rows[@]} rows in $BUNDLE_MANIFEST" >&2; exit 1; }
exec "$PEFILE_PYTHON" "$JUDGE" --write "bash ${BASH_SOURCE[0]} write" "$@" "${rows[@]}"
