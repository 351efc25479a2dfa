#!/usr/bin/env bash
# Signs a release cabinet for the Updater: writes <cabinet>.sig, the detached Ed25519
# signature (64 bytes) of the whole file, to be published beside the cabinet.
#   scripts/sign-update.sh <private-key.pem> <cabinet>
# With --public-key <private-key.pem> it prints the base64 public key instead, the
# value of the machine setting "UpdatePublicKey".
# A key pair: openssl genpkey -algorithm ed25519 -out release-key.pem
set -euo pipefail

if [ "${1:-}" = "--public-key" ] && [ $# -eq 2 ]; then
  openssl pkey -in "$2" -pubout -outform DER | tail -c 32 | base64
  exit 0
fi
if [ $# -ne 2 ]; then
  echo "usage: $0 <private-key.pem> <cabinet> | --public-key <private-key.pem>" >&2
  exit 2
fi
openssl pkeyutl -sign -inkey "$1" -rawin -in "$2" -out "$2.sig"
