#!/usr/bin/env bash
# Signing of the Windows programs as they ship, on the host and without Wine:
#   signing.sh signed        the programs of both release builds carry a signature that
#                            osslsigncode verifies against the test signer (and not against
#                            another certificate), dated the commit; the stub carries none;
#                            hzl test passes the signed pre-installer, and its extracted rows,
#                            bundled and signed again, give its bytes
#   signing.sh secrets       the key's password and the key itself are in no file of the builds
#   signing.sh stub_refused  hzl bundle refuses a signed stub with one line and writes nothing
#   signing.sh configure     each fault of the signing options stops configure with its one line
#   signing.sh step          the build's signing step leaves the program unsigned and as it was
#                            when signing or verifying fails; with a time-stamp server (one of
#                            its own on loopback, signing_tsa.py) the stamp must verify too
#   signing.sh hzl_exe       hzl.exe under Wine tests, lists and extracts the signed pre-installer
#                            as the host's hzl does
#   signing.sh timestamp     a signature time-stamped by osslsigncode's own time-stamp authority
#                            (osslsigncode 2.7 and later; skipped before) verifies with it
# with RELEASE_A, RELEASE_B (the two signed release builds), SIGNING (the test signer's folder:
# signer.pem, signer-key.pem, signer.pass), OPENSSL, OSSLSIGNCODE, HZL_HOST, BUNDLE_ROWS, UNSIGNED
# (an unsigned preinstaller.exe), WINE_RUN, HZL_EXE (this build's hzl.exe), SOURCE_DIR and SCRATCH
# set. Exit 0: passed; 77: skipped.
set -uo pipefail

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cert=$SIGNING/signer.pem
key=$SIGNING/signer-key.pem
pass=$SIGNING/signer.pass
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"

# A self-signed certificate of another signer, with an unencrypted key: make_signer NAME [EXTRA].
make_signer() {
  "$OPENSSL" req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=$1" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=${2:-codeSigning}" \
    -keyout "$SCRATCH/$1-key.pem" -out "$SCRATCH/$1.pem" 2>/dev/null || fail "openssl: no $1"
}

# The time that the release builds sign with: as cmake/Release.cmake finds it.
signing_time() {
  if [[ -n "${SOURCE_DATE_EPOCH:-}" ]]; then
    echo "$SOURCE_DATE_EPOCH"
  else
    git -C "$SOURCE_DIR" log -1 --format=%ct
  fi
}

case "${1:?which case}" in
signed)
  make_signer other
  when=$(LC_ALL=C date -u -d "@$(signing_time)" '+%b %e %H:%M:%S %Y GMT')
  for release in "$RELEASE_A" "$RELEASE_B"; do
    for name in preinstaller.exe hzl.exe; do
      program=$release/bin/$name
      [[ -f "$program" ]] || { fail "no $program"; continue; }
      report=$("$OSSLSIGNCODE" verify -CAfile "$cert" -in "$program" 2>&1)
      [[ $? -eq 0 && "$report" == *"Signature verification: ok"* ]] ||
        fail "$program does not verify against the test signer: $report"
      [[ "$report" == *"Signing time: $when"* ]] || fail "$program is not signed as of $when"
      [[ "$report" == *"Message digest algorithm  : SHA256"* ]] || fail "$program: no SHA-256 digest"
      [[ -x "$program" ]] || fail "$program lost its execute permission"
      if "$OSSLSIGNCODE" verify -CAfile "$SCRATCH/other.pem" -in "$program" >/dev/null 2>&1; then
        fail "$program verifies against a certificate that did not sign it"
      fi
    done
  done
  # The signed pre-installer reads as a sound one, and its rows bundled again onto its stub and
  # signed as the build signs give the build's bytes: the signature covers the bundle as made.
  program=$RELEASE_A/bin/preinstaller.exe
  "$HZL_HOST" test -q "$program" || fail "hzl test fails on the signed $program"
  "$HZL_HOST" extract -q -o "$SCRATCH/rows" "$program" || fail "hzl extract fails on the signed $program"
  "$HZL_HOST" bundle -q --stub "$RELEASE_A/lib/preinstaller/stub.exe" -o "$SCRATCH/again.exe" \
    "$SCRATCH/rows" || fail "hzl bundle of the extracted rows fails"
  "$OSSLSIGNCODE" sign -certs "$cert" -key "$key" -readpass "$pass" -h sha256 -time "$(signing_time)" \
    -in "$SCRATCH/again.exe" -out "$SCRATCH/again-signed.exe" >/dev/null 2>&1 || fail "could not sign"
  cmp "$SCRATCH/again-signed.exe" "$program" ||
    fail "extracted, bundled and signed again, $program does not come back"
  # The stub is never signed: hzl bundle refuses a signed one.
  stub=$RELEASE_A/lib/preinstaller/stub.exe
  [[ -f "$stub" ]] || fail "no $stub"
  if "$OSSLSIGNCODE" extract-signature -in "$stub" -out "$SCRATCH/stub.sig" >/dev/null 2>&1; then
    fail "$stub is signed"
  fi
  ;;

secrets)
  password=$(head -n 1 "$pass")
  [[ ${#password} -ge 16 ]] || fail "the test signer's password is too short to look for"
  # A line from the middle of the key: its encrypted body.
  key_line=$(sed -n 5p "$key")
  [[ ${#key_line} -ge 40 ]] || fail "no line of the key to look for"
  # The builds were given the password file: its name is in their cache.
  grep -qF "PREINSTALLER_SIGN_PASS_FILE:FILEPATH=$pass" "$RELEASE_A/CMakeCache.txt" ||
    fail "release-a was not configured with the test signer's password file"
  # Every file of the build folders but the Wine prefixes and the signer's own folder: caches,
  # build rules, logs (.ninja_log, the external projects' logs), the programs.
  build=$(dirname "$RELEASE_A")
  while IFS= read -r -d '' file; do
    grep -qaF -e "$password" -e "$key_line" "$file" && fail "$file holds the key or its password"
  done < <(find "$build" \( -path "$build/wineprefix*" -o -path "$SIGNING" \) -prune -o \
    -type f -size -64M -print0)
  ;;

stub_refused)
  stub=$RELEASE_A/lib/preinstaller/stub.exe
  "$OSSLSIGNCODE" sign -certs "$cert" -key "$key" -readpass "$pass" -h sha256 \
    -in "$stub" -out "$SCRATCH/stub.exe" >/dev/null 2>&1 || fail "could not sign $stub"
  "$HZL_HOST" bundle -q --stub "$SCRATCH/stub.exe" -o "$SCRATCH/Setup_Zandro.exe" "$BUNDLE_ROWS" \
    2>"$SCRATCH/stderr"
  status=$?
  ((status == 1)) || fail "hzl bundle with a signed stub: exit $status, not 1"
  [[ $(grep -c . "$SCRATCH/stderr") -eq 1 && "$(cat "$SCRATCH/stderr")" == *"is signed"* ]] ||
    fail "hzl bundle with a signed stub: not one line saying so: $(cat "$SCRATCH/stderr")"
  [[ ! -e "$SCRATCH/Setup_Zandro.exe" ]] || fail "hzl bundle wrote Setup_Zandro.exe from a signed stub"
  [[ -z "$(find "$SCRATCH" -name '*.tmp*' -o -name '.Setup_Zandro*')" ]] ||
    fail "hzl bundle left a temporary: $(ls -A "$SCRATCH")"
  ;;

configure)
  make_signer plain  # with an unencrypted key
  mkdir -p "$SCRATCH/folder"
  : >"$SCRATCH/empty.pass"
  given="-DPREINSTALLER_SIGN_CERT=$cert -DPREINSTALLER_SIGN_KEY=$key"
  # configure NAME EXPECTED [RUNNER...] -- OPTIONS...: a windows-release configure in a folder of
  # its own; EXPECTED is the one line it must stop with, or "ok".
  configure() {
    local name=$1 expected=$2 runner=()
    shift 2
    while [[ $1 != -- ]]; do runner+=("$1"); shift; done
    shift
    local folder=$SCRATCH/$name
    "${runner[@]}" cmake --preset windows-release -S "$SOURCE_DIR" -B "$folder" "$@" \
      >"$SCRATCH/$name.log" 2>&1
    local status=$?
    grep -qaF "$(head -n 1 "$pass")" "$SCRATCH/$name.log" && fail "$name: the password is in the log"
    if [[ $expected == ok ]]; then
      ((status == 0)) && grep -q -- "-- Signing: with $cert" "$SCRATCH/$name.log" ||
        fail "$name: configure did not take the options: $(cat "$SCRATCH/$name.log")"
      return
    fi
    local lines
    lines=$(grep -c '^   signing: ' "$SCRATCH/$name.log")
    ((status != 0)) && [[ $lines -eq 1 ]] && grep -qxF "   signing: $expected" "$SCRATCH/$name.log" ||
      fail "$name: expected the one line \"signing: $expected\": $(cat "$SCRATCH/$name.log")"
  }
  configure given ok -- $given -DPREINSTALLER_SIGN_PASS_FILE="$pass"
  configure no_key "needs both -DPREINSTALLER_SIGN_CERT=FILE and -DPREINSTALLER_SIGN_KEY=FILE" -- \
    -DPREINSTALLER_SIGN_CERT="$cert"
  configure pass_alone \
    "PREINSTALLER_SIGN_PASS_FILE needs -DPREINSTALLER_SIGN_CERT=FILE and -DPREINSTALLER_SIGN_KEY=FILE" \
    -- -DPREINSTALLER_SIGN_PASS_FILE="$pass"
  configure missing_cert "PREINSTALLER_SIGN_CERT: no file $SCRATCH/none.pem" -- \
    -DPREINSTALLER_SIGN_CERT="$SCRATCH/none.pem" -DPREINSTALLER_SIGN_KEY="$key" \
    -DPREINSTALLER_SIGN_PASS_FILE="$pass"
  configure key_folder "PREINSTALLER_SIGN_KEY: $SCRATCH/folder is a folder" -- \
    -DPREINSTALLER_SIGN_CERT="$cert" -DPREINSTALLER_SIGN_KEY="$SCRATCH/folder"
  configure missing_cafile "PREINSTALLER_SIGN_CAFILE: no file $SCRATCH/none.pem" -- \
    $given -DPREINSTALLER_SIGN_PASS_FILE="$pass" -DPREINSTALLER_SIGN_CAFILE="$SCRATCH/none.pem"
  configure missing_tsa_cafile "PREINSTALLER_SIGN_TSA_CAFILE: no file $SCRATCH/none.pem" -- \
    $given -DPREINSTALLER_SIGN_PASS_FILE="$pass" -DPREINSTALLER_SIGN_TSA_CAFILE="$SCRATCH/none.pem"
  configure empty_pass "PREINSTALLER_SIGN_PASS_FILE: $SCRATCH/empty.pass is empty" -- \
    $given -DPREINSTALLER_SIGN_PASS_FILE="$SCRATCH/empty.pass"
  configure no_pass "the key $key has a password: name a file holding it with -DPREINSTALLER_SIGN_PASS_FILE=FILE" \
    -- $given
  configure unsigned_build "only the Windows release builds sign (the windows-release and windows-bundle presets)" \
    -- -DPREINSTALLER_RELEASE=OFF -DCMAKE_BUILD_TYPE=Release $given -DPREINSTALLER_SIGN_PASS_FILE="$pass"

  # A password file that the user running the build cannot read: root reads every file, so as the
  # unprivileged user nobody where the test runs as root.
  if (($(id -u) == 0)); then
    runner=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$SCRATCH")
  else
    runner=(env)
  fi
  cp "$SCRATCH/plain-key.pem" "$SCRATCH/locked.pass"
  chmod 600 "$SCRATCH/locked.pass"
  chmod 755 "$SCRATCH"
  chmod 644 "$SCRATCH/plain.pem" "$SCRATCH/plain-key.pem"
  if (($(id -u) == 0)); then chown 65534:65534 "$SCRATCH"; chown root:root "$SCRATCH/locked.pass"; fi
  if "${runner[@]}" test -r "$SOURCE_DIR/CMakeLists.txt" && ! "${runner[@]}" test -r "$SCRATCH/locked.pass"; then
    configure unreadable_pass "PREINSTALLER_SIGN_PASS_FILE: cannot read $SCRATCH/locked.pass" \
      "${runner[@]}" -- -DPREINSTALLER_SIGN_CERT="$SCRATCH/plain.pem" \
      -DPREINSTALLER_SIGN_KEY="$SCRATCH/plain-key.pem" -DPREINSTALLER_SIGN_PASS_FILE="$SCRATCH/locked.pass"
  else
    echo "SKIP unreadable_pass: no user here who cannot read the file but can read the sources"
  fi

  # No osslsigncode on the machine: each one on PATH hidden behind an empty, non-executable file,
  # in a mount namespace of this test's own.
  : >"$SCRATCH/hidden"
  chmod 644 "$SCRATCH/hidden"
  mounts=""
  while IFS= read -r program; do
    mounts+="mount --bind '$SCRATCH/hidden' '$(readlink -f "$program")' && "
  done < <(which -a osslsigncode)
  if [[ -n "$mounts" ]] && unshare --mount true 2>/dev/null; then
    configure no_osslsigncode "osslsigncode not found (Debian: apt-get install osslsigncode)" \
      unshare --mount sh -c "${mounts}exec \"\$0\" \"\$@\"" -- $given -DPREINSTALLER_SIGN_PASS_FILE="$pass"
  else
    echo "SKIP no_osslsigncode: no mount namespace here to hide osslsigncode in"
  fi
  ;;

step)
  # The build's signing step on its own, as the build runs it, where it must fail: the program
  # stays as it was, unsigned, and no signed copy is left beside it.
  make_signer other
  printf 'not the password\n' >"$SCRATCH/wrong.pass"
  step() {
    local name=$1 program=$SCRATCH/$1.exe
    shift
    cp "$UNSIGNED" "$program"
    cmake -DPROGRAM="$program" -DOSSLSIGNCODE="$OSSLSIGNCODE" -DCERT="$cert" -DKEY="$key" \
      -DTIME="$(signing_time)" -DTIMESTAMP_URL= "$@" -P "$SOURCE_DIR/cmake/Signing.cmake" \
      >"$SCRATCH/$name.log" 2>&1
  }
  step good -DPASS_FILE="$pass" -DCAFILE="$cert" || fail "good: the step failed: $(cat "$SCRATCH/good.log")"
  "$OSSLSIGNCODE" verify -CAfile "$cert" -in "$SCRATCH/good.exe" >/dev/null 2>&1 ||
    fail "good: the step's program does not verify"
  for fault in wrong_password wrong_cafile; do
    case $fault in
    wrong_password) step $fault -DPASS_FILE="$SCRATCH/wrong.pass" -DCAFILE="$cert" ;;
    wrong_cafile) step $fault -DPASS_FILE="$pass" -DCAFILE="$SCRATCH/other.pem" ;;
    esac
    status=$?
    ((status != 0)) || fail "$fault: the step succeeded"
    cmp -s "$UNSIGNED" "$SCRATCH/$fault.exe" || fail "$fault: the program was changed"
    [[ ! -e "$SCRATCH/$fault.exe.signed" ]] || fail "$fault: a signed copy was left"
    grep -qaF "$(head -n 1 "$pass")" "$SCRATCH/$fault.log" && fail "$fault: the password is in the log"
  done
  grep -q "wrong_cafile.exe does not verify against" "$SCRATCH/wrong_cafile.log" ||
    fail "wrong_cafile: not told why: $(cat "$SCRATCH/wrong_cafile.log")"

  # With a time stamp from a server: a time-stamp authority of the test's own on loopback, which
  # answers each request with openssl ts. The stamp must verify against the roots named for it.
  make_signer tsa "critical,timeStamping"
  python=/usr/bin/python3
  [[ -x $python ]] || python=python3
  "$python" "$SOURCE_DIR/tests/windows/signing_tsa.py" "$SCRATCH" "$SCRATCH/tsa.pem" \
    "$SCRATCH/tsa-key.pem" "$SCRATCH/tsa.port" &
  authority=$!
  trap 'kill $authority 2>/dev/null' EXIT
  # Its port, once it listens (the file appears whole, by a rename), or its end: however long.
  until [[ -s "$SCRATCH/tsa.port" ]] || ! kill -0 "$authority" 2>/dev/null; do sleep 0.1; done
  url=http://127.0.0.1:$(cat "$SCRATCH/tsa.port" 2>/dev/null)
  step stamped -DPASS_FILE="$pass" -DCAFILE="$cert" -DTIMESTAMP_URL="$url" \
    -DTSA_CAFILE="$SCRATCH/tsa.pem" || fail "stamped: the step failed: $(cat "$SCRATCH/stamped.log")"
  report=$("$OSSLSIGNCODE" verify -CAfile "$cert" -TSA-CAfile "$SCRATCH/tsa.pem" \
    -in "$SCRATCH/stamped.exe" 2>&1)
  [[ "$report" == *"Timestamp Server Signature verification: ok"* ]] ||
    fail "stamped: the program carries no time stamp that verifies: $report"
  step stamped_untrusted -DPASS_FILE="$pass" -DCAFILE="$cert" -DTIMESTAMP_URL="$url" \
    -DTSA_CAFILE="$SCRATCH/other.pem" && fail "stamped_untrusted: the step succeeded"
  cmp -s "$UNSIGNED" "$SCRATCH/stamped_untrusted.exe" || fail "stamped_untrusted: the program was changed"
  grep -q "the time stamp of stamped_untrusted.exe does not verify" "$SCRATCH/stamped_untrusted.log" ||
    fail "stamped_untrusted: not told why: $(cat "$SCRATCH/stamped_untrusted.log")"
  ;;

hzl_exe)
  # hzl.exe under Wine reads the signed pre-installer as the host's hzl does.
  cp "$RELEASE_A/bin/preinstaller.exe" "$SCRATCH/Setup_Zandro.exe"
  windows() { local path=$1; echo "Z:${path//\//\\}"; }
  installer=$(windows "$SCRATCH/Setup_Zandro.exe")
  "$WINE_RUN" "$HZL_EXE" test -q "$installer" || fail "hzl.exe test fails on the signed pre-installer"
  diff <("$WINE_RUN" "$HZL_EXE" list "$installer" | tr -d '\r') <("$HZL_HOST" list "$SCRATCH/Setup_Zandro.exe") ||
    fail "hzl.exe lists the signed pre-installer otherwise than hzl"
  "$WINE_RUN" "$HZL_EXE" extract -q "$installer" || fail "hzl.exe extract fails on the signed pre-installer"
  "$HZL_HOST" extract -q -o "$SCRATCH/host.bundle" "$SCRATCH/Setup_Zandro.exe" || fail "hzl extract fails"
  diff -r "$SCRATCH/Setup_Zandro.bundle" "$SCRATCH/host.bundle" ||
    fail "hzl.exe extracts other rows than hzl"
  [[ $(ls "$SCRATCH/Setup_Zandro.bundle" | wc -l) -eq 10 ]] || fail "hzl.exe did not extract ten rows"
  ;;

timestamp)
  usage=$("$OSSLSIGNCODE" sign --help 2>&1)  # which exits 255
  if [[ "$usage" != *"-TSA-certs"* ]]; then
    echo "osslsigncode has no time-stamp authority of its own (2.7 and later have): skipped"
    exit 77
  fi
  make_signer tsa "critical,timeStamping"
  # The authority's time must lie within its certificate's validity, which began just now.
  now=$(date +%s)
  "$OSSLSIGNCODE" sign -certs "$cert" -key "$key" -readpass "$pass" -h sha256 -time "$now" \
    -TSA-certs "$SCRATCH/tsa.pem" -TSA-key "$SCRATCH/tsa-key.pem" -TSA-time "$now" \
    -in "$UNSIGNED" -out "$SCRATCH/Setup_Zandro.exe" >/dev/null 2>&1 || fail "could not sign with a time stamp"
  report=$("$OSSLSIGNCODE" verify -CAfile "$cert" -TSA-CAfile "$SCRATCH/tsa.pem" \
    -in "$SCRATCH/Setup_Zandro.exe" 2>&1)
  [[ "$report" == *"Timestamp Server Signature verification: ok"* &&
    "$report" == *"Signature verification: ok"* ]] || fail "the time-stamped program does not verify: $report"
  report=$("$OSSLSIGNCODE" verify -CAfile "$cert" -TSA-CAfile "$cert" -in "$SCRATCH/Setup_Zandro.exe" 2>&1)
  [[ "$report" != *"Timestamp Server Signature verification: ok"* ]] ||
    fail "the time stamp verifies against a certificate that did not make it"
  # The time stamp added to a program signed without one.
  "$OSSLSIGNCODE" sign -certs "$cert" -key "$key" -readpass "$pass" -h sha256 \
    -in "$UNSIGNED" -out "$SCRATCH/signed.exe" >/dev/null 2>&1 || fail "could not sign"
  "$OSSLSIGNCODE" add -TSA-certs "$SCRATCH/tsa.pem" -TSA-key "$SCRATCH/tsa-key.pem" -TSA-time "$now" \
    -in "$SCRATCH/signed.exe" -out "$SCRATCH/stamped.exe" >/dev/null 2>&1 || fail "could not add a time stamp"
  report=$("$OSSLSIGNCODE" verify -CAfile "$cert" -TSA-CAfile "$SCRATCH/tsa.pem" -in "$SCRATCH/stamped.exe" 2>&1)
  [[ "$report" == *"Timestamp Server Signature verification: ok"* &&
    "$report" == *"Signature verification: ok"* ]] || fail "the time stamp added later does not verify: $report"
  ;;

*)
  echo "unknown case $1" >&2
  exit 2
  ;;
esac

if ((failures > 0)); then
  echo "$1: $failures failure(s)" >&2
  exit 1
fi
echo "$1: passed"
