#!/usr/bin/env bash
# Signing of the Windows programs as they ship, on the host and without Wine:
#   signing.sh signed        the programs of both release builds, signed through the test token,
#                            carry a signature that osslsigncode verifies against the test CA (and
#                            not against another certificate), dated the commit; the stub carries
#                            none; hzl test passes the signed pre-installer, and its extracted rows,
#                            bundled and signed again, give its bytes
#   signing.sh secrets       the token's PIN is in no file of the builds and no log
#   signing.sh stub_refused  hzl bundle refuses a signed stub with one line and writes nothing
#   signing.sh configure     each fault of the signing options with a key file stops configure
#                            with its one line
#   signing.sh token         the same for a key in a token (a module that is no module, no such
#                            token, no PIN file, a PIN in the URI), and the build's signing step
#                            through the token: its certificate from a file or from the token, the
#                            same bytes each time; a wrong PIN and a missing key each stop it with
#                            one line
#   signing.sh step          the build's signing step with a key file leaves the program unsigned
#                            and as it was when signing or verifying fails; with a time-stamp server
#                            (one of its own on loopback, signing_tsa.py) the stamp must verify too
#   signing.sh command       PREINSTALLER_SIGN_COMMAND: configure's checks of it, and the step
#                            with a script that signs through the token; a command that fails,
#                            writes nothing, an unsigned or a wrongly signed file each stop it
#                            with one line
#   signing.sh command_build the release build signed by such a script gives release-a's bytes
#   signing.sh hzl_exe       hzl.exe under Wine tests, lists and extracts the signed pre-installer
#                            as the host's hzl does
#   signing.sh timestamp     a signature time-stamped by osslsigncode's own time-stamp authority
#                            (osslsigncode 2.7 and later; skipped before) verifies with it
# with RELEASE_A, RELEASE_B (the two signed release builds), RELEASE_COMMAND (the one signed by a
# command), SIGNING (the test token's folder, tests/windows/token.sh: signer.pem, ca.pem,
# signer.pass), SOFTHSM2_CONF, MODULE (SoftHSM's PKCS#11 module), KEY_URI (the key in the token), OPENSSL, OSSLSIGNCODE, HZL_HOST, BUNDLE_ROWS,
# UNSIGNED (an unsigned preinstaller.exe), WINE_RUN, HZL_EXE (this build's hzl.exe), SOURCE_DIR and
# SCRATCH set. Exit 0: passed; 77: skipped.
set -uo pipefail

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cert=$SIGNING/signer.pem
ca=$SIGNING/ca.pem
pin_file=$SIGNING/signer.pass
pin=$(head -n 1 "$pin_file")
export SOFTHSM2_CONF
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"

# osslsigncode sign through the test token: token_sign OPTIONS...
token_sign() {
  "$OSSLSIGNCODE" sign -pkcs11module "$MODULE" -key "$KEY_URI" -certs "$cert" -readpass "$pin_file" \
    -h sha256 "$@"
}

# A self-signed signer with a key file, encrypted with the password in $SCRATCH/file.pass:
# $SCRATCH/file.pem and file-key.pem.
make_file_signer() {
  "$OPENSSL" rand -hex 12 >"$SCRATCH/file.pass"
  "$OPENSSL" req -x509 -newkey rsa:2048 -days 3650 -subj "/CN=Preinstaller throwaway file signer" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -passout file:"$SCRATCH/file.pass" -keyout "$SCRATCH/file-key.pem" -out "$SCRATCH/file.pem" \
    2>/dev/null || fail "openssl: no file signer"
}

# one_line NAME STATUS EXPECTED LOG: the run NAME failed with the one line EXPECTED, the PINs and
# passwords in no line of LOG.
one_line() {
  local name=$1 status=$2 expected=$3 log=$4
  ((status != 0)) && [[ $(grep -c '^   signing: ' "$log") -eq 1 ]] && grep -qxF "   signing: $expected" "$log" ||
    fail "$name: expected the one line \"signing: $expected\": $(cat "$log")"
  no_secret "$name" "$log"
}
no_secret() {
  grep -qaF "$pin" "$2" && fail "$1: the PIN is in its log"
  [[ -f "$SCRATCH/file.pass" ]] && grep -qaF "$(cat "$SCRATCH/file.pass")" "$2" && fail "$1: the password is in its log"
  return 0
}

# The build's signing step on its own, as the build runs it: step NAME OPTIONS..., on a copy of
# UNSIGNED, $SCRATCH/NAME.exe, logging to $SCRATCH/NAME.log.
step() {
  local name=$1 program=$SCRATCH/$1.exe
  shift
  cp "$UNSIGNED" "$program"
  cmake -DPROGRAM="$program" -DOSSLSIGNCODE="$OSSLSIGNCODE" -DTIME="$(signing_time)" -DTIMESTAMP_URL= \
    "$@" -P "$SOURCE_DIR/cmake/Signing.cmake" >"$SCRATCH/$name.log" 2>&1
}
# step_fails NAME EXPECTED OPTIONS...: the step stops with the one line EXPECTED, the program as it
# was, unsigned, and no signed copy beside it.
step_fails() {
  local name=$1 expected=$2
  shift 2
  step "$name" "$@"
  one_line "$name" $? "$name.exe: $expected" "$SCRATCH/$name.log"
  cmp -s "$UNSIGNED" "$SCRATCH/$name.exe" || fail "$name: the program was changed"
  [[ ! -e "$SCRATCH/$name.exe.signed" ]] || fail "$name: a signed copy was left"
}

# configure NAME EXPECTED [RUNNER...] -- OPTIONS...: a windows-release configure in a folder of its
# own; EXPECTED is the one line it must stop with, or "ok: STATUS", the status line it must show.
configure() {
  local name=$1 expected=$2 runner=()
  shift 2
  while [[ $1 != -- ]]; do runner+=("$1"); shift; done
  shift
  local folder=$SCRATCH/$name
  "${runner[@]}" cmake --preset windows-release -S "$SOURCE_DIR" -B "$folder" "$@" \
    >"$SCRATCH/$name.log" 2>&1
  local status=$?
  if [[ $expected == ok:* ]]; then
    no_secret "$name" "$SCRATCH/$name.log"
    ((status == 0)) && grep -qF -- "-- Signing: ${expected#ok: }" "$SCRATCH/$name.log" ||
      fail "$name: configure did not take the options: $(cat "$SCRATCH/$name.log")"
    return
  fi
  one_line "$name" $status "$expected" "$SCRATCH/$name.log"
}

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
      report=$("$OSSLSIGNCODE" verify -CAfile "$ca" -in "$program" 2>&1)
      [[ $? -eq 0 && "$report" == *"Signature verification: ok"* ]] ||
        fail "$program does not verify against the test CA: $report"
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
  token_sign -time "$(signing_time)" -in "$SCRATCH/again.exe" -out "$SCRATCH/again-signed.exe" \
    >/dev/null 2>&1 || fail "could not sign through the token"
  cmp "$SCRATCH/again-signed.exe" "$program" ||
    fail "extracted, bundled and signed again, $program does not come back"
  # SHA256SUMS holds the signed bytes: the build's layout is the install prefix's.
  for release in "$RELEASE_A" "$RELEASE_B"; do
    grep -qE '^[0-9a-f]{64}  bin/hzl\.exe$' "$release/SHA256SUMS" || fail "$release/SHA256SUMS does not name bin/hzl.exe"
    (cd "$release" && sha256sum --strict -c SHA256SUMS >/dev/null) || fail "$release/SHA256SUMS: sha256sum -c fails"
  done
  # The stub is never signed: hzl bundle refuses a signed one.
  stub=$RELEASE_A/lib/preinstaller/stub.exe
  [[ -f "$stub" ]] || fail "no $stub"
  if "$OSSLSIGNCODE" extract-signature -in "$stub" -out "$SCRATCH/stub.sig" >/dev/null 2>&1; then
    fail "$stub is signed"
  fi
  ;;

secrets)
  [[ ${#pin} -ge 16 ]] || fail "the test token's PIN is too short to look for"
  # The builds were given the PIN's file: its name is in their cache.
  grep -qF "PREINSTALLER_SIGN_PASS_FILE:FILEPATH=$pin_file" "$RELEASE_A/CMakeCache.txt" ||
    fail "release-a was not configured with the test token's PIN file"
  grep -qF "PREINSTALLER_SIGN_PKCS11_MODULE:FILEPATH=$MODULE" "$RELEASE_A/CMakeCache.txt" ||
    fail "release-a was not configured to sign through the token"
  # Every file of the build folders but the Wine prefixes and the token's own folder: caches,
  # build rules, logs (.ninja_log, the external projects' logs, ctest's), the programs.
  build=$(dirname "$RELEASE_A")
  while IFS= read -r -d '' file; do
    grep -qaF -e "$pin" "$file" && fail "$file holds the PIN"
  done < <(find "$build" \( -path "$build/wineprefix*" -o -path "$SIGNING" \) -prune -o \
    -type f -size -64M -print0)
  ;;

stub_refused)
  stub=$RELEASE_A/lib/preinstaller/stub.exe
  token_sign -in "$stub" -out "$SCRATCH/stub.exe" >/dev/null 2>&1 || fail "could not sign $stub"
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
  make_file_signer
  cert=$SCRATCH/file.pem key=$SCRATCH/file-key.pem pass=$SCRATCH/file.pass
  given="-DPREINSTALLER_SIGN_CERT=$cert -DPREINSTALLER_SIGN_KEY=$key"
  configure given "ok: with $cert" -- $given -DPREINSTALLER_SIGN_PASS_FILE="$pass"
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
  # The build's signing step with a key file, where it must fail: the program stays as it was,
  # unsigned, and no signed copy is left beside it.
  make_file_signer
  cert=$SCRATCH/file.pem key=$SCRATCH/file-key.pem pass=$SCRATCH/file.pass
  make_signer other
  printf 'not the password\n' >"$SCRATCH/wrong.pass"
  file_key=(-DCERT="$cert" -DKEY="$key")
  step good "${file_key[@]}" -DPASS_FILE="$pass" -DCAFILE="$cert" ||
    fail "good: the step failed: $(cat "$SCRATCH/good.log")"
  "$OSSLSIGNCODE" verify -CAfile "$cert" -in "$SCRATCH/good.exe" >/dev/null 2>&1 ||
    fail "good: the step's program does not verify"
  step_fails wrong_password "the password in $SCRATCH/wrong.pass does not open the key $key" \
    "${file_key[@]}" -DPASS_FILE="$SCRATCH/wrong.pass" -DCAFILE="$cert"
  step_fails wrong_cafile "its signature does not verify against $SCRATCH/other.pem" \
    "${file_key[@]}" -DPASS_FILE="$pass" -DCAFILE="$SCRATCH/other.pem"

  # With a time stamp from a server: a time-stamp authority of the test's own on loopback, which
  # answers each request with openssl ts. The stamp must verify against the roots named for it.
  make_signer tsa "critical,timeStamping"
  python=/usr/bin/python3
  [[ -x $python ]] || python=python3
  exec {tsa_out}< <(exec "$python" "$SOURCE_DIR/tests/windows/signing_tsa.py" "$SCRATCH" \
    "$SCRATCH/tsa.pem" "$SCRATCH/tsa-key.pem")
  authority=$!
  trap 'kill $authority 2>/dev/null' EXIT
  # Its port, the line it writes once it listens, or the end of its output if it fails first.
  port=""
  read -r port <&"$tsa_out" || true
  exec {tsa_out}<&-
  url=http://127.0.0.1:$port
  step stamped "${file_key[@]}" -DPASS_FILE="$pass" -DCAFILE="$cert" -DTIMESTAMP_URL="$url" \
    -DTSA_CAFILE="$SCRATCH/tsa.pem" || fail "stamped: the step failed: $(cat "$SCRATCH/stamped.log")"
  report=$("$OSSLSIGNCODE" verify -CAfile "$cert" -TSA-CAfile "$SCRATCH/tsa.pem" \
    -in "$SCRATCH/stamped.exe" 2>&1)
  [[ "$report" == *"Timestamp Server Signature verification: ok"* ]] ||
    fail "stamped: the program carries no time stamp that verifies: $report"
  step_fails stamped_untrusted "its time stamp does not verify against $SCRATCH/other.pem" \
    "${file_key[@]}" -DPASS_FILE="$pass" -DCAFILE="$cert" -DTIMESTAMP_URL="$url" \
    -DTSA_CAFILE="$SCRATCH/other.pem"
  ;;

token)
  # Configure with a key in a token: the module loads and the token is there, asked without a PIN.
  uri=$KEY_URI
  cert_uri=${KEY_URI/type=private/type=cert}
  in_token=(-DPREINSTALLER_SIGN_PKCS11_MODULE="$MODULE" -DPREINSTALLER_SIGN_KEY="$uri"
    -DPREINSTALLER_SIGN_CERT="$cert" -DPREINSTALLER_SIGN_CAFILE="$ca")
  configure token_given "ok: through the token preinstaller-test of $MODULE" -- \
    "${in_token[@]}" -DPREINSTALLER_SIGN_PASS_FILE="$pin_file"
  configure cert_in_token "ok: through the token preinstaller-test of $MODULE" -- \
    "${in_token[@]}" -DPREINSTALLER_SIGN_CERT="$cert_uri" -DPREINSTALLER_SIGN_PASS_FILE="$pin_file"
  configure no_module_file "PREINSTALLER_SIGN_PKCS11_MODULE: no file $SCRATCH/none.so" -- \
    "${in_token[@]}" -DPREINSTALLER_SIGN_PKCS11_MODULE="$SCRATCH/none.so" -DPREINSTALLER_SIGN_PASS_FILE="$pin_file"
  configure not_a_module "PREINSTALLER_SIGN_PKCS11_MODULE: $ca does not load as a PKCS#11 module" -- \
    "${in_token[@]}" -DPREINSTALLER_SIGN_PKCS11_MODULE="$ca" -DPREINSTALLER_SIGN_PASS_FILE="$pin_file"
  configure no_token "no token in $MODULE matches ${uri/preinstaller-test/absent}" -- \
    "${in_token[@]}" -DPREINSTALLER_SIGN_KEY="${uri/preinstaller-test/absent}" -DPREINSTALLER_SIGN_PASS_FILE="$pin_file"
  # A module that loads but cannot start: SoftHSM without its configuration.
  SOFTHSM2_CONF=$SCRATCH/none.conf configure unplugged \
    "PREINSTALLER_SIGN_PKCS11_MODULE: $MODULE loads but does not start (CKR_GENERAL_ERROR)" -- \
    "${in_token[@]}" -DPREINSTALLER_SIGN_PASS_FILE="$pin_file"
  configure no_pin "the token preinstaller-test needs its PIN: name a file holding it with -DPREINSTALLER_SIGN_PASS_FILE=FILE" -- \
    "${in_token[@]}"
  configure pin_in_uri "PREINSTALLER_SIGN_KEY: the URI holds the PIN: put it in a file named by -DPREINSTALLER_SIGN_PASS_FILE=FILE" -- \
    "${in_token[@]}" -DPREINSTALLER_SIGN_KEY="$uri;pin-value=1234"
  configure uri_without_module "a pkcs11: URI needs the token's module: -DPREINSTALLER_SIGN_PKCS11_MODULE=FILE" -- \
    -DPREINSTALLER_SIGN_KEY="$uri" -DPREINSTALLER_SIGN_CERT="$cert" -DPREINSTALLER_SIGN_PASS_FILE="$pin_file"
  configure module_without_uri \
    "PREINSTALLER_SIGN_PKCS11_MODULE needs PREINSTALLER_SIGN_KEY as a pkcs11: URI of the key in the token" -- \
    "${in_token[@]}" -DPREINSTALLER_SIGN_KEY="$ca" -DPREINSTALLER_SIGN_PASS_FILE="$pin_file"
  configure cert_uri_no_cafile \
    "with a certificate in the token, name the certificates its verify trusts: -DPREINSTALLER_SIGN_CAFILE=FILE" -- \
    "${in_token[@]}" -DPREINSTALLER_SIGN_CAFILE= -DPREINSTALLER_SIGN_CERT="$cert_uri" -DPREINSTALLER_SIGN_PASS_FILE="$pin_file"

  # The signing step through the token: the same bytes as osslsigncode gives, its certificate
  # from a file or the token.
  through=(-DMODULE="$MODULE" -DKEY="$uri" -DCAFILE="$ca")
  step token_good "${through[@]}" -DCERT="$cert" -DPASS_FILE="$pin_file" ||
    fail "token_good: the step failed: $(cat "$SCRATCH/token_good.log")"
  no_secret token_good "$SCRATCH/token_good.log"
  token_sign -time "$(signing_time)" -in "$UNSIGNED" -out "$SCRATCH/direct.exe" >/dev/null 2>&1 ||
    fail "could not sign through the token"
  cmp "$SCRATCH/token_good.exe" "$SCRATCH/direct.exe" || fail "token_good: not the bytes that osslsigncode signs"
  step cert_uri "${through[@]}" -DCERT="$cert_uri" -DPASS_FILE="$pin_file" ||
    fail "cert_uri: the step failed: $(cat "$SCRATCH/cert_uri.log")"
  cmp "$SCRATCH/cert_uri.exe" "$SCRATCH/direct.exe" || fail "cert_uri: not the bytes of the certificate's file"
  # Not the PIN with a character more: the secrets case, maybe running beside, looks for the PIN.
  printf 'not-the-pin-4711\n' >"$SCRATCH/wrong.pin"
  step_fails wrong_pin "the token refused the PIN in $SCRATCH/wrong.pin" \
    "${through[@]}" -DCERT="$cert" -DPASS_FILE="$SCRATCH/wrong.pin"
  grep -qaF "not-the-pin-4711" "$SCRATCH/wrong_pin.log" && fail "wrong_pin: the wrong PIN is in its log"
  step_fails missing_key "no private key ${uri/object=signer/object=absent} in the token" \
    -DMODULE="$MODULE" -DKEY="${uri/object=signer/object=absent}" -DCAFILE="$ca" -DCERT="$cert" \
    -DPASS_FILE="$pin_file"
  step_fails not_a_module "cannot load the PKCS#11 module $ca" \
    -DMODULE="$ca" -DKEY="$uri" -DCAFILE="$ca" -DCERT="$cert" -DPASS_FILE="$pin_file"
  ;;

command)
  # PREINSTALLER_SIGN_COMMAND at configure.
  printf '#!/bin/sh\nexec "%s" sign -pkcs11module "%s" -key "%s" -certs "%s" -readpass "%s" -h sha256 -time %s -in "$1" -out "$2"\n' \
    "$OSSLSIGNCODE" "$MODULE" "$KEY_URI" "$cert" "$pin_file" "$(signing_time)" >"$SCRATCH/token-sign"
  chmod +x "$SCRATCH/token-sign"
  configure command_given "ok: with the command $SCRATCH/token-sign" -- \
    -DPREINSTALLER_SIGN_COMMAND="$SCRATCH/token-sign {in} {out}" -DPREINSTALLER_SIGN_CAFILE="$ca"
  configure command_no_out "PREINSTALLER_SIGN_COMMAND needs {in} and {out}, the file to sign and the file to write" -- \
    -DPREINSTALLER_SIGN_COMMAND="$SCRATCH/token-sign {in}"
  configure command_no_program "PREINSTALLER_SIGN_COMMAND: no program $SCRATCH/none-sign" -- \
    -DPREINSTALLER_SIGN_COMMAND="$SCRATCH/none-sign {in} {out}"
  configure command_and_key "PREINSTALLER_SIGN_COMMAND signs alone: drop PREINSTALLER_SIGN_KEY" -- \
    -DPREINSTALLER_SIGN_COMMAND="$SCRATCH/token-sign {in} {out}" -DPREINSTALLER_SIGN_KEY="$KEY_URI"

  # The step with the command: the bytes that osslsigncode signs through the token itself.
  step command_good -DSIGN_COMMAND="$SCRATCH/token-sign {in} {out}" -DCAFILE="$ca" ||
    fail "command_good: the step failed: $(cat "$SCRATCH/command_good.log")"
  token_sign -time "$(signing_time)" -in "$UNSIGNED" -out "$SCRATCH/direct.exe" >/dev/null 2>&1 ||
    fail "could not sign through the token"
  cmp "$SCRATCH/command_good.exe" "$SCRATCH/direct.exe" || fail "command_good: not the bytes that osslsigncode signs"
  [[ -x "$SCRATCH/command_good.exe" ]] || fail "command_good: the program lost its execute permission"
  # Signers that fail, each a script as a site's own would be.
  printf '#!/bin/sh\necho "the service refused" >&2\nexit 3\n' >"$SCRATCH/refusing-sign"
  make_signer other
  printf '#!/bin/sh\nexec "%s" sign -certs "%s" -key "%s" -h sha256 -in "$1" -out "$2"\n' \
    "$OSSLSIGNCODE" "$SCRATCH/other.pem" "$SCRATCH/other-key.pem" >"$SCRATCH/other-sign"
  step_fails command_fails "the signing command failed (3): the service refused" \
    -DSIGN_COMMAND="sh $SCRATCH/refusing-sign {in} {out}" -DCAFILE="$ca"
  step_fails command_writes_nothing "the signing command wrote nothing to {out}" \
    -DSIGN_COMMAND="true {in} {out}" -DCAFILE="$ca"
  step_fails command_unsigned "it came back unsigned" -DSIGN_COMMAND="cp {in} {out}" -DCAFILE="$ca"
  step_fails command_wrong_signer "its signature does not verify against $ca" \
    -DSIGN_COMMAND="sh $SCRATCH/other-sign {in} {out}" -DCAFILE="$ca"
  ;;

command_build)
  # The release build signed by PREINSTALLER_SIGN_COMMAND, a script that signs through the token:
  # its pre-installer verifies and is release-a's, signed through the token by osslsigncode itself.
  program=$RELEASE_COMMAND/bin/preinstaller.exe
  grep -qF "PREINSTALLER_SIGN_COMMAND:STRING=sh $SIGNING/token-sign {in} {out}" "$RELEASE_COMMAND/CMakeCache.txt" ||
    fail "release-command was not configured with the signing command"
  report=$("$OSSLSIGNCODE" verify -CAfile "$ca" -in "$program" 2>&1)
  [[ $? -eq 0 && "$report" == *"Signature verification: ok"* ]] || fail "$program does not verify: $report"
  cmp "$program" "$RELEASE_A/bin/preinstaller.exe" || fail "$program is not release-a's pre-installer"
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
  token_sign -time "$now" -TSA-certs "$SCRATCH/tsa.pem" -TSA-key "$SCRATCH/tsa-key.pem" -TSA-time "$now" \
    -in "$UNSIGNED" -out "$SCRATCH/Setup_Zandro.exe" >/dev/null 2>&1 || fail "could not sign with a time stamp"
  report=$("$OSSLSIGNCODE" verify -CAfile "$ca" -TSA-CAfile "$SCRATCH/tsa.pem" \
    -in "$SCRATCH/Setup_Zandro.exe" 2>&1)
  [[ "$report" == *"Timestamp Server Signature verification: ok"* &&
    "$report" == *"Signature verification: ok"* ]] || fail "the time-stamped program does not verify: $report"
  report=$("$OSSLSIGNCODE" verify -CAfile "$ca" -TSA-CAfile "$cert" -in "$SCRATCH/Setup_Zandro.exe" 2>&1)
  [[ "$report" != *"Timestamp Server Signature verification: ok"* ]] ||
    fail "the time stamp verifies against a certificate that did not make it"
  # The time stamp added to a program signed without one.
  token_sign -in "$UNSIGNED" -out "$SCRATCH/signed.exe" >/dev/null 2>&1 || fail "could not sign"
  "$OSSLSIGNCODE" add -TSA-certs "$SCRATCH/tsa.pem" -TSA-key "$SCRATCH/tsa-key.pem" -TSA-time "$now" \
    -in "$SCRATCH/signed.exe" -out "$SCRATCH/stamped.exe" >/dev/null 2>&1 || fail "could not add a time stamp"
  report=$("$OSSLSIGNCODE" verify -CAfile "$ca" -TSA-CAfile "$SCRATCH/tsa.pem" -in "$SCRATCH/stamped.exe" 2>&1)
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
