#!/usr/bin/env bash
# make_openvpn_pki.sh DIR: a CA, a server and a client certificate for a test's OpenVPN on loopback.
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1.key" 2>/dev/null; }
key ca
openssl req -x509 -new -key ca.key -out ca.pem -subj /CN=test-ca -days 2 2>/dev/null
for name in server client; do
  key "$name"
  openssl req -new -key "$name.key" -out "$name.csr" -subj "/CN=$name" 2>/dev/null
  usage=$([ "$name" = server ] && echo serverAuth || echo clientAuth)
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$name.pem" -days 2 \
    -extfile <(printf 'keyUsage=digitalSignature,keyAgreement\nextendedKeyUsage=%s\n' "$usage") 2>/dev/null
done
