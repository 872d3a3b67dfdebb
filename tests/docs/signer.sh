#!/usr/bin/env bash
# The files the signing examples name, made in the current folder: a throwaway self-signed
# code-signing certificate (signer.pem, also the trusted ca.pem) and its key, encrypted with the
# password in signer.pass.
set -euo pipefail
umask 077
printf 'throwaway password\n' >signer.pass
openssl req -x509 -newkey rsa:2048 -days 3650 -subj "/CN=Example Signer" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -passout file:signer.pass -keyout signer-key.pem -out signer.pem 2>/dev/null
cp signer.pem ca.pem
