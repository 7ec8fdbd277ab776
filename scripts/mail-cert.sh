#!/usr/bin/env bash
# Makes a throwaway certificate authority and a server certificate for the
# local mail server (and for the test command's TLS database server), in DIR:
#   ca.crt       the authority, which the client trusts through its
#                IdSMTP1CAFile mail setting (or SslRootCert)
#   server.crt   the server's certificate, signed by it, for NAMES (a
#                subjectAltName list; "IP:127.0.0.1, DNS:localhost" when not
#                given); its common name is the first of them
#   server.key   the server's private key (mode 0600)
# The authority's own key is deleted once it has signed: nothing else can
# ever be signed with it. A set for the same names that is still valid for a
# day is kept.
#
#   mail-cert.sh DIR [NAMES]
set -euo pipefail

dir=${1:?usage: mail-cert.sh DIR [NAMES]}
names=${2:-IP:127.0.0.1, DNS:localhost}
common_name=${names%%,*}
common_name=${common_name#*:}
mkdir -p "$dir"

if [[ -s $dir/ca.crt && -s $dir/server.crt && -s $dir/server.key ]] &&
  [[ $(cat "$dir/names" 2>/dev/null) == "$names" ]] &&
  openssl x509 -in "$dir/server.crt" -noout -checkend 86400 >/dev/null 2>&1 &&
  openssl verify -CAfile "$dir/ca.crt" "$dir/server.crt" >/dev/null 2>&1; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(
  umask 077
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$work/ca.key" -out "$work/ca.crt" -days 30 \
    -subj "/CN=Kavrel Alerts throwaway mail CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$work/server.key" -out "$work/server.csr" \
    -subj "/CN=$common_name" 2>/dev/null
  cat >"$work/server.ext" <<EOF
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = $names
EOF
  openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" \
    -CAcreateserial -days 30 -extfile "$work/server.ext" -out "$work/server.crt" 2>/dev/null
)
echo "$names" >"$work/names"
chmod 644 "$work/ca.crt" "$work/server.crt" "$work/names"
mv -f "$work/ca.crt" "$work/server.crt" "$work/server.key" "$work/names" "$dir/"
