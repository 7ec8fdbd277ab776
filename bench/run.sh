#!/usr/bin/env bash
# Builds a large fleet database and a small one in a private PostgreSQL
# cluster and measures the client on both with kavrel-bench: start-up, login,
# a change of vehicle and the main report, each also with a delay added to
# every round trip. The results go to OUT/results.md and OUT/results.json.
# Then the alert service, kavrel-alertd --once, on both databases: a pass
# when nothing is due, one with due items in many groups sent to a local
# mail server, and two instances at once; results in OUT/alerts.md.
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
#   --delay-ms N[,N...]    added to every round trip in the delayed runs, one run
#                          with each besides the run without delay (default 20,80)
#   --import-rows N        vehicles imported from a CSV file in one session per
#                          delay, into the small database's ordinary group, and
#                          deleted again afterwards; 0: none (default 5000)
#   --alert-runs N         timed passes of kavrel-alertd when nothing is due,
#                          median reported (default 5)
#   --alert-groups N --alert-items N
#                          groups made due for the alert service's passes, and
#                          due items in each (default 1000, 10)
#   --only-alerts          measure the alert service only, not the client
#   --smoke                a tiny database in a throwaway cluster (in
#                          .local/bench-smoke.*), one run of everything,
#                          nothing kept: the check that CI runs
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
delay_ms=20,80
import_rows=5000
alert_runs=5
alert_groups=1000
alert_items=10
smoke=false
only_alerts=false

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
    --import-rows) import_rows=$2; shift 2 ;;
    --alert-runs) alert_runs=$2; shift 2 ;;
    --alert-groups) alert_groups=$2; shift 2 ;;
    --alert-items) alert_items=$2; shift 2 ;;
    --only-alerts) only_alerts=true; shift ;;
    --smoke) smoke=true; shift ;;
    *) echo "bench: unknown option $1" >&2; exit 2 ;;
  esac
done

for n in "$groups" "$users" "$vehicles" "$large_vehicles" "$large_copies" "$iterations" "$report_iterations" \
  "$import_rows" "$alert_runs" "$alert_groups" "$alert_items"; do
  [[ $n =~ ^[0-9]+$ ]] || { echo "bench: not a number: $n" >&2; exit 2; }
done
[[ $delay_ms =~ ^[1-9][0-9]*(,[1-9][0-9]*)*$ ]] ||
  { echo "bench: --delay-ms takes numbers above 0, separated by commas: $delay_ms" >&2; exit 2; }
((groups > 0 && users >= groups && vehicles > 0 && large_vehicles > 0 && large_copies > 0)) ||
  { echo "bench: need groups > 0, users >= groups, vehicles > 0 and a large group" >&2; exit 2; }
((alert_runs > 0 && alert_groups > 0 && alert_items > 0)) ||
  { echo "bench: need --alert-runs, --alert-groups and --alert-items above 0" >&2; exit 2; }

bench=$build_dir/bin/kavrel-bench
[[ -x $bench ]] || { echo "bench: $bench is missing; build the kavrel-bench target first" >&2; exit 1; }
alertd=$build_dir/bin/kavrel-alertd
setup=$build_dir/bin/kavrel-setup
for program in "$alertd" "$setup"; do
  [[ -x $program ]] || { echo "bench: $program is missing; build it first" >&2; exit 1; }
done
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
# shellcheck source=scripts/mail-server.sh
source scripts/mail-server.sh

if $smoke; then
  groups=3 users=6 vehicles=30 large_vehicles=40 large_copies=3
  iterations=1 report_iterations=1 alert_runs=1 delay_ms=20
  # Under the checkout, as a full run's .local/bench, and private to its
  # user (mktemp's mode 0700): run as root, the cluster's owner cannot search
  # it, so the cluster lives under /var/tmp behind a link (pgc_place) as it
  # does for a clone in root's home, and this run goes the same way.
  mkdir -p "$root/.local"
  state=$(mktemp -d "$root/.local/bench-smoke.XXXXXX")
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
  mail_stop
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
  pgc_configure "$pgdir" <<'EOF'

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
    echo "shared_buffers = 32MB" | pgc_configure "$pgdir"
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
bench_password='bench-password-1'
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
# the tables as the client's functions read them, from the client's own
# declarations (`kavrel-setup client-tables`, the part of the schema that
# data/schema does not hold), the client's account becomes a client of the
# database, and the server's
# own password hashes take the work factor of the benchmark's settings
# (kavrel-bench writes 4); and, unlike an installation's, its sign-ins have
# no budget of attempts. kavrel-setup itself would apply its built-in
# schema, not the one of --schema.
admit_client() {
  local client_tables
  client_tables=$("$setup" client-tables)
  pgc_psql "$pgdir" "$port" -q -d "$1" -v ON_ERROR_STOP=1 <<EOF
SET ROLE $owner;
BEGIN;
$client_tables
GRANT kavrel_client TO $client;
INSERT INTO kavrel_private.setting (name, value) VALUES ('bcrypt_cost', '4')
ON CONFLICT (name) DO UPDATE SET value = excluded.value;
-- The sessions sign in as the same few users, from this one machine, many
-- times a minute: far beyond the budget of attempts that bounds guessing.
INSERT INTO kavrel_private.setting (name, value) VALUES
  ('sign_in_attempts_per_minute', '1000000'), ('sign_in_attempts_per_source_per_minute', '1000000')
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
  --import-rows "$import_rows"
  --out "$out"
  --describe "groups=$groups users=$users vehicles=$vehicles large group=$large_vehicles vehicles x$large_copies records"
)
if $smoke; then
  args+=(--smoke)
fi
# The vehicles the import sessions added (registration numbers "I" and the
# session's process id; the fleet's are "KV-"), deleted as the owner so that
# the next run and the alert service's passes find the databases as built.
delete_imported() {
  pgc_psql "$pgdir" "$port" -q -d kavrel_bench_small -v ON_ERROR_STOP=1 \
    -c "SET ROLE $owner" -c "DELETE FROM auto_table WHERE registration_number LIKE 'I%'" >/dev/null
}

if ! $only_alerts; then
  delete_imported
  QT_QPA_PLATFORM=offscreen "$bench" "${args[@]}" || { delete_imported; exit 1; }
  delete_imported
  # Round trips are the same in every run, unlike times: more than these
  # fails the run (the smoke run of the test command included).
  python3 - "$out/results.json" startup=9 login=4 change=1 import=$((import_rows == 0 ? 0 : (import_rows + 999) / 1000 * 2 + 4)) <<'CHECK'
import json
import sys

limits = dict(arg.split("=") for arg in sys.argv[2:])
failed = False
for session in json.load(open(sys.argv[1]))["sessions"]:
    if session["delayMs"] <= 0:
        continue  # counted only where the relay delays
    measured = {"startup": [session["startup"]["roundTrips"]],
                "login": [session["login"]["roundTrips"]],
                "change": [change["roundTrips"] for change in session.get("changes", [])],
                "import": [session["import"]["roundTrips"]] if "import" in session else []}
    for action, counts in measured.items():
        for count in counts:
            if count < 0 or count > int(limits[action]):
                print(f"bench: {action} of {session['configuration']} took {count} round "
                      f"trips, at most {limits[action]} allowed", file=sys.stderr)
                failed = True
if failed:
    sys.exit(1)
print("bench: round trips within " + ", ".join(f"{k} {v}" for k, v in limits.items()))
CHECK
fi

# The alert service: kavrel-alertd --once on each database, as its own
# account (a member of kavrel_alert, as `kavrel-setup schema --alert-service`
# makes it), sending to a local mail server (scripts/mail-server.sh) that
# stands in for the relay: STARTTLS and AUTH LOGIN on every message.
#
# 1. Nothing due: every sent flag set (as the owner), the ledger and the
#    queue of changed dates emptied, the tables vacuumed. alert_runs timed
#    passes; the blocks the server read for them (pg_statio_user_tables and
#    _indexes, once the service's sessions ended and so reported them); one
#    more pass with auto_explain (ANALYZE, BUFFERS) for the due scan's plan.
# 2. Due: in each of the first alert_groups groups (by key) with at least
#    alert_items due rows, alert_items of them (the earliest dates, of any
#    item) get their flag cleared; dates and notice days stay as built. A
#    dry run with auto_explain for the plans, then one timed pass; checked:
#    one message per group, one ledger row per item.
# 3. The same rows due again (the ledger's rows get their flags cleared, the
#    ledger emptied), and two instances started at once: each one's time and
#    what it sent; checked: no ledger row twice, one message per group.
#
# The stage leaves every flag set but those it did not send; the client's
# reads above do not depend on the flags. Results in OUT/alerts.md.
alert_account=kavrel_bench_alertd
alert_password_file=$state/alertd-password
alert_dir=$state/alerts
server_log=$pgdir/log/postgresql.log
pgc_password_file "$alert_password_file"
pgc_ensure_role "$pgdir" "$port" "$alert_account" "$alert_password_file"
pgc_psql "$pgdir" "$port" -q -c "ALTER ROLE $alert_account RESET ALL"
rm -rf "$alert_dir"
mkdir -p "$alert_dir"
mail_start "$alert_dir/mail" kavrel-bench@mail.localhost "$alert_dir/mail/server.log"
messages=$alert_dir/mail/messages
alert_load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# The items of the alert service: name, table, row key, expiry date, notice
# days and sent flag (data/schema/5-alerts.sql makes a due index of each).
alert_kinds=(
  "warranty auto_table id_auto warranty_expiration_date days_before_warranty_expiration_date sent_warranty"
  "lease auto_table id_auto lease_expiration_date days_before_lease_expiration_date sent_lease"
  "inspection inspection_table id_inspection date_inspection days_before_inspection_expiration_date sent"
  "vignette vignette_table id_vignette date_vignette days_before_vignette_expiration_date sent"
  "insurance insurance_table id_insurance date_insurance days_before_insurance_expiration_date sent"
  "casco casco_table id_casco date_casco days_before_casco_expiration_date sent"
  "extinguisher accessory_table id_accessory date_extinguisher days_before_expiration_extinguisher sent_extinguisher"
  "kit accessory_table id_accessory date_kit days_before_expiration_kit sent_kit"
)
alert_tables=(auto_table inspection_table vignette_table insurance_table casco_table accessory_table)

# Every flag set, the ledger and the queue emptied. Prints the queue's rows
# after the flags were set: the date triggers fire on dates only, so 0.
alert_settle_sql() {
  local kind name table key date days flag
  local -A sets=() unsent=()
  for kind in "${alert_kinds[@]}"; do
    read -r name table key date days flag <<<"$kind"
    sets[$table]+="${sets[$table]:+, }$flag = true"
    unsent[$table]+="${unsent[$table]:+ OR }NOT $flag"
  done
  echo "SET ROLE $owner;"
  echo "BEGIN;"
  for table in "${alert_tables[@]}"; do
    echo "UPDATE public.$table SET ${sets[$table]} WHERE ${unsent[$table]};"
  done
  echo "SELECT count(*) FROM kavrel_alerts.changed_date;"
  echo "TRUNCATE kavrel_alerts.notice, kavrel_alerts.changed_date;"
  echo "COMMIT;"
  echo "RESET ROLE;"
  echo "VACUUM (ANALYZE) $(printf 'public.%s, ' "${alert_tables[@]}")kavrel_alerts.notice, kavrel_alerts.changed_date;"
}

# Clears the flag of every row named in SOURCE (item, row_key).
alert_clear_flags_sql() {
  local source=$1 kind name table key date days flag
  for kind in "${alert_kinds[@]}"; do
    read -r name table key date days flag <<<"$kind"
    echo "UPDATE public.$table SET $flag = false WHERE $key IN (SELECT row_key FROM $source WHERE item = '$name');"
  done
}

# Makes alert_items rows due in each of the first alert_groups groups that
# have that many due rows; prints "items groups".
alert_make_due_sql() {
  local kind name table key date days flag row branches=()
  for kind in "${alert_kinds[@]}"; do
    read -r name table key date days flag <<<"$kind"
    if [[ $table == auto_table ]]; then
      row=a
      branches+=("SELECT '$name'::text AS item, a.id_group, a.$key AS row_key, a.$date AS expiry
        FROM public.auto_table a WHERE a.id_group IN (SELECT id_group FROM pool)
        AND a.$date - a.$days <= current_date")
    else
      row=r
      branches+=("SELECT '$name'::text, a.id_group, r.$key, r.$date
        FROM public.$table r JOIN public.auto_table a ON a.id_auto = r.id_auto
        WHERE a.id_group IN (SELECT id_group FROM pool) AND $row.$date - $row.$days <= current_date
        AND NOT EXISTS (SELECT FROM public.$table n WHERE n.id_auto = r.id_auto AND n.$key > r.$key)")
    fi
  done
  echo "SET ROLE $owner;"
  echo "BEGIN;"
  echo "CREATE TEMPORARY TABLE due_pick ON COMMIT DROP AS
WITH pool AS (SELECT id_group FROM public.group_table ORDER BY id_group LIMIT 2 * $alert_groups),
due AS ($(printf '%s\n' "${branches[@]}" | sed '2,$s/^SELECT /UNION ALL SELECT /')),
ranked AS (SELECT item, id_group, row_key,
  row_number() OVER (PARTITION BY id_group ORDER BY expiry, item, row_key) AS n,
  count(*) OVER (PARTITION BY id_group) AS c FROM due),
chosen AS (SELECT DISTINCT id_group FROM ranked WHERE c >= $alert_items ORDER BY id_group LIMIT $alert_groups)
SELECT item, id_group, row_key FROM ranked WHERE n <= $alert_items AND id_group IN (SELECT id_group FROM chosen);"
  alert_clear_flags_sql due_pick
  echo "SELECT count(*) || ' ' || count(DISTINCT id_group) FROM due_pick;"
  echo "COMMIT;"
}

# The rows the ledger holds due again, the ledger emptied.
alert_redo_sql() {
  echo "SET ROLE $owner;"
  echo "BEGIN;"
  alert_clear_flags_sql kavrel_alerts.notice
  echo "TRUNCATE kavrel_alerts.notice;"
  echo "COMMIT;"
}

alert_sql() {
  pgc_psql "$pgdir" "$port" -Atq -d "$1"
}

# alert_pass SETTINGS LOG [OPTIONS]: one pass; prints its wall time in ms.
alert_pass() {
  local settings=$1 log=$2 t0 t1 status=0
  shift 2
  t0=$(date +%s%N)
  "$alertd" --settings "$settings" --once "$@" >/dev/null 2>"$log" || status=$?
  t1=$(date +%s%N)
  if ((status != 0)); then
    echo "bench: kavrel-alertd --once $* failed ($status):" >&2
    tail -n 20 "$log" >&2
    return 1
  fi
  echo $(((t1 - t0) / 1000000))
}

# Waits until the service's sessions ended, so that their reads are counted.
alert_sessions_ended() {
  local i
  for ((i = 0; i < 200; i++)); do
    [[ $(pgc_psql "$pgdir" "$port" -Atq -c \
      "SELECT count(*) FROM pg_stat_activity WHERE usename = '$alert_account'") == 0 ]] && return 0
    sleep 0.05
  done
  echo "bench: the sessions of $alert_account did not end" >&2
  return 1
}

# The blocks read so far (shared hits and reads) of each table and index of
# DB: "table|index NAME BLOCKS".
alert_blocks() {
  alert_sessions_ended
  pgc_psql "$pgdir" "$port" -Atq -F ' ' -d "$1" -c \
    "SELECT 'table', schemaname || '.' || relname,
            coalesce(heap_blks_read, 0) + coalesce(heap_blks_hit, 0)
              + coalesce(toast_blks_read, 0) + coalesce(toast_blks_hit, 0)
     FROM pg_statio_user_tables
     UNION ALL
     SELECT 'index', schemaname || '.' || indexrelname, coalesce(idx_blks_read, 0) + coalesce(idx_blks_hit, 0)
     FROM pg_statio_user_indexes"
}

# alert_block_delta BEFORE AFTER KIND RUNS: the blocks of KIND (table or
# index) read between the two, per pass: "TOTAL name:blocks ...".
alert_block_delta() {
  awk -v kind="$3" -v runs="$4" '
    NR == FNR { before[$1 " " $2] = $3; next }
    $1 == kind {
      d = $3 - before[$1 " " $2]
      if (d > 0) { total += d; list = list sprintf(" %s:%g", $2, d / runs) }
    }
    END { printf "%g%s\n", total / runs, list }' "$1" "$2"
}

# alert_explain on|off: auto_explain of every statement of the service's
# new sessions, with ANALYZE and BUFFERS, into the server's log.
alert_explain() {
  if [[ $1 == on ]]; then
    pgc_psql "$pgdir" "$port" -q <<EOF
LOAD 'auto_explain';
ALTER ROLE $alert_account SET session_preload_libraries = 'auto_explain';
ALTER ROLE $alert_account SET auto_explain.log_min_duration = 0;
ALTER ROLE $alert_account SET auto_explain.log_analyze = on;
ALTER ROLE $alert_account SET auto_explain.log_buffers = on;
EOF
  else
    pgc_psql "$pgdir" "$port" -q -c "ALTER ROLE $alert_account RESET ALL"
  fi
}

# alert_plan LOG_OFFSET WANT AVOID: the first plan logged after LOG_OFFSET
# whose entry matches WANT and not AVOID (awk patterns).
alert_plan() {
  tail -c +"$(($1 + 1))" "$server_log" | awk -v want="$2" -v avoid="$3" '
    function flush() {
      if (!done && entry ~ /plan:/ && entry ~ want && (avoid == "" || entry !~ avoid)) {
        printf "%s", entry
        done = 1
      }
      entry = ""
    }
    /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] / { flush() }
    { entry = entry $0 "\n" }
    END { flush() }'
}

# "DURATION ms; Buffers: ..." of a plan: the statement's time and the top
# node's blocks.
alert_plan_summary() {
  awk '
    /duration: [0-9.]+ ms +plan:/ { match($0, /duration: [0-9.]+ ms/); d = substr($0, RSTART + 10, RLENGTH - 10) }
    /Buffers:/ && b == "" { b = $0; sub(/^[ \t]*/, "", b) }
    END { printf "%s; %s\n", d, (b == "" ? "no buffers" : b) }' "$1"
}

# alert_planning DB PLAN OUT: the statement of PLAN (the due scan of every
# group, today's date bound to each of its parameters) prepared and explained
# again twice in one session as the service's account, into OUT; prints the
# second run's "Planning: Buffers" (the catalogs by then cached) and the
# first's.
alert_planning() {
  local db=$1 plan=$2 result=$3 statement count i days=""
  statement=$(sed -n 's/^\tQuery Text: //p' "$plan" | head -n 1)
  [[ -n $statement ]] || alert_fail "no statement in $plan"
  # The service binds its values apart from the text: every parameter of
  # this statement ($1::date, ...) is the day of the pass. Each run here
  # gets them as constants, as the service's unnamed statement does, so
  # each is planned for them.
  count=$({ grep -o '\$[0-9]\+' <<<"$statement" || true; } | tr -d '$' | sort -n | tail -n 1)
  for ((i = 1; i <= ${count:-0}; i++)); do
    days+="${days:+, }current_date"
  done
  {
    echo "SET ROLE $alert_account;"
    echo "PREPARE alert_scan AS $statement;"
    echo "EXPLAIN (ANALYZE, BUFFERS) EXECUTE alert_scan${days:+($days)};"
    echo "EXPLAIN (ANALYZE, BUFFERS) EXECUTE alert_scan${days:+($days)};"
  } | pgc_psql "$pgdir" "$port" -q -d "$db" >"$result"
  awk '/^ *Planning:/ { p = 1; next }
       p && /Buffers:/ { sub(/^ *Buffers: /, ""); b[++n] = $0; p = 0 }
       END { printf "%s (the first in the session: %s)\n", b[2], b[1] }' "$result"
}

alert_median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# The messages kept by the mail server: "MESSAGES GROUPS MOST-TO-ONE-GROUP";
# a group is told by its users' addresses (user<n>@fleet<g>.example).
alert_messages() {
  /usr/bin/python3 - "$messages" <<'PY'
import collections, json, os, sys
folder = sys.argv[1]
per_group = collections.Counter()
for name in os.listdir(folder):
    if name.endswith(".json"):
        with open(os.path.join(folder, name), encoding="utf-8") as file:
            recipients = json.load(file)["rcpt_tos"]
        per_group[frozenset(address.rpartition("@")[2] for address in recipients)] += 1
print(sum(per_group.values()), len(per_group), max(per_group.values(), default=0))
PY
}

alert_clear_messages() {
  find "$messages" -mindepth 1 -delete
}

# The ledger: "ROWS DUPLICATES GROUPS GROUPS-WITH-MORE-THAN-ONE-MESSAGE".
alert_ledger() {
  alert_sql "$1" <<EOF
SELECT (SELECT count(*) FROM kavrel_alerts.notice)
  || ' ' || (SELECT count(*) FROM (SELECT FROM kavrel_alerts.notice GROUP BY item, row_key, expiry
                                  HAVING count(*) > 1) AS d)
  || ' ' || (SELECT count(DISTINCT id_group) FROM kavrel_alerts.notice)
  || ' ' || (SELECT count(*) FROM (SELECT FROM kavrel_alerts.notice GROUP BY id_group
                                  HAVING count(DISTINCT message_id) > 1) AS m);
EOF
}

alert_fail() {
  echo "bench: alert service: $*" >&2
  exit 1
}

declare -A alert_result=()

# alert_measure NAME DB: the three measurements on DB, into alert_result[NAME:...].
alert_measure() {
  local name=$1 db=$2 settings queued times=() i ms offset plan expected items groups
  local ledger log1 log2 ms1 ms2 pid1 pid2 status1=0 status2=0 sent1 sent2 taken1 taken2 got
  settings=$alert_dir/$db.ini
  "$setup" settings --dir "$alert_dir" --file-name "$db.ini" --host "$pgdir/socket" --port "$port" \
    --database "$db" --user "$alert_account" --password-file "$alert_password_file" \
    "${mail_settings_args[@]}" >/dev/null
  pgc_psql "$pgdir" "$port" -q -d "$db" -c "SET client_min_messages = warning" -c "SET ROLE $owner" \
    -c "GRANT kavrel_alert TO $alert_account"

  echo "bench: alert service on $db: every flag set"
  queued=$(alert_settle_sql | alert_sql "$db")
  alert_result[$name:queued]=$queued
  [[ $queued == 0 ]] || echo "bench: setting the flags queued $queued changed dates on $db" >&2

  # Nothing due.
  alert_pass "$settings" "$alert_dir/$db-warm.log" >/dev/null
  alert_blocks "$db" >"$alert_dir/$db-blocks-before"
  for ((i = 0; i < alert_runs; i++)); do
    times+=("$(alert_pass "$settings" "$alert_dir/$db-idle-$i.log")")
  done
  alert_blocks "$db" >"$alert_dir/$db-blocks-after"
  grep -q "pass: 0 groups with due items, 0 sent, 0 failed" "$alert_dir/$db-idle-0.log" ||
    alert_fail "a pass on $db found due items: $(tail -n 1 "$alert_dir/$db-idle-0.log")"
  alert_result[$name:idle_ms]=$(printf '%s\n' "${times[@]}" | alert_median)
  alert_result[$name:idle_runs]=${times[*]}
  alert_result[$name:idle_tables]=$(alert_block_delta "$alert_dir/$db-blocks-before" "$alert_dir/$db-blocks-after" \
    table "$alert_runs")
  alert_result[$name:idle_indexes]=$(alert_block_delta "$alert_dir/$db-blocks-before" \
    "$alert_dir/$db-blocks-after" index "$alert_runs")
  alert_explain on
  offset=$(stat -c %s "$server_log")
  alert_pass "$settings" "$alert_dir/$db-idle-explain.log" >/dev/null
  alert_explain off
  plan=$alert_dir/$db-idle-plan.txt
  alert_plan "$offset" "UNION ALL" 'a\\.id_group = \\$' >"$plan"
  [[ -s $plan ]] || alert_fail "no plan of the due scan on $db in $server_log"
  alert_result[$name:idle_plan]=$(alert_plan_summary "$plan")
  alert_result[$name:idle_planning]=$(alert_planning "$db" "$plan" "$alert_dir/$db-idle-explain.txt")

  # Due items.
  expected=$(alert_make_due_sql | alert_sql "$db")
  read -r items groups <<<"$expected"
  ((items > 0)) || alert_fail "no due rows could be made on $db"
  alert_result[$name:due]="$items items in $groups groups"
  alert_explain on
  offset=$(stat -c %s "$server_log")
  alert_pass "$settings" "$alert_dir/$db-dry.log" --dry-run >/dev/null
  alert_explain off
  alert_plan "$offset" "UNION ALL" 'id_group = \\$' >"$alert_dir/$db-due-plan.txt"
  alert_plan "$offset" 'WHERE id_group = \\$' "" >"$alert_dir/$db-group-plan.txt"
  alert_result[$name:due_plan]=$(alert_plan_summary "$alert_dir/$db-due-plan.txt")
  alert_result[$name:group_plan]=$(alert_plan_summary "$alert_dir/$db-group-plan.txt")
  alert_clear_messages
  ms=$(alert_pass "$settings" "$alert_dir/$db-due.log")
  alert_result[$name:due_ms]=$ms
  grep -q "pass: $groups groups\? with due items, $groups sent, 0 failed" "$alert_dir/$db-due.log" ||
    alert_fail "the pass on $db: $(tail -n 1 "$alert_dir/$db-due.log")"
  got=$(alert_messages)
  [[ $got == "$groups $groups 1" ]] || alert_fail "messages on $db (messages groups most): $got, $groups expected"
  ledger=$(alert_ledger "$db")
  [[ $ledger == "$items 0 $groups 0" ]] ||
    alert_fail "ledger on $db (rows duplicates groups groups-with-two): $ledger, $items rows expected"
  alert_result[$name:due_check]="$groups messages, $items ledger rows"
  alert_sessions_ended

  # Two instances at once over the same due rows.
  alert_redo_sql | alert_sql "$db" >/dev/null
  alert_clear_messages
  log1=$alert_dir/$db-first.log
  log2=$alert_dir/$db-second.log
  alert_pass "$settings" "$log1" >"$alert_dir/$db-first.ms" &
  pid1=$!
  alert_pass "$settings" "$log2" >"$alert_dir/$db-second.ms" &
  pid2=$!
  wait "$pid1" || status1=$?
  wait "$pid2" || status2=$?
  ((status1 == 0 && status2 == 0)) || alert_fail "two instances on $db: exit $status1 and $status2"
  ms1=$(<"$alert_dir/$db-first.ms")
  ms2=$(<"$alert_dir/$db-second.ms")
  sent1=$(grep -c ': .* sent to ' "$log1" || true)
  sent2=$(grep -c ': .* sent to ' "$log2" || true)
  taken1=$(grep -c ': taken by another instance$' "$log1" || true)
  taken2=$(grep -c ': taken by another instance$' "$log2" || true)
  ((sent1 + sent2 == groups)) || alert_fail "two instances on $db sent $sent1 + $sent2 messages, $groups expected"
  got=$(alert_messages)
  [[ $got == "$groups $groups 1" ]] || alert_fail "messages on $db (messages groups most): $got, $groups expected"
  ledger=$(alert_ledger "$db")
  [[ $ledger == "$items 0 $groups 0" ]] ||
    alert_fail "ledger on $db (rows duplicates groups groups-with-two): $ledger, $items rows expected"
  alert_result[$name:pair]="$ms1 ms: $sent1 sent, $taken1 taken by the other, $((groups - sent1 - taken1)) found done; $ms2 ms: $sent2 sent, $taken2 taken by the other, $((groups - sent2 - taken2)) found done"
  alert_result[$name:pair_check]="$groups messages, one per group; $items ledger rows, none twice"
}

alert_measure small kavrel_bench_small
alert_measure large kavrel_bench_large
mail_stop
alert_load_after=$(cut -d' ' -f1-3 /proc/loadavg)

{
  echo "# The alert service: kavrel-alertd --once"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'); load average $alert_load_before before, $alert_load_after after;"
  echo "nothing-due passes: median of $alert_runs; blocks per pass (shared hits and reads)."
  echo
  echo "| | small | large |"
  echo "|---|---|---|"
  for row in \
    "queued:changed dates queued by setting every flag" \
    "idle_ms:nothing due: pass (ms, median)" \
    "idle_runs:nothing due: every pass (ms)" \
    "idle_tables:nothing due: table blocks per pass" \
    "idle_indexes:nothing due: index blocks per pass" \
    "idle_plan:nothing due: due scan (ms; top node's buffers)" \
    "idle_planning:nothing due: due scan's planning (buffers)" \
    "due:made due" \
    "due_plan:due: due scan of every group (dry run)" \
    "group_plan:due: first group's due scan (dry run)" \
    "due_ms:due: pass (ms)" \
    "due_check:due: checked" \
    "pair:two at once: each instance" \
    "pair_check:two at once: checked"; do
    echo "| ${row#*:} | ${alert_result[small:${row%%:*}]} | ${alert_result[large:${row%%:*}]} |"
  done
  echo
  echo "Plans (auto_explain, ANALYZE and BUFFERS): $alert_dir/*-plan.txt"
} >"$out/alerts.md"
cat "$out/alerts.md"
echo "bench: finished in $(($(date +%s) - started)) s; results in $out"
