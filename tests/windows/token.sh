#!/usr/bin/env bash
# A throwaway signer in a SoftHSM token of its own, made in FOLDER:
#   token.sh FOLDER MODULE OPENSSL PKCS11_TOOL SOFTHSM2_UTIL
# FOLDER/softhsm2.conf (to be given as SOFTHSM2_CONF) keeps the token in FOLDER/tokens, labelled
# "preinstaller-test"; inside it an RSA key pair and a certificate for it, both with the label
# "signer" and the id 01. FOLDER/signer.pem is that certificate, issued by a throwaway CA
# (FOLDER/ca.pem, its key thrown away), and FOLDER/signer.pass the token's PIN: the only file that
# holds it. Only this setup gives the PIN on a command line (softhsm2-util and pkcs11-tool take it
# no other way); what it runs is not logged.
set -euo pipefail
folder=$1 module=$2 openssl=$3 pkcs11_tool=$4 softhsm2_util=$5
rm -rf "$folder"
mkdir -p "$folder/tokens"
chmod 700 "$folder"
cd "$folder"
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$folder" \
  >softhsm2.conf
export SOFTHSM2_CONF=$folder/softhsm2.conf
umask 077
pin=$("$openssl" rand -hex 12)
printf '%s\n' "$pin" >signer.pass
"$softhsm2_util" --init-token --free --label preinstaller-test --so-pin "$("$openssl" rand -hex 12)" \
  --pin "$pin" >/dev/null
tool() { "$pkcs11_tool" --module "$module" --token-label preinstaller-test "$@" >/dev/null 2>&1; }
tool --login --pin "$pin" --keypairgen --key-type rsa:2048 --id 01 --label signer
tool --read-object --type pubkey --id 01 -o signer-pub.der
"$openssl" pkey -pubin -inform DER -in signer-pub.der -out signer-pub.pem
"$openssl" req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Preinstaller throwaway test CA" \
  -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign" \
  -keyout ca-key.pem -out ca.pem 2>/dev/null
printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
"$openssl" x509 -new -force_pubkey signer-pub.pem -subj "/CN=Preinstaller throwaway token signer" \
  -CA ca.pem -CAkey ca-key.pem -set_serial 2 -days 3650 -extfile signer.ext -out signer.pem
rm -f ca-key.pem
"$openssl" x509 -in signer.pem -outform DER -out signer.der
tool --login --pin "$pin" --write-object signer.der --type cert --id 01 --label signer
