#!/bin/sh
# Test certificates in DIR: an authority (ca), a server certificate for
# localhost and 127.0.0.1 (server), one for another name only (wrongname),
# a client certificate (client), and an unrelated authority with a client
# of its own (rogue-ca, rogue-client). EC keys, valid two days.
set -e
DIR=$1
mkdir -p "$DIR"
cd "$DIR"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1.key" 2>/dev/null; }
ca() { key "$1"; openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 2 -subj "/CN=$2" 2>/dev/null; }
signed() {   # name, authority, subject, extensions
  key "$1"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$3" 2>/dev/null
  printf '%s\n' "$4" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -set_serial "$(od -An -N6 -tu8 /dev/urandom | tr -d ' ')" \
    -out "$1.pem" -days 2 -extfile "$1.ext" 2>/dev/null
}
ca ca "Autoridade de teste"
ca rogue-ca "Outra autoridade"
signed server ca localhost "subjectAltName=DNS:localhost,IP:127.0.0.1"
signed wrongname ca outro.exemplo "subjectAltName=DNS:outro.exemplo"
signed client ca operador "extendedKeyUsage=clientAuth"
signed rogue-client rogue-ca operador "extendedKeyUsage=clientAuth"
chmod 600 ./*.key
