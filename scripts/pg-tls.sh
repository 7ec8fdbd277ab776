#!/usr/bin/env bash
# A private PostgreSQL cluster (scripts/pg-cluster.sh) that takes TLS
# connections only: its certificate comes from a throwaway authority
# (scripts/mail-cert.sh), and its pg_hba.conf has only `hostssl` lines for
# the roles, so a plain connection finds no entry and is refused. The
# cluster's owner keeps its peer login over the socket, for pgc_psql.
#
# Source it after pg-cluster.sh, then:
#   pgtls_init DIR TLSDIR NAMES
# makes the cluster in DIR (pgc_init) and the authority in TLSDIR, whose
# ca.crt the clients trust; the server's certificate is made out to NAMES
# (a subjectAltName list, e.g. "DNS:localhost"). Start it with pgc_start.
set -euo pipefail

pgtls_init() {
  local dir=$1 tls=$2 names=$3 owner data
  pgc_init "$dir"
  dir=$(pgc_abs "$dir")
  owner=$(pgc_owner "$dir")
  data=$dir/data
  bash "$(dirname "${BASH_SOURCE[0]}")/mail-cert.sh" "$tls" "$names"

  # The server refuses a key that others may read; it needs the key as its
  # owner.
  local file
  for file in server.crt server.key; do
    install -m 600 "$tls/$file" "$data/$file"
    ((EUID != 0)) || chown "$owner:" "$data/$file"
  done
  pgc_as_owner "$owner" tee "$data/pg_hba.conf" >/dev/null <<EOF
# type database user address method
local all $owner peer
hostssl all all 127.0.0.1/32 scram-sha-256
EOF
  grep -q '^ssl = on' "$data/postgresql.conf" ||
    pgc_configure "$dir" <<'EOF'

# TLS only (scripts/pg-tls.sh)
ssl = on
ssl_cert_file = 'server.crt'
ssl_key_file = 'server.key'
EOF
}
