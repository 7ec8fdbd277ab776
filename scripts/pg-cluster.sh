#!/usr/bin/env bash
# A private PostgreSQL cluster kept in one folder:
#   DIR/data    the cluster's files
#   DIR/socket  its Unix socket
#   DIR/log     its server log
#
# Use as a command:
#   pg-cluster.sh init DIR
#   pg-cluster.sh start DIR PORT
#   pg-cluster.sh stop DIR
#   pg-cluster.sh psql DIR PORT [psql args...]
#   pg-cluster.sh ensure-role DIR PORT ROLE PASSWORD_FILE [CREATEDB]
#   pg-cluster.sh ensure-db DIR PORT DB OWNER
#   pg-cluster.sh password-file FILE
#   pg-cluster.sh free-port
# or source it and call the pgc_* functions.
#
# Run as root, the cluster belongs to the "postgres" user and every server
# command runs as that user; run as anyone else, it belongs to that user.
# The cluster's superuser is the owner of DIR/data and logs in by peer
# authentication over the socket; every other role logs in with a password.
# Passwords travel only through 0600 files and psql's standard input.
set -euo pipefail

PGC_BIN=${PGC_BIN:-/usr/lib/postgresql/15/bin}

pgc_die() {
  echo "pg-cluster: $*" >&2
  return 1
}

pgc_abs() {
  local dir=$1
  mkdir -p "$dir"
  (cd "$dir" && pwd -P)
}

# As root, the cluster's owner must be able to reach its folder, and a
# checkout under a private home folder (such as /root) is not searchable by
# it. The cluster then lives under /var/tmp and DIR is a link to it.
pgc_place() {
  local dir=$1 parent target
  [[ -e $dir || -L $dir ]] && return 0
  ((EUID == 0)) || return 0
  parent=$(pgc_abs "$(dirname "$dir")")
  runuser -u postgres -- test -x "$parent" 2>/dev/null && return 0
  target=$(mktemp -d /var/tmp/kavrel-pg.XXXXXX)
  chmod 755 "$target"
  ln -s "$target" "$dir"
}

# Removes a cluster folder, and the folder it links to, if any.
pgc_remove() {
  local dir=$1
  if [[ -L $dir ]]; then
    rm -rf "$(readlink -f "$dir")"
    rm -f "$dir"
  else
    rm -rf "$dir"
  fi
}

# The operating-system user that owns (or will own) the cluster in DIR.
pgc_owner() {
  if [[ -d $1/data ]]; then
    stat -c %U "$1/data"
  elif ((EUID == 0)); then
    echo postgres
  else
    id -un
  fi
}

# Runs a command as the cluster owner, without any PG* variables of the caller.
pgc_as_owner() {
  local owner=$1
  shift
  local clean=(env -u PGHOST -u PGPORT -u PGUSER -u PGDATABASE -u PGPASSWORD
    -u PGPASSFILE -u PGSERVICE -u PGDATA)
  if [[ $owner == "$(id -un)" ]]; then
    "${clean[@]}" "$@"
  elif ((EUID == 0)); then
    runuser -u "$owner" -- "${clean[@]}" "$@"
  else
    pgc_die "the cluster belongs to $owner; run as $owner or root"
  fi
}

pgc_is_initialized() {
  [[ -f $1/data/PG_VERSION ]]
}

pgc_is_running() {
  local dir=$1
  pgc_is_initialized "$dir" || return 1
  pgc_as_owner "$(pgc_owner "$dir")" "$PGC_BIN/pg_ctl" -D "$dir/data" status >/dev/null 2>&1
}

# Port of the running server in DIR (line 4 of postmaster.pid).
pgc_running_port() {
  sed -n 4p "$1/data/postmaster.pid"
}

pgc_free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

pgc_port_is_free() {
  /usr/bin/python3 - "$1" <<'PY'
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(1)
PY
}

# Creates FILE with a random password (mode 0600) unless it already exists.
pgc_password_file() {
  local file=$1
  if [[ ! -s $file ]]; then
    mkdir -p "$(dirname "$file")"
    rm -f "$file"
    (umask 077 && openssl rand -hex 24 >"$file")
  fi
  chmod 600 "$file"
}

pgc_init() {
  local dir owner
  pgc_place "$1"
  dir=$(pgc_abs "$1")
  owner=$(pgc_owner "$dir")
  pgc_is_initialized "$dir" && return 0

  # Configure a fresh cluster under a temporary name, so that DIR/data only
  # ever holds a complete one.
  local new=$dir/data.new
  rm -rf "$dir/data" "$new"
  mkdir -p "$dir/socket" "$dir/log"
  if ((EUID == 0)); then
    chown "$owner:" "$dir" "$dir/socket" "$dir/log"
  fi
  pgc_as_owner "$owner" test -w "$dir" ||
    pgc_die "$owner cannot reach $dir; every folder above it must be searchable by $owner"

  pgc_as_owner "$owner" "$PGC_BIN/initdb" -D "$new" -E UTF8 --locale=C.UTF-8 -N \
    --auth-local=peer --auth-host=scram-sha-256 >"$dir/log/initdb.log"

  pgc_as_owner "$owner" tee "$new/pg_hba.conf" >/dev/null <<EOF
# type database user address method
local all $owner peer
local all all scram-sha-256
host all all 127.0.0.1/32 scram-sha-256
EOF
  pgc_as_owner "$owner" tee -a "$new/postgresql.conf" >/dev/null <<'EOF'

# Private cluster settings
password_encryption = scram-sha-256
EOF
  pgc_as_owner "$owner" mv "$new" "$dir/data"
}

pgc_start() {
  local dir port owner sock
  dir=$(pgc_abs "$1")
  port=$2
  pgc_is_initialized "$dir" || pgc_die "no cluster in $dir; run init first"
  owner=$(pgc_owner "$dir")
  sock=$dir/socket

  if pgc_is_running "$dir"; then
    [[ $(pgc_running_port "$dir") == "$port" ]] && return 0
    pgc_stop "$dir"
  fi
  # A Unix socket path is limited to 107 bytes.
  ((${#sock} + 20 < 108)) || pgc_die "socket path too long: $sock"

  if ! pgc_as_owner "$owner" "$PGC_BIN/pg_ctl" -D "$dir/data" -l "$dir/log/postgresql.log" \
    -w -t 60 -o "-c listen_addresses=127.0.0.1 -p $port -k '$sock' -c fsync=off" start >/dev/null; then
    tail -n 20 "$dir/log/postgresql.log" >&2 || true
    pgc_die "could not start the cluster in $dir on port $port"
  fi
}

pgc_stop() {
  local dir=$1
  pgc_is_running "$dir" || return 0
  pgc_as_owner "$(pgc_owner "$dir")" "$PGC_BIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
}

pgc_psql() {
  local dir port owner
  dir=$(pgc_abs "$1")
  port=$2
  shift 2
  owner=$(pgc_owner "$dir")
  pgc_as_owner "$owner" "$PGC_BIN/psql" -X -v ON_ERROR_STOP=1 \
    -h "$dir/socket" -p "$port" -U "$owner" -d postgres "$@"
}

pgc_check_name() {
  [[ $1 =~ ^[a-z_][a-z0-9_]*$ ]] || pgc_die "not a plain lower-case SQL name: $1"
}

pgc_ensure_role() {
  local dir=$1 port=$2 role=$3 pwfile=$4 createdb=${5:-} password
  pgc_check_name "$role"
  [[ -z $createdb || $createdb == CREATEDB ]] || pgc_die "expected CREATEDB, got $createdb"
  [[ -n $createdb ]] || createdb=NOCREATEDB
  [[ -s $pwfile ]] || pgc_die "missing password file $pwfile"
  password=$(<"$pwfile")
  password=${password//\'/\'\'}

  # The statement carries the password, so it must never reach the server log.
  pgc_psql "$dir" "$port" -q <<EOF
\set VERBOSITY terse
SET log_statement = 'none';
SET log_min_error_statement = panic;
SELECT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '$role') AS role_exists \gset
\if :role_exists
ALTER ROLE $role WITH LOGIN $createdb PASSWORD '$password';
\else
CREATE ROLE $role WITH LOGIN $createdb PASSWORD '$password';
\endif
EOF
}

pgc_ensure_db() {
  local dir=$1 port=$2 db=$3 owner=$4
  pgc_check_name "$db"
  pgc_check_name "$owner"
  pgc_psql "$dir" "$port" -q <<EOF
SELECT NOT EXISTS (SELECT 1 FROM pg_database WHERE datname = '$db') AS db_missing \gset
\if :db_missing
CREATE DATABASE $db OWNER $owner;
\else
ALTER DATABASE $db OWNER TO $owner;
\endif
EOF
}

pgc_main() {
  local usage="usage: pg-cluster.sh init|start|stop|psql|ensure-role|ensure-db|password-file|free-port ..."
  (($# > 0)) || pgc_die "$usage"
  local cmd=$1
  shift
  case $cmd in
    init) (($# == 1)) || pgc_die "usage: init DIR"; pgc_init "$@" ;;
    start) (($# == 2)) || pgc_die "usage: start DIR PORT"; pgc_start "$@" ;;
    stop) (($# == 1)) || pgc_die "usage: stop DIR"; pgc_stop "$@" ;;
    psql) (($# >= 2)) || pgc_die "usage: psql DIR PORT [args...]"; pgc_psql "$@" ;;
    ensure-role)
      (($# == 4 || $# == 5)) || pgc_die "usage: ensure-role DIR PORT ROLE PASSWORD_FILE [CREATEDB]"
      pgc_ensure_role "$@" ;;
    ensure-db) (($# == 4)) || pgc_die "usage: ensure-db DIR PORT DB OWNER"; pgc_ensure_db "$@" ;;
    password-file) (($# == 1)) || pgc_die "usage: password-file FILE"; pgc_password_file "$@" ;;
    free-port) pgc_free_port ;;
    *) pgc_die "$usage" ;;
  esac
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  pgc_main "$@"
fi
