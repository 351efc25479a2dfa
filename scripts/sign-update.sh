#!/usr/bin/env bash
# Signs a release cabinet for the Updater: writes <cabinet>.sig, the detached Ed25519
# signature (64 bytes) of the whole file, to be published beside the cabinet.
#   scripts/sign-update.sh <private-key.pem> <cabinet>
# With --public-key <private-key.pem> it prints the base64 public key instead, the
# value of the machine setting "UpdatePublicKey".
# A key pair: openssl genpkey -algorithm ed25519 -out release-key.pem
# Any other kind of key is refused, and every signature written is checked against
# the key's public half before the script succeeds.
set -euo pipefail

# The DER form of an Ed25519 public key: this 12-byte prefix, then the 32-byte key.
readonly ED25519_PREFIX=302a300506032b6570032100

# The key's public half as DER in hex; fails for anything but an Ed25519 key.
ed25519_public_hex() {
  local hex
  hex=$(openssl pkey -in "$1" -pubout -outform DER | od -An -v -tx1 | tr -d ' \n') || return 1
  if [ "${#hex}" -ne 88 ] || [ "${hex:0:24}" != "$ED25519_PREFIX" ]; then
    echo "$0: $1 is not an Ed25519 private key" >&2
    return 1
  fi
  printf '%s' "$hex"
}

if [ "${1:-}" = "--public-key" ] && [ $# -eq 2 ]; then
  ed25519_public_hex "$2" >/dev/null
  openssl pkey -in "$2" -pubout -outform DER | tail -c 32 | base64
  exit 0
fi
if [ $# -ne 2 ]; then
  echo "usage: $0 <private-key.pem> <cabinet> | --public-key <private-key.pem>" >&2
  exit 2
fi
ed25519_public_hex "$1" >/dev/null
public=$(mktemp)
trap 'rm -f "$public"' EXIT
openssl pkey -in "$1" -pubout -out "$public"
openssl pkeyutl -sign -inkey "$1" -rawin -in "$2" -out "$2.sig"
if [ "$(stat -c %s "$2.sig")" -ne 64 ] ||
   ! openssl pkeyutl -verify -pubin -inkey "$public" -rawin -in "$2" -sigfile "$2.sig" >/dev/null; then
  rm -f "$2.sig"
  echo "$0: the signature written for $2 does not check out; removed" >&2
  exit 1
fi
