#!/usr/bin/env bash
# Writes the key fixtures of the KeyFiles tests into this folder.
#
# The files are checked in; run this only to change them. Keys are random, so every run gives new
# files. Each *.pem is the original key in the traditional format as OpenSSL writes it (through
# ssh-keygen or openssl genrsa), which is exactly what converting the matching *.ppk must give back.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ppk2() { puttygen "$1" -C "$2" -O private --ppk-param version=2 -o "$3"; }

# name, comment, key maker writing "$work/$name.pem"
make_key() {
  local name=$1 comment=$2
  shift 2
  "$@"
  ssh-keygen -y -f "$work/$name.pem" | sed "s/\$/ $comment/" >"$here/$name.pub"
  cp "$work/$name.pem" "$here/$name.pem"
  ppk2 "$work/$name.pem" "$comment" "$here/$name.ppk"
}

make_key rsa2048 "rsa fixture" ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f "$work/rsa2048.pem"
make_key dsa1024 "dsa fixture" ssh-keygen -q -t dsa -m PEM -N '' -f "$work/dsa1024.pem"
# Exponent 3, and a modulus whose top byte is below 0x80, so its mpint has no leading zero byte.
make_key rsa1028e3 "small exponent" openssl genrsa -traditional -3 -out "$work/rsa1028e3.pem" 1028

# Files the converter must refuse.
printf 'fixture passphrase' >"$work/passphrase"
puttygen "$work/rsa2048.pem" -C "rsa fixture" -O private --ppk-param version=2 \
  --new-passphrase "$work/passphrase" -o "$here/rsa2048-encrypted.ppk"
puttygen "$work/rsa2048.pem" -C "rsa fixture" -O private --ppk-param version=3 -o "$here/rsa2048-v3.ppk"
ssh-keygen -q -t ed25519 -N '' -C "ed25519 fixture" -f "$work/ed25519"
ppk2 "$work/ed25519" "ed25519 fixture" "$here/ed25519.ppk"
chmod 0644 "$here"/*.pem "$here"/*.pub "$here"/*.ppk
