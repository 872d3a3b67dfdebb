#!/usr/bin/env bash
# Makes the UTF-8 locales that the code-page tests run Wine under into a private folder, so that
# nothing is installed into the system: Wine takes its ANSI code page from the locale (de_DE 1252,
# pl_PL 1250, ru_RU 1251, ja_JP 932).
#   make_locales.sh FOLDER
set -euo pipefail
folder=${1:?which folder}
mkdir -p "$folder"
for locale in de_DE pl_PL ru_RU ja_JP; do
  [[ -e "$folder/$locale.UTF-8/LC_CTYPE" ]] && continue
  # A locale of the system's list that reports warnings still builds: only a missing one fails.
  localedef -i "$locale" -f UTF-8 "$folder/$locale.UTF-8" >/dev/null 2>&1 ||
    [[ -e "$folder/$locale.UTF-8/LC_CTYPE" ]] || { echo "localedef could not make $locale" >&2; exit 1; }
done
echo "locales in $folder: $(ls "$folder" | tr '\n' ' ')"
