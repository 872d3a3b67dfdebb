#!/usr/bin/env bash
# End-to-end tests of preinstaller.exe under Wine, driven from the host: one case per call.
#   e2e.sh CASE   with WINE_RUN, WINESERVER, WINE_DISPLAY_PREFIX, WINE_USER_PREFIX (may be
#                 empty), WINE_USER_ID, PREINSTALLER, PROBE,
#                 WINDOW_TESTS, PLATFORM_TESTS, SECOND_STAGE, MAIN_ICON, MANIFEST,
#                 BUNDLE_MANIFEST and OBJDUMP set
# Exit 0: passed; 77: skipped (the reason on stderr); anything else: failed.
set -uo pipefail

case_name=${1:?which case}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check_eq() { [[ "$2" == "$3" ]] || fail "$1: expected [$3], got [$2]"; }

wine_run() { "$WINE_RUN" "$@"; }
# A Windows path of the prefix as the host sees it.
host_path() { wine_run winepath -u "$1" 2>/dev/null; }

# Waits, however long it takes, for a file that a detached Windows program writes (on the file
# system's events; with a PID, also ended by that process's end): await_file [--nonempty] PATH [PID].
# A case that hangs all the same is ended by its test's time limit (ctest's TIMEOUT).
await_file() { python3 "$(dirname "${BASH_SOURCE[0]}")/await_file.py" "$@"; }

# The elevation the pre-installer acts on: the test build's seam (PREINSTALLER_TEST_ELEVATED)
# when the case sets it, else the token's, which under Wine is always elevated.
elevated=${PREINSTALLER_TEST_ELEVATED:-$(wine_run "$PROBE" elevated | tr -d '\r')}

temp_win=$(wine_run "$PROBE" temp | tr -d '\r')
[[ "$temp_win" == *\\ ]] || { echo "no temporary folder from the probe: [$temp_win]" >&2; exit 1; }
work_win="${temp_win}Inst-Setup_Zandro"
work=$(host_path "$work_win")
[[ -n "$work" ]] || { echo "winepath gave nothing for $work_win" >&2; exit 1; }
rm -rf "$work"

# Runs the pre-installer to its end and sets $exit_code.
run_preinstaller() {
  "$WINE_RUN" "$PREINSTALLER" "$@"
  exit_code=$?
}

# The rows of the build's bundle manifest: resource name, file name, the file built into the
# bundle, and how the build got it.
mapfile -t rows <"$BUNDLE_MANIFEST"
((${#rows[@]} > 0)) || { echo "no rows in $BUNDLE_MANIFEST" >&2; exit 1; }

check_bundle_files() {
  local row resource name file
  for row in "${rows[@]}"; do
    IFS=$'\t' read -r resource name file _ <<<"$row"
    cmp -s "$work/$name" "$file" || fail "$name in the work folder differs from $file"
  done
}

# The sample second stage runs on after the pre-installer has ended; its report appears under
# its name only once complete.
wait_for_second_stage() {
  await_file "$work/Setup.log"
}

# The files that the script in the work folder lists under [programfiles], read as the sample
# second stage reads it: the section name in any case, comments and lines without '=' skipped.
listed_files() {
  awk '{ sub(/\r$/, ""); line = $0; gsub(/^[ \t]+|[ \t]+$/, "", line) }
    line == "" || line ~ /^;/ { next }
    line ~ /^\[.*\]$/ { listed = tolower(line) == "[programfiles]"; next }
    listed && index(line, "=") { name = substr(line, index(line, "=") + 1); gsub(/^[ \t]+|[ \t]+$/, "", name)
      if (name != "") print name }' "$work/Setup.lst"
}

# The sample second stage's report, once complete: its folder is the work folder, and it found
# every file its script lists, each of the size on disk.
check_second_stage_report() {
  local expected="" name report
  wait_for_second_stage
  check_eq "current folder of the second stage" "$(head -1 "$work/Setup.log" | tr -d '\r')" "$work_win"
  while IFS= read -r name; do
    expected+="OK $name $(stat -c %s "$work/$name" 2>/dev/null)"$'\n'
  done < <(listed_files)
  [[ -n "$expected" ]] || fail "the script lists no files"
  report=$(tail -n +2 "$work/Setup.log" | tr -d '\r')
  check_eq "the second stage's report on the listed files" "$report" "${expected%$'\n'}"
}

# Runs the display tests in their prefix, whose server goes when the test ends: Wine's desktop
# process serves every program of its prefix with the display it was started with.
stop_display_prefix() { WINEPREFIX=$WINE_DISPLAY_PREFIX "$WINESERVER" -k 2>/dev/null; }
use_display_prefix() {
  export WINE_RUN_PREFIX=$WINE_DISPLAY_PREFIX
  stop_display_prefix
  trap stop_display_prefix EXIT
}

# The cases with the error box: a display and a prefix of their own (Wine's desktop process
# serves every program of its prefix with the display it was started with, and the other tests
# start it without one; its server goes with each display test, since the next one brings
# another display), the work folder of that prefix, and a relay trace of MessageBoxW alone, so
# that the trace is the box's text as the system received it.
use_box_prefix() {
  : "${DISPLAY:?the error box needs a display (run under xvfb-run)}"
  use_display_prefix
  temp_win=$(wine_run "$PROBE" temp | tr -d '\r')
  work_win="${temp_win}Inst-Setup_Zandro"
  work=$(host_path "$work_win")
  wine_run reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d user32.MessageBoxW /f \
    >/dev/null 2>&1 || fail "cannot limit the relay trace"
}

# Starts a pre-installer and waits for its box; sets $runner, $box and $trace. The variables of
# the array box_environment, when the caller sets it, go to the program alone.
box_environment=()
start_to_box() {
  trace=$(mktemp)
  env "${box_environment[@]}" WINEDEBUG=-all,+relay "$WINE_RUN" "$1" 2>"$trace" &
  runner=$!
  # xdotool waits for the box to be mapped; whichever ends first, it or the program, decides.
  local boxes ended
  boxes=$(mktemp)
  xdotool search --sync --name "^Anwendungsfehler\$" >"$boxes" 2>/dev/null &
  local searcher=$!
  wait -n -p ended "$searcher" "$runner"
  if [[ $ended != "$searcher" ]]; then kill "$searcher" 2>/dev/null; wait "$searcher" 2>/dev/null; fi
  box=$(head -1 "$boxes")
  rm -f "$boxes"
  [[ -n "$box" ]] || fail "no error box appeared"
}

# Closes the box with Return, checks the exit code 1 and that one box was shown; sets $call to
# the MessageBoxW call as traced: the strings escaped (a backslash doubled, the line feed as \n),
# the addresses as ADDR, the code address in the text as XXXXXXXX.
close_box() {
  if [[ -n "$box" ]]; then
    # Once the box has the focus (xdotool waits for it), Return closes it.
    xdotool windowfocus --sync "$box" key Return 2>/dev/null
  fi
  wait "$runner"
  exit_code=$?
  # The next box of the same test must not be taken for this one: its window's end, as the X
  # server reports it (xev ends at once, with an error, where the window is gone already).
  if [[ -n "$box" ]]; then
    local events line
    exec {events}< <(exec xev -id "$box" -event structure 2>/dev/null)
    local watcher=$!
    while read -r line <&"$events"; do [[ $line == DestroyNotify* ]] && break; done
    kill "$watcher" 2>/dev/null
    exec {events}<&-
  fi
  check_eq "exit code after the box" "$exit_code" 1
  check_eq "message boxes shown" "$(grep -c 'Call user32.MessageBoxW(' "$trace")" 1
  call=$(grep -m1 'Call user32.MessageBoxW(' "$trace" |
    sed -E 's/^[0-9a-f]+:Call //; s/,[0-9a-f]{8} L"/,ADDR L"/g; s/ bei [0-9A-F]{8}\./ bei XXXXXXXX./; s/\) ret=.*$/)/')
  rm -f "$trace"
}

# The MessageBoxW call expected for an error of class $1 in module $2 with the text $3 (escaped
# as the trace writes it).
box_call() {
  echo "user32.MessageBoxW(00000000,ADDR L\"Exception $1 im Modul $2 bei XXXXXXXX.\\n$3\",ADDR L\"Anwendungsfehler\",00002010)"
}

case "$case_name" in
whole_run)
  # No display: the run needs none, and nothing waits for a window.
  unset DISPLAY
  run_preinstaller
  check_eq "exit code" "$exit_code" 0
  check_bundle_files
  cmp -s "$work/Setup.exe" "$SECOND_STAGE" || fail "Setup.exe is not the expanded second stage"
  check_second_stage_report
  if [[ "$elevated" == 1 ]]; then
    # Wine keeps no descriptor but maps its DACL to the folder's mode: the protected one has no
    # entry for everyone, so others get nothing, where a plain folder would be open to reading.
    mode=$(stat -c %a "$work")
    (((8#$mode & 8#027) == 0)) || fail "the elevated run's work folder has mode $mode"
  fi
  ;;

own_bundle)
  # A folder of plain files, as a user has them (the sample's compressed rows as the files they are
  # packed from, named with their own last character), through the two commands of the
  # windows-bundle preset; its pre-installer then does the whole job.
  unset DISPLAY
  : "${OWN_BUNDLE_SCRATCH:?}" "${SOURCE_DIR:?}" "${HZL_HOST:?}"
  folder=$OWN_BUNDLE_SCRATCH/folder
  build=$OWN_BUNDLE_SCRATCH/build
  rm -rf "$OWN_BUNDLE_SCRATCH"
  mkdir -p "$folder"
  for row in "${rows[@]}"; do
    IFS=$'\t' read -r resource name file given packed_from <<<"$row"
    if [[ "$given" == unpacked ]]; then
      cp "$packed_from" "$folder/${name%_}${packed_from: -1}"
    else
      cp "$file" "$folder/$name"
    fi
  done
  (cd "$SOURCE_DIR" && cmake --preset windows-bundle -B "$build" -DPREINSTALLER_BUNDLE_DIR="$folder" \
    -DHZL_HOST_EXECUTABLE="$HZL_HOST") >"$OWN_BUNDLE_SCRATCH/configure.log" 2>&1 ||
    fail "the windows-bundle configure failed: $(tail -5 "$OWN_BUNDLE_SCRATCH/configure.log")"
  grep -q "^-- Bundle: the bundle of $folder\$" "$OWN_BUNDLE_SCRATCH/configure.log" ||
    fail "the configure does not name the folder it embeds"
  cmake --build "$build" --target preinstaller >"$OWN_BUNDLE_SCRATCH/build.log" 2>&1 ||
    fail "the windows-bundle build failed: $(tail -5 "$OWN_BUNDLE_SCRATCH/build.log")"
  PREINSTALLER=$build/bin/preinstaller.exe
  run_preinstaller
  check_eq "exit code" "$exit_code" 0
  for row in "${rows[@]}"; do
    IFS=$'\t' read -r resource name file given packed_from <<<"$row"
    if [[ "$given" == unpacked ]]; then
      plain=$folder/${name%_}${packed_from: -1}
      rm -f "$OWN_BUNDLE_SCRATCH/expanded"
      "$HZL_HOST" expand -o "$OWN_BUNDLE_SCRATCH/expanded" "$work/$name" &&
        cmp -s "$OWN_BUNDLE_SCRATCH/expanded" "$plain" || fail "$name does not expand to $plain"
    else
      cmp -s "$work/$name" "$folder/$name" || fail "$name differs from the folder's"
    fi
  done
  check_second_stage_report
  rm -rf "$OWN_BUNDLE_SCRATCH"
  ;;

error_box)
  # A plain file where the work folder belongs: no folder, so the first row cannot be created.
  use_box_prefix
  rm -rf "$work"
  echo "not a folder" >"$work"
  start_to_box "$PREINSTALLER"

  # While the box is up: the application window, from the X side and from the Windows side.
  app_windows=$(xdotool search --name '^Setup_Zandro$' 2>/dev/null | wc -l)
  check_eq "X windows titled Setup_Zandro" "$app_windows" 1
  report=$(wine_run "$PROBE" window Setup_Zandro | tr -d '\r')
  for expected in found=1 width=0 height=0 offcentre=0,0 visible=1 toplevel=1 process=preinstaller.exe; do
    grep -qx "$expected" <<<"$report" || fail "application window: no $expected in: $(tr '\n' ' ' <<<"$report")"
  done

  close_box
  path="$work_win\\Zandro.ex_"
  check_eq "MessageBoxW call" "$call" "$(box_call EFCreateError preinstaller.exe "Kann Datei ${path//\\/\\\\} nicht erstellen.")"
  rm -f "$work"
  ;;

setup_not_expanded)
  # A Setup.ex_ that is no compressed file, and one cut short inside its stream: the expansion
  # leaves no Setup.exe, and the launch that finds none ends the run with the box.
  use_box_prefix
  for variant in "$PLAIN_SETUP_PREINSTALLER" "$CUT_SETUP_PREINSTALLER"; do
    rm -rf "$work"
    start_to_box "$variant"
    close_box
    path="$work_win\\Setup.exe"
    check_eq "MessageBoxW call of $(basename "$variant")" "$call" \
      "$(box_call EOSError "$(basename "$variant")" "Kann Programm ${path//\\/\\\\} nicht starten.")"
    [[ -e "$work/Setup.ex_" ]] || fail "$(basename "$variant"): no Setup.ex_ was written"
    [[ -e "$work/Setup.exe" ]] && fail "$(basename "$variant"): a Setup.exe was left"
  done
  ;;

starts_at_once)
  # Ten runs started together into a work folder that is not there yet. Each waits until the one
  # before it has launched, so none fails on a file that another one holds open: every run exits
  # 0, with the rows and Setup.exe whole. The second stage (slow_setup.cpp) waits at a gate that
  # opens only once all ten have ended, and reads no file of the bundle: the first run's one is
  # running when the others come, each of them launches it again, and every one that started
  # reaches its end.
  unset DISPLAY
  : "${SLOW_SETUP_PREINSTALLER:?}" "${SLOW_SETUP:?}" "${SLOW_SETUP_PACKED:?}"
  coproc gate { exec "$WINE_RUN" "$SLOW_SETUP" hold; }
  IFS= read -r said <&"${gate[0]}"
  check_eq "the gate" "${said%$'\r'}" held
  runners=()
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    "$WINE_RUN" "$SLOW_SETUP_PREINSTALLER" &
    runners+=($!)
  done
  exit_codes=""
  launched=0
  for runner in "${runners[@]}"; do
    wait "$runner"
    code=$?
    exit_codes+="$code "
    ((code == 0)) && launched=$((launched + 1))
  done
  check_eq "exit codes of the ten runs" "$exit_codes" "0 0 0 0 0 0 0 0 0 0 "
  for row in "${rows[@]}"; do
    IFS=$'\t' read -r resource name file _ <<<"$row"
    [[ $name == Setup.ex_ ]] && file=$SLOW_SETUP_PACKED
    cmp -s "$work/$name" "$file" || fail "$name in the work folder differs from $file"
  done
  cmp -s "$work/Setup.exe" "$SLOW_SETUP" || fail "Setup.exe is not the whole second stage"
  # The gate opens when its input ends.
  gate_pid=$gate_PID
  gate_input=${gate[1]}
  exec {gate_input}>&-
  wait "$gate_pid"
  # Every launch starts one, which marks its start soon after.
  await_file --count "$launched" "$work/start.*" || fail "fewer second stages started than launched"
  starts=("$work"/start.*)
  [[ -e "${starts[0]}" ]] || starts=()
  ((${#starts[@]} > 0)) || fail "no second stage started"
  check_eq "second stages started" "${#starts[@]}" "$launched"
  for start in "${starts[@]}"; do
    end="$work/end.${start##*/start.}"
    await_file "$end" || fail "a second stage did not reach its end: $end"
  done
  ;;

damaged_row)
  # One bit of a row flipped in a copy of the pre-installer: the plain ReadMe.txt with an older
  # file of its name in the work folder, and Setup.ex_ at bits drawn from a fixed seed. Each run
  # ends with the box of the damaged program file before the row's file is made: the older file
  # stays, no later row is written, and no Setup.exe is expanded or started.
  use_box_prefix
  damaged=$(mktemp -d)/Setup_Damaged.exe
  damaged_win=$(wine_run winepath -w "$damaged" 2>/dev/null | tr -d '\r')
  row_of() { local row; for row in "${rows[@]}"; do [[ $row == *$'\t'"$1"$'\t'* ]] && echo "$row"; done; }
  damages=()
  damages+=("ReadMe.txt 13")
  IFS=$'\t' read -r _ _ setup_file _ <<<"$(row_of Setup.ex_)"
  setup_bits=$(python3 "$(dirname "${BASH_SOURCE[0]}")/damage_row.py" --bits "$setup_file")
  seed=30
  for ((i = 0; i < 20; i++)); do
    seed=$(((seed * 1664525 + 1013904223) % 4294967296))
    damages+=("Setup.ex_ $((seed % setup_bits))")
  done
  for damage in "${damages[@]}"; do
    read -r name bit <<<"$damage"
    row=$(row_of "$name")
    IFS=$'\t' read -r resource _ file _ <<<"$row"
    python3 "$(dirname "${BASH_SOURCE[0]}")/damage_row.py" "$PREINSTALLER" "$damaged" "$file" "$bit" ||
      { fail "cannot damage $name"; continue; }
    rm -rf "$work"
    mkdir -p "$work"
    echo older >"$work/$name"
    start_to_box "$damaged"
    close_box
    # The relay trace writes a character beyond ASCII as a backslash and four hex digits.
    check_eq "MessageBoxW call, $name bit $bit" "$call" "$(box_call EResNotFound Setup_Damaged.exe \
      "Ressource $resource nicht gefunden. Die Programmdatei ${damaged_win//\\/\\\\} ist besch\\00e4digt.")"
    [[ $(cat "$work/$name") == older ]] || fail "$name, bit $bit: the older $name was changed"
    later=0
    for other in "${rows[@]}"; do
      IFS=$'\t' read -r _ other_name _ <<<"$other"
      [[ $other_name == "$name" ]] && { later=1; continue; }
      if ((later)) && [[ -e "$work/$other_name" ]]; then fail "$name, bit $bit: $other_name was written"; fi
      if ((!later)) && [[ ! -e "$work/$other_name" ]]; then fail "$name, bit $bit: $other_name was not written"; fi
    done
    [[ -e "$work/Setup.exe" ]] && fail "$name, bit $bit: a Setup.exe was made"
    # hzl test finds the same damage and names the row.
    status=0
    said=$("${HZL_HOST:?}" test -q "$damaged" 2>&1) || status=$?
    ((status == 1)) || fail "$name, bit $bit: hzl test exits $status, not 1"
    [[ $said == *"$name ($resource): damaged"* ]] || fail "$name, bit $bit: hzl test said: $said"
  done
  rm -rf "$(dirname "$damaged")"
  ;;

code_page)
  # Users whose names the ANSI code page of $LOCALE holds in part or not at all: the launcher
  # sets the profile and temporary folders to each name, and the run must write into the real
  # folder, make no look-alike anywhere ("Lukasz" for "\u0141ukasz" under 1252) and start the
  # second stage there.
  unset DISPLAY
  : "${LOCALES:?}" "${LOCALE:?}" "${LAUNCH_AS:?}"
  # Only the Windows programs run in the locale; the shell keeps its own.
  in_locale() { env LOCPATH="$LOCALES" LC_ALL="$LOCALE.UTF-8" "$@"; }
  check_eq "the code page of $LOCALE" "$(in_locale "$WINE_RUN" "$PROBE" codepage | tr -d '\r')" "$CODE_PAGE"
  users=$(realpath "$(host_path 'C:\users')")
  declare -A names=([de]='Jürgen Müßig' [pl]='Łukasz' [ru]='Анна' [ja]='花子')
  for key in de pl ru ja; do
    name=${names[$key]}
    rm -rf "${users:?}/$name"
    mkdir -p "$users/$name/Temp"
    before=$(find "${users%/*}" -name 'Inst-Setup_Zandro*' 2>/dev/null | sort)
    in_locale "$WINE_RUN" "$LAUNCH_AS" "$key" "$(wine_run winepath -w "$PREINSTALLER" 2>/dev/null)"
    exit_code=$?
    check_eq "exit code for $name" "$exit_code" 0
    work_win="C:\\users\\$name\\Temp\\Inst-Setup_Zandro"
    work=$users/$name/Temp/Inst-Setup_Zandro
    check_bundle_files
    cmp -s "$work/Setup.exe" "$SECOND_STAGE" || fail "$name: Setup.exe is not the expanded second stage"
    check_second_stage_report
    after=$(find "${users%/*}" -name 'Inst-Setup_Zandro*' 2>/dev/null | grep -vxF "$work" | sort)
    [[ "$after" == "$before" ]] || fail "$name: another work folder appeared: $(comm -13 <(echo "$before") <(echo "$after"))"
    rm -rf "${users:?}/$name"
  done
  work=""
  ;;

module_name)
  # A copy of the program named outside the code page of $LOCALE ends with the box, which names
  # the module as it is: the A calls showed "?????????.exe". The trace writes each character
  # beyond ASCII as a backslash and four hexadecimal digits.
  use_box_prefix
  : "${LOCALES:?}" "${LOCALE:?}"
  copy_folder=$(mktemp -d)
  program="$copy_folder/Установка.exe"
  cp "$PREINSTALLER" "$program"
  rm -rf "$work"
  echo "not a folder" >"$work"
  box_environment=(LOCPATH="$LOCALES" LC_ALL="$LOCALE.UTF-8")
  start_to_box "$program"
  close_box
  path="$work_win\\Zandro.ex_"
  check_eq "MessageBoxW call" "$call" \
    "$(box_call EFCreateError '\0423\0441\0442\0430\043d\043e\0432\043a\0430.exe' "Kann Datei ${path//\\/\\\\} nicht erstellen.")"
  rm -rf "$copy_folder" "$work"
  ;;

setup_not_regular)
  # A folder named Setup.exe where the expansion's output belongs, and (without elevation, which
  # would delete the name first) a link to a device: the expansion cannot make the program, the
  # launch refuses what is there, the box says so and the shell is never asked to open it.
  use_box_prefix
  wine_run reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
    /d 'user32.MessageBoxW;shell32.ShellExecuteW' /f >/dev/null 2>&1 || fail "cannot limit the relay trace"
  variants=(folder)
  [[ "$elevated" == 0 ]] && variants+=(device)
  for variant in "${variants[@]}"; do
    rm -rf "$work"
    mkdir -p "$work"
    if [[ $variant == folder ]]; then mkdir "$work/Setup.exe"; else ln -s /dev/null "$work/Setup.exe"; fi
    start_to_box "$PREINSTALLER"
    trace_copy=$(mktemp)
    cp "$trace" "$trace_copy"
    close_box
    path="$work_win\\Setup.exe"
    check_eq "MessageBoxW call for a $variant" "$call" \
      "$(box_call EOSError "$(basename "$PREINSTALLER")" "Kann Programm ${path//\\/\\\\} nicht starten.")"
    grep -q 'Call shell32.ShellExecuteW(' "$trace_copy" && fail "the shell was asked to open a $variant"
    rm -f "$trace_copy"
    check_bundle_files
  done
  rm -rf "$work"
  ;;

api_calls)
  # The system calls of a whole run and their arguments, as Wine's relay trace records them:
  # the library search restricted first of all, the 255-character request for the temporary
  # folder, the work folder, each file created with its access, sharing and disposition, the
  # expansion's input and output, the check that Setup.exe is a regular file, and the launch
  # with a pointer to empty parameters. Every name goes to the system as UTF-16 (L"...").
  unset DISPLAY
  functions="SetDefaultDllDirectories;GetTempPathW;GetFileAttributesW;CreateDirectoryW;CreateFileW;ShellExecuteW"
  wine_run reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d "$functions" /f \
    >/dev/null 2>&1 || fail "cannot limit the relay trace"
  trace=$(mktemp)
  WINEDEBUG=-all,+relay "$WINE_RUN" "$PREINSTALLER" 2>"$trace"
  exit_code=$?
  check_eq "exit code" "$exit_code" 0
  # The program's own calls: on its main thread, up to the launch (the shell's inner calls follow).
  thread=$(grep -m1 -o '^[0-9a-f]*:Call [A-Za-z0-9]*\.SetDefaultDllDirectories' "$trace" | cut -d: -f1)
  calls=$(grep -E "^${thread:-none}:Call [A-Za-z0-9]+\.(${functions//;/|})\(" "$trace" |
    sed -E 's/^[0-9a-f]+:Call [A-Za-z0-9]+\.//; s/ ret=[0-9a-f]+$//; s/[0-9a-f]{8} (L?)"/ADDR \1"/g;
      s/^(GetTempPathW\(000000ff),[0-9a-f]{8}\)$/\1,ADDR)/;
      s/^(CreateDirectoryW\(ADDR L"[^"]*"),0*[1-9a-f][0-9a-f]*\)$/\1,SECURITY)/' |
    sed '/^ShellExecuteW(/q')
  # An elevated run makes the work folder with its protected descriptor; one without elevation
  # makes a plain folder.
  work_security=00000000
  [[ "$elevated" == 1 ]] && work_security=SECURITY
  w=${work_win//\\/\\\\}
  t=${temp_win%\\}
  t=${t//\\/\\\\}
  expected="SetDefaultDllDirectories(00000800)
GetTempPathW(000000ff,ADDR)"
  # Elevated, the run looks for a work folder from an earlier run to protect.
  [[ $work_security == SECURITY ]] && expected+=$'\n'"GetFileAttributesW(ADDR L\"$w\")"
  expected+="
GetFileAttributesW(ADDR L\"$w\")
GetFileAttributesW(ADDR L\"$t\")
CreateDirectoryW(ADDR L\"$w\",$work_security)"
  for row in "${rows[@]}"; do
    IFS=$'\t' read -r resource name file _ <<<"$row"
    expected+=$'\n'"CreateFileW(ADDR L\"$w\\\\$name\",c0000000,00000000,00000000,00000002,00000080,00000000)"
  done
  expected+="
CreateFileW(ADDR L\"$w\\\\Setup.ex_\",80000000,00000000,00000000,00000003,00000080,00000000)
CreateFileW(ADDR L\"$w\\\\Setup.exe\",c0000000,00000000,00000000,00000002,00000080,00000000)
GetFileAttributesW(ADDR L\"$w\\\\Setup.exe\")
CreateFileW(ADDR L\"$w\\\\Setup.exe\",00000000,00000007,00000000,00000003,00000080,00000000)
ShellExecuteW(00000000,ADDR L\"open\",ADDR L\"$w\\\\Setup.exe\",ADDR L\"\",ADDR L\"$w\",00000005)"
  [[ "$calls" == "$expected" ]] || fail "system calls differ:$(diff <(echo "$expected") <(echo "$calls"))"
  # The second stage is left to finish before the folder goes.
  wait_for_second_stage
  rm -f "$trace"
  ;;

executable)
  # A 32-bit GUI program that needs no runtime DLL beside it: only the system's own libraries.
  headers=$("$OBJDUMP" -p "$PREINSTALLER")
  grep -q '^Magic[[:space:]]*010b[[:space:]]*(PE32)' <<<"$headers" || fail "not a PE32 (32-bit) image"
  grep -q '^Subsystem[[:space:]]*00000002[[:space:]]*(Windows GUI)' <<<"$headers" ||
    fail "not a GUI-subsystem program"
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
  check_eq "imported libraries" "$imports" "ADVAPI32.DLL KERNEL32.DLL MSVCRT.DLL SHELL32.DLL USER32.DLL "
  # Windows Vista, the oldest system of the manifest and of the imports, in both version fields.
  for field in OSystem Subsystem; do
    check_eq "$field version" "$(sed -nE "s/^Major${field}Version[[:space:]]+([0-9]+)$/\1/p" <<<"$headers").$(
      sed -nE "s/^Minor${field}Version[[:space:]]+([0-9]+)$/\1/p" <<<"$headers")" 6.0
  done
  ;;

resources)
  listing=$(wrestool -l "$PREINSTALLER")
  check_eq "FILE resources" "$(grep -c "^--type='FILE' .*--language=0 " <<<"$listing")" "${#rows[@]}"
  for row in "${rows[@]}"; do
    IFS=$'\t' read -r resource name file _ <<<"$row"
    upper=${resource^^}
    wrestool -x --raw --type=FILE --name="$upper" "$PREINSTALLER" | cmp -s - "$file" ||
      fail "resource FILE $upper is not $file"
  done
  [[ -z "$(wrestool -x --raw --type=FILE --name=TEST11 "$PREINSTALLER")" ]] || fail "a resource TEST11"
  grep -q "^--type=14 --name='MAINICON' --language=1031 " <<<"$listing" || fail "no icon group MAINICON (1031)"
  grep -Eq "^--type=3 --name=[0-9]+ --language=1031 \[type=icon offset=0x[0-9a-f]+ size=744\]" <<<"$listing" ||
    fail "no 744-byte icon image (1031)"
  # The group: one image, 32x32, 16 colours, 1 plane, 4 bits per pixel, 744 bytes, image 1; and
  # that image is the picture of main_icon.ico (which follows its 22-byte file header there).
  check_eq "MAINICON group" "$(wrestool -x --raw --type=14 --name=MAINICON "$PREINSTALLER" | od -An -tx1 | tr -d " \n")" \
    0000010001002020100001000400e80200000100
  wrestool -x --raw --type=3 --name=1 "$PREINSTALLER" | cmp -s - <(tail -c +23 "$MAIN_ICON") ||
    fail "the icon image is not the one of main_icon.ico"
  grep -q "^--type=16 --name=1 --language=1031 " <<<"$listing" || fail "no version block 1 (1031)"
  check_eq "version blocks" "$(grep -c '^--type=16 ' <<<"$listing")" 1

  # The application manifest, language-neutral, as written; and what it asks for: no elevation,
  # the systems from Vista to 11, Common Controls 6, per-monitor DPI awareness.
  grep -q "^--type=24 --name=1 --language=0 " <<<"$listing" || fail "no manifest 24/1 (neutral)"
  check_eq "manifests" "$(grep -c '^--type=24 ' <<<"$listing")" 1
  manifest=$(wrestool -x --raw --type=24 --name=1 "$PREINSTALLER")
  cmp -s <(printf '%s\n' "$manifest") "$MANIFEST" || fail "the manifest resource is not $MANIFEST"
  grep -q '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' <<<"$manifest" ||
    fail "the manifest does not ask to run as invoker"
  for os in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
    4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
    8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    grep -q "<supportedOS Id=\"{$os}\"/>" <<<"$manifest" || fail "the manifest lacks supportedOS $os"
  done
  grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifest" ||
    fail "the manifest lacks Common Controls 6"
  grep -q '<dpiAware [^>]*>true/pm</dpiAware>' <<<"$manifest" || fail "the manifest is not DPI aware"

  version=$(wine_run "$PROBE" version "$(wine_run winepath -w "$PREINSTALLER" 2>/dev/null)" | tr -d '\r')
  expected=$(cat <<'VERSION'
signature=0xFEEF04BD
FileVersion(fixed)=1.0.0.13
ProductVersion(fixed)=1.0.0.13
FileFlagsMask=0x3F
FileFlags=0x0
FileOS=0x4
FileType=0x1
FileSubtype=0x0
FileDate=0x0.0x0
Translation=0x0407,1252
CompanyName="Zandro Software"
FileDescription="Setup - Installationsvorbereitung"
FileVersion="1.0.0.13"
InternalName="Setup_Zandro"
LegalCopyright="Copyright Zandro Software"
LegalTrademarks="Zandro ist ein Warenzeichen von Zandro Software"
OriginalFilename=""
ProductName="Zandro"
ProductVersion="1.0.0.0"
Comments=""
VERSION
)
  [[ "$version" == "$expected" ]] || fail "version block differs:$(diff <(echo "$expected") <(echo "$version"))"
  ;;

backend_as_user)
  # The backend's file tests once more with Wine run as a user, where read-only files hold.
  if [[ -z "${WINE_USER_PREFIX:-}" ]]; then
    echo "skipped: no Wine prefix for an unprivileged user (see cmake/WindowsWine.cmake)" >&2
    exit 77
  fi
  export WINE_RUN_PREFIX=$WINE_USER_PREFIX WINE_RUN_AS=$WINE_USER_ID
  output=$("$WINE_RUN" "$PLATFORM_TESTS" --gtest_filter='Win32Files.*' 2>&1)
  status=$?
  echo "$output"
  check_eq "the backend's file tests" "$status" 0
  grep -q '^\[  SKIPPED \]' <<<"$output" && fail "a test was skipped as a user"
  grep -q '^\[       OK \] Win32Files.AReadOnlyFileCannotBeCreatedAnew' <<<"$output" ||
    fail "the read-only test did not pass"
  ;;

app_window)
  # The application object inside a test program of its own, on a display.
  : "${DISPLAY:?the application window needs a display (run under xvfb-run)}"
  use_display_prefix
  "$WINE_RUN" "$WINDOW_TESTS" || fail "the application window tests failed"
  ;;

setup_running | setup_read_only)
  # An old Setup.exe that cannot be replaced: creating the output fails, the old file stays and
  # is what the shell opens.
  if [[ "$case_name" == setup_read_only ]]; then
    # Wine run by root writes to read-only files, as root may: this case runs Wine as a user.
    if [[ -z "${WINE_USER_PREFIX:-}" ]]; then
      echo "skipped: no Wine prefix for an unprivileged user (see cmake/WindowsWine.cmake)" >&2
      exit 77
    fi
    export WINE_RUN_PREFIX=$WINE_USER_PREFIX WINE_RUN_AS=$WINE_USER_ID
    temp_win=$(wine_run "$PROBE" temp | tr -d '\r')
    work_win="${temp_win}Inst-Setup_Zandro"
    work=$(host_path "$work_win")
    [[ -n "$work" ]] || { echo "winepath gave nothing for $work_win" >&2; exit 1; }
    rm -rf "$work"
  fi
  mkdir -p "$work"
  cp "$PROBE" "$work/Setup.exe"
  if [[ "$case_name" == setup_running ]]; then
    # It runs until it is ended below.
    "$WINE_RUN" "$work_win\\Setup.exe" wait "$work_win\\Setup.running" &
    holder=$!
    await_file "$work/Setup.running" "$holder"
    [[ -e "$work/Setup.running" ]] || fail "the old Setup.exe did not start"
    rm -f "$work/Setup.running"
  else
    # The folder and the old Setup.exe are the user's; the file has no write bit: read-only.
    if [[ $(id -u) == 0 ]]; then chown "$WINE_USER_ID" "$work" "$work/Setup.exe"; fi
    chmod a-w "$work/Setup.exe"
  fi
  unset DISPLAY
  run_preinstaller
  check_eq "exit code" "$exit_code" 0
  check_bundle_files
  cmp -s "$work/Setup.exe" "$PROBE" || fail "the old Setup.exe was changed"
  await_file --nonempty "$work/Probe.log"
  check_eq "current folder of the old Setup.exe" "$(head -1 "$work/Probe.log" | tr -d '\r')" "$work_win"
  if [[ -n "${holder:-}" ]]; then
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
  fi
  chmod -R u+w "$work"
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac

[[ -n "$work" ]] && rm -rf "$work"
if ((failures > 0)); then
  echo "$case_name: $failures failure(s)" >&2
  exit 1
fi
echo "$case_name: passed"
