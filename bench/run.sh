#!/usr/bin/env bash
# Builds a large fleet database and a small one in a private PostgreSQL
# cluster and measures the client on both with kavrel-bench: start-up, login,
# a change of vehicle and the main report, each also with a delay added to
# every round trip. The results go to OUT/results.md and OUT/results.json.
#
#   bash bench/run.sh [options]
#
#   --build-dir DIR        where kavrel-bench was built (default: build)
#   --state DIR            the cluster and its databases (default: .local/bench);
#                          a database is built again only when its size, the
#                          schema or the builder changed
#   --out DIR              results (default: STATE/results)
#   --groups N --users N --vehicles N --large-vehicles N --large-copies N
#                          the large database (default 100000, 200000,
#                          1000000, 5000, 3)
#   --schema DIR           the schema's parts, run in the order of their names
#                          (default: data/schema)
#   --iterations N         runs of each session, medians reported (default 7)
#   --report-iterations N  runs of each report (default 3)
#   --delay-ms N           added to every round trip in the delayed runs (default 20)
#   --smoke                a tiny database in a throwaway cluster, one run of
#                          everything, nothing kept: the check that CI runs
#
# Run it as root or as an ordinary user (see scripts/pg-cluster.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)

build_dir=build
state=
out=
groups=100000
users=200000
vehicles=1000000
large_vehicles=5000
large_copies=3
schema=data/schema
iterations=7
report_iterations=3
delay_ms=20
smoke=false

while (($# > 0)); do
  case $1 in
    --build-dir) build_dir=$2; shift 2 ;;
    --state) state=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --groups) groups=$2; shift 2 ;;
    --users) users=$2; shift 2 ;;
    --vehicles) vehicles=$2; shift 2 ;;
    --large-vehicles) large_vehicles=$2; shift 2 ;;
    --large-copies) large_copies=$2; shift 2 ;;
    --schema) schema=$2; shift 2 ;;
    --iterations) iterations=$2; shift 2 ;;
    --report-iterations) report_iterations=$2; shift 2 ;;
    --delay-ms) delay_ms=$2; shift 2 ;;
    --smoke) smoke=true; shift ;;
    *) echo "bench: unknown option $1" >&2; exit 2 ;;
  esac
done

for n in "$groups" "$users" "$vehicles" "$large_vehicles" "$large_copies" "$iterations" "$report_iterations" \
  "$delay_ms"; do
  [[ $n =~ ^[0-9]+$ ]] || { echo "bench: not a number: $n" >&2; exit 2; }
done
((groups > 0 && users >= groups && vehicles > 0 && large_vehicles > 0 && large_copies > 0)) ||
  { echo "bench: need groups > 0, users >= groups, vehicles > 0 and a large group" >&2; exit 2; }

bench=$build_dir/bin/kavrel-bench
[[ -x $bench ]] || { echo "bench: $bench is missing; build the kavrel-bench target first" >&2; exit 1; }
# The tables first, the rows, then the other parts: keys, constraints,
# indexes, and last the accounts' rights and the row policies.
schema_tables=$schema/1-tables.sql
[[ -f $schema_tables ]] || { echo "bench: no schema tables $schema_tables" >&2; exit 1; }
schema_rest=()
for part in "$schema"/*.sql; do
  [[ $part == "$schema_tables" ]] || schema_rest+=("$part")
done

# shellcheck source=scripts/pg-cluster.sh
source scripts/pg-cluster.sh

if $smoke; then
  groups=3 users=6 vehicles=30 large_vehicles=40 large_copies=3
  iterations=1 report_iterations=1
  state=$(mktemp -d "${TMPDIR:-/tmp}/kavrel-bench.XXXXXX")
  # The cluster's owner must reach the folder (see pgc_place).
  chmod 755 "$state"
  out=$state/results
else
  state=${state:-$root/.local/bench}
  out=${out:-$state/results}
fi
mkdir -p "$state" "$out"
state=$(cd "$state" && pwd -P)
pgdir=$state/pg
password_file=$state/db-password
owner_password_file=$state/owner-password
started=$(date +%s)

cleanup() {
  pgc_stop "$pgdir" || echo "bench: could not stop the database in $pgdir" >&2
  if $smoke; then
    pgc_remove "$pgdir"
    rm -rf "$state"
  fi
}
trap cleanup EXIT

if ! pgc_is_initialized "$pgdir"; then
  pgc_init "$pgdir"
  # Bulk loading: no WAL for tables filled in the transaction that created
  # them, and room to build the keys. Every statement of the client's
  # sessions is logged (the role kavrel_bench logs them, see below), with
  # the application name, so that the benchmark counts what the server
  # received for each action.
  pgc_as_owner "$(pgc_owner "$pgdir")" tee -a "$pgdir/data/postgresql.conf" >/dev/null <<'EOF'

# Benchmark cluster
wal_level = minimal
max_wal_senders = 0
synchronous_commit = off
shared_buffers = 1GB
maintenance_work_mem = 512MB
checkpoint_timeout = 30min
max_wal_size = 8GB
log_line_prefix = '%m [%p] %a: '
EOF
  if $smoke; then
    pgc_as_owner "$(pgc_owner "$pgdir")" sed -i 's/^shared_buffers = 1GB$/shared_buffers = 32MB/' \
      "$pgdir/data/postgresql.conf"
  fi
fi
port=$(pgc_free_port)
pgc_start "$pgdir" "$port"
echo "bench: database running in $pgdir on port $port"
# Two accounts, as in every installation: kavrel_bench_owner owns the
# databases and their tables and applies the schema (whose last part makes
# the roles kavrel_client and kavrel_alert, hence CREATEROLE); the measured
# client connects as kavrel_bench, a client of both databases, which sees a
# group's rows only once a person signed in (data/schema/4-access.sql).
owner=kavrel_bench_owner
client=kavrel_bench
pgc_password_file "$password_file"
pgc_password_file "$owner_password_file"
pgc_ensure_role "$pgdir" "$port" "$owner" "$owner_password_file" CREATEROLE
pgc_ensure_role "$pgdir" "$port" "$client" "$password_file"
pgc_psql "$pgdir" "$port" -q -c "ALTER ROLE $client SET log_statement = 'all'"

# Every user's password; stored hashed with the cheapest work factor, so
# that the login figures show the client and the database rather than
# bcrypt (whose cost kavrel-bench measures on its own). The server's
# sign-in checks it (pgcrypto) and, the rows being confirmed, writes nothing.
bench_password=bench-password-1
login_password_file=$state/login-password
(umask 077 && echo "$bench_password" >"$login_password_file")
password_hash=$("$bench" hash-password --cost 4 <"$login_password_file")

# build_database NAME GROUPS USERS VEHICLES LARGE_VEHICLES LARGE_COPIES
build_database() {
  local db=$1 g=$2 u=$3 v=$4 lv=$5 lc=$6 signature current t0
  signature="groups=$g users=$u vehicles=$v large=$lv x$lc schema=$(cat "$schema"/*.sql | sha256sum | cut -c1-16)"
  signature+=" builder=$(sha256sum <bench/build-fleet.sql | cut -c1-16) owner=$owner"
  current=$(pgc_psql "$pgdir" "$port" -Atq -c \
    "SELECT shobj_description(oid, 'pg_database') FROM pg_database WHERE datname = '$db'")
  if [[ $current == "$signature" ]]; then
    echo "bench: $db is up to date ($signature)"
    return 0
  fi
  echo "bench: building $db ($signature)"
  t0=$(date +%s%N)
  pgc_psql "$pgdir" "$port" -q -c "DROP DATABASE IF EXISTS $db WITH (FORCE)"
  pgc_psql "$pgdir" "$port" -q -c "CREATE DATABASE $db OWNER $owner"
  # As the owner: the schema's tables, the rows, then the schema's other
  # parts (keys, constraints, indexes, then the rights and row policies over
  # the loaded rows): one transaction, so the rows skip the write-ahead log.
  {
    echo "SET ROLE $owner;"
    echo "SET client_min_messages = warning;"
    echo "BEGIN;"
    cat "$schema_tables"
    cat bench/build-fleet.sql
    cat "${schema_rest[@]}"
    echo "COMMIT;"
    echo "RESET ROLE;"
    echo "VACUUM (ANALYZE);"
  } | pgc_psql "$pgdir" "$port" -q -d "$db" -o /dev/null \
    -v groups="$g" -v users="$u" -v vehicles="$v" -v large_vehicles="$lv" -v large_copies="$lc" \
    -v password_hash="$password_hash"
  pgc_psql "$pgdir" "$port" -q -c "COMMENT ON DATABASE $db IS '$signature'"
  echo "bench: built $db in $((($(date +%s%N) - t0) / 1000000)) ms"
}

# admit_client DB: what `kavrel-setup schema --owner` does after applying
# the schema (admitClientAccount in data/installation.cpp), as the owner:
# the client's account becomes a client of the database, and the server's
# own password hashes take the work factor of the benchmark's settings
# (kavrel-bench writes 4). kavrel-setup itself would apply its built-in
# schema, not the one of --schema.
admit_client() {
  pgc_psql "$pgdir" "$port" -q -d "$1" -v ON_ERROR_STOP=1 <<EOF
SET ROLE $owner;
BEGIN;
GRANT kavrel_client TO $client;
INSERT INTO kavrel_private.setting (name, value) VALUES ('bcrypt_cost', '4')
ON CONFLICT (name) DO UPDATE SET value = excluded.value;
COMMIT;
EOF
}

# The large database, and the small one: one group of the ordinary size and
# the large group, without the other companies.
per_group_vehicles=$(((vehicles + groups - 1) / groups))
per_group_users=$(((users + groups - 1) / groups))
build_database kavrel_bench_large "$groups" "$users" "$vehicles" "$large_vehicles" "$large_copies"
build_database kavrel_bench_small 1 "$per_group_users" "$per_group_vehicles" "$large_vehicles" "$large_copies"
admit_client kavrel_bench_large
admit_client kavrel_bench_small
pgc_psql "$pgdir" "$port" -q -c "CHECKPOINT"
pgc_psql "$pgdir" "$port" -Atq -c \
  "SELECT datname || ': ' || pg_size_pretty(pg_database_size(datname)) FROM pg_database
   WHERE datname LIKE 'kavrel_bench_%' ORDER BY 1" | sed 's/^/bench: /'

args=(
  run
  --host 127.0.0.1 --port "$port" --user "$client" --password-file "$password_file"
  --small-database kavrel_bench_small --large-database kavrel_bench_large
  --small-user user1@fleet1.example --large-user manager@large-fleet.example
  --login-password-file "$login_password_file"
  --server-log "$pgdir/log/postgresql.log"
  --iterations "$iterations" --report-iterations "$report_iterations" --delay-ms "$delay_ms"
  --out "$out"
  --describe "groups=$groups users=$users vehicles=$vehicles large group=$large_vehicles vehicles x$large_copies records"
)
if $smoke; then
  args+=(--smoke)
fi
QT_QPA_PLATFORM=offscreen "$bench" "${args[@]}"
echo "bench: finished in $(($(date +%s) - started)) s; results in $out"
