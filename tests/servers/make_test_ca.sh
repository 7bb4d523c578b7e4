#!/bin/sh
# Generates the certificates of the HTTPS tests into the folder given ($1), once:
#   ca.pem / ca.key                 the test CA (the development build trusts ca.pem)
#   server.pem / server.key         localhost and 127.0.0.1, signed by the test CA
#   wronghost.pem / wronghost.key   another host name only, signed by the test CA
#   other-ca.pem / other-ca.key     a second CA that nobody trusts
#   untrusted.pem / untrusted.key   localhost and 127.0.0.1, signed by the second CA
#   other-ca-folder/                a CA folder in OpenSSL's hashed form holding only the second CA
set -eu
dir=$1
[ -f "$dir/complete" ] && [ -d "$dir/other-ca-folder" ] && exit 0
mkdir -p "$dir"
work=$(mktemp -d "$dir/.work-XXXXXX")
trap 'rm -rf "$work"' EXIT

ca() {  # name subject
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
    -subj "$2" -keyout "$work/$1.key" -out "$work/$1.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
}
leaf() {  # name ca subject subjectAltName
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "$3" \
    -keyout "$work/$1.key" -out "$work/$1.csr" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "$4" > "$work/$1.ext"
  openssl x509 -req -in "$work/$1.csr" -CA "$work/$2.pem" -CAkey "$work/$2.key" -CAcreateserial \
    -days 3650 -extfile "$work/$1.ext" -out "$work/$1.pem" 2>/dev/null
}

ca ca "/CN=Karvo Test CA"
ca other-ca "/CN=Karvo Untrusted Test CA"
leaf server ca "/CN=localhost" "DNS:localhost,IP:127.0.0.1"
leaf wronghost ca "/CN=wrong.host.invalid" "DNS:wrong.host.invalid"
leaf untrusted other-ca "/CN=localhost" "DNS:localhost,IP:127.0.0.1"

mkdir "$work/other-ca-folder"
cp "$work/other-ca.pem" "$work/other-ca-folder/"
openssl rehash "$work/other-ca-folder"

for name in ca other-ca server wronghost untrusted; do
  mv -f "$work/$name.pem" "$work/$name.key" "$dir/"
done
rm -rf "$dir/other-ca-folder"
mv "$work/other-ca-folder" "$dir/"
touch "$dir/complete"
