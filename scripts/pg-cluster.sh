#!/usr/bin/env bash
# A private PostgreSQL cluster kept in one folder:
#   DIR/data    the cluster's files
#   DIR/socket  its Unix socket
#   DIR/log     its server log
#
# Use as a command:
#   pg-cluster.sh init DIR
#   pg-cluster.sh configure DIR <SETTINGS
#   pg-cluster.sh start DIR PORT
#   pg-cluster.sh stop DIR
#   pg-cluster.sh psql DIR PORT [psql args...]
#   pg-cluster.sh ensure-role DIR PORT ROLE PASSWORD_FILE [CREATEDB] [CREATEROLE]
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
#
# DIR may be a link (see pgc_place): every entry point resolves it first,
# because the cluster's owner may not be able to follow the path it was given.
# The server programs are those of `pg_config --bindir`, else of the newest
# /usr/lib/postgresql/*/bin; PGC_BIN overrides both.
#
# PGC_SCRAM_ITERATIONS, when set, stores the roles' passwords as SCRAM
# secrets of that many iterations instead of the server's 4096. The sign-in
# is the same SCRAM exchange; only the client's key stretching is shorter.
# The test command sets it: some thousand sessions each spend a tenth of
# their start on the stretching.
set -euo pipefail

pgc_die() {
  echo "pg-cluster: $*" >&2
  return 1
}

# The folder of initdb, pg_ctl and psql, found once.
pgc_bin() {
  if [[ -z ${PGC_BIN:-} ]]; then
    local dir
    dir=$(pg_config --bindir 2>/dev/null || true)
    if [[ ! -x $dir/initdb ]]; then
      dir=$(find /usr/lib/postgresql -mindepth 2 -maxdepth 2 -name bin 2>/dev/null | sort -V | tail -n 1)
    fi
    [[ -n $dir && -x $dir/initdb ]] ||
      pgc_die "no PostgreSQL server programs (pg_config --bindir, /usr/lib/postgresql/*/bin)" || return
    PGC_BIN=$dir
  fi
  echo "$PGC_BIN"
}

# DIR with every link resolved, made if missing.
pgc_abs() {
  local dir=$1
  [[ -d $dir ]] || mkdir -p "$dir"
  (CDPATH='' cd -P -- "$dir" && pwd -P)
}

# DIR with every link resolved, as given when it does not exist. A folder
# the caller may enter is resolved by the shell itself: the tests stop and
# start a server through these functions many times, and each program
# started costs more than the shell's own work.
pgc_resolve() {
  if [[ -d $1 ]] && (CDPATH='' cd -P -- "$1" 2>/dev/null && pwd -P); then
    return 0
  elif [[ -e $1 ]]; then
    readlink -f -- "$1"
  else
    echo "$1"
  fi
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
  local dir
  dir=$(pgc_resolve "$1")
  if [[ -d $dir/data ]]; then
    stat -c %U "$dir/data"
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
  local clean=(-u PGHOST -u PGPORT -u PGUSER -u PGDATABASE -u PGPASSWORD
    -u PGPASSFILE -u PGSERVICE -u PGDATA)
  local entry uid gid home
  entry=$(getent passwd "$owner") || pgc_die "no such user: $owner" || return
  IFS=: read -r _ _ uid gid _ home _ <<<"$entry"
  if ((uid == EUID)); then
    env "${clean[@]}" "$@"
  elif ((EUID == 0)); then
    # From a folder the owner can enter: the caller's may be private.
    # setpriv changes the user without a PAM session, three times faster
    # than runuser (about 35 against 100 ms here), and a test stops and
    # starts a server through it many times.
    # The owner's home and names, as runuser would set them.
    (cd / && exec setpriv --reuid="$uid" --regid="$gid" --init-groups -- \
      env "${clean[@]}" HOME="${home:-/}" USER="$owner" LOGNAME="$owner" "$@")
  else
    pgc_die "the cluster belongs to $owner; run as $owner or root"
  fi
}

# Whether DIR holds a cluster. The caller follows its own path's links.
pgc_is_initialized() {
  [[ -f $1/data/PG_VERSION ]]
}

# pg_ctl status of the cluster in DIR: 0 running, 3 not running (or no
# cluster), anything else when it cannot tell.
pgc_status() {
  local dir status=0
  dir=$(pgc_resolve "$1")
  pgc_is_initialized "$dir" || return 3
  pgc_bin >/dev/null || return 4
  pgc_as_owner "$(pgc_owner "$dir")" "$PGC_BIN/pg_ctl" -D "$dir/data" status >/dev/null 2>&1 || status=$?
  return "$status"
}

# Whether the cluster in DIR runs: 0 yes, 1 no, 2 (with a message) when
# that cannot be told.
pgc_is_running() {
  local status=0
  pgc_status "$1" || status=$?
  case $status in
    0) return 0 ;;
    3) return 1 ;;
    *)
      pgc_die "cannot tell whether the cluster in $1 runs (pg_ctl status: $status)" || true
      return 2
      ;;
  esac
}

# Port of the running server in DIR (line 4 of postmaster.pid).
pgc_running_port() {
  sed -n 4p "$(pgc_resolve "$1")/data/postmaster.pid"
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
  local dir owner bin
  bin=$(pgc_bin)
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

  pgc_as_owner "$owner" "$bin/initdb" -D "$new" -E UTF8 --locale=C.UTF-8 -N \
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

# Appends the settings on standard input to the postgresql.conf of the
# cluster in DIR, as its owner (the last line that sets a name wins), through
# DIR's resolved path: the owner may not be able to follow the one given.
pgc_configure() {
  local dir
  dir=$(pgc_resolve "$1")
  pgc_is_initialized "$dir" || pgc_die "no cluster in $dir; run init first" || return
  pgc_as_owner "$(pgc_owner "$dir")" tee -a "$dir/data/postgresql.conf" >/dev/null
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

  if ! pgc_as_owner "$owner" "$(pgc_bin)/pg_ctl" -D "$dir/data" -l "$dir/log/postgresql.log" \
    -w -t 60 -o "-c listen_addresses=127.0.0.1 -p $port -k '$sock' -c fsync=off" start >/dev/null; then
    tail -n 20 "$dir/log/postgresql.log" >&2 || true
    pgc_die "could not start the cluster in $dir on port $port"
  fi
}

# Stops the cluster in DIR if it runs. A cluster that still runs afterwards,
# or whose state cannot be told, is an error.
pgc_stop() {
  local dir
  dir=$(pgc_resolve "$1")
  local running=0
  pgc_is_running "$dir" || running=$?
  case $running in
    1) return 0 ;;
    2) return 1 ;;
  esac
  pgc_as_owner "$(pgc_owner "$dir")" "$(pgc_bin)/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null ||
    pgc_die "could not stop the cluster in $dir" || return
  running=0
  pgc_is_running "$dir" || running=$?
  ((running == 1)) || pgc_die "the cluster in $dir still runs after stopping it"
}

pgc_psql() {
  local dir port owner
  dir=$(pgc_abs "$1")
  port=$2
  shift 2
  owner=$(pgc_owner "$dir")
  pgc_as_owner "$owner" "$(pgc_bin)/psql" -X -v ON_ERROR_STOP=1 \
    -h "$dir/socket" -p "$port" -U "$owner" -d postgres "$@"
}

pgc_check_name() {
  [[ $1 =~ ^[a-z_][a-z0-9_]*$ ]] || pgc_die "not a plain lower-case SQL name: $1"
}

# The SCRAM-SHA-256 secret (RFC 5803, as the server stores it) of the
# password in FILE, with a random salt and ITERATIONS iterations.
pgc_scram_secret() {
  [[ $2 =~ ^[1-9][0-9]*$ ]] || pgc_die "expected a number of iterations, got $2"
  # shellcheck disable=SC2016 # a Python program, expanded by nothing
  python3 -c '
import base64, hashlib, hmac, os, sys
# As $(<FILE) reads it: without the final newlines.
password = open(sys.argv[1], "rb").read().rstrip(b"\n")
iterations = int(sys.argv[2])
salt = os.urandom(16)
salted = hashlib.pbkdf2_hmac("sha256", password, salt, iterations)
client_key = hmac.new(salted, b"Client Key", "sha256").digest()
server_key = hmac.new(salted, b"Server Key", "sha256").digest()
text = lambda value: base64.b64encode(value).decode()
print("SCRAM-SHA-256$%d:%s$%s:%s" % (iterations, text(salt),
      text(hashlib.sha256(client_key).digest()), text(server_key)))
' "$1" "$2"
}

pgc_ensure_role() {
  local dir=$1 port=$2 role=$3 pwfile=$4 attribute attributes=() password
  pgc_check_name "$role"
  for attribute in "${@:5}"; do
    [[ $attribute == CREATEDB || $attribute == CREATEROLE ]] ||
      pgc_die "expected CREATEDB or CREATEROLE, got $attribute"
  done
  [[ " ${*:5} " == *" CREATEDB "* ]] && attributes+=(CREATEDB) || attributes+=(NOCREATEDB)
  [[ " ${*:5} " == *" CREATEROLE "* ]] && attributes+=(CREATEROLE) || attributes+=(NOCREATEROLE)
  [[ -s $pwfile ]] || pgc_die "missing password file $pwfile"
  if [[ -n ${PGC_SCRAM_ITERATIONS:-} ]]; then
    password=$(pgc_scram_secret "$pwfile" "$PGC_SCRAM_ITERATIONS")
  else
    password=$(<"$pwfile")
  fi
  password=${password//\'/\'\'}

  # The statement carries the password, so it must never reach the server log.
  pgc_psql "$dir" "$port" -q <<EOF
\set VERBOSITY terse
SET log_statement = 'none';
SET log_min_error_statement = panic;
SELECT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '$role') AS role_exists \gset
\if :role_exists
ALTER ROLE $role WITH LOGIN ${attributes[*]} PASSWORD '$password';
\else
CREATE ROLE $role WITH LOGIN ${attributes[*]} PASSWORD '$password';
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
  local usage="usage: pg-cluster.sh init|configure|start|stop|psql|ensure-role|ensure-db|password-file|free-port ..."
  (($# > 0)) || pgc_die "$usage"
  local cmd=$1
  shift
  case $cmd in
    init) (($# == 1)) || pgc_die "usage: init DIR"; pgc_init "$@" ;;
    configure) (($# == 1)) || pgc_die "usage: configure DIR <SETTINGS"; pgc_configure "$@" ;;
    start) (($# == 2)) || pgc_die "usage: start DIR PORT"; pgc_start "$@" ;;
    stop) (($# == 1)) || pgc_die "usage: stop DIR"; pgc_stop "$@" ;;
    psql) (($# >= 2)) || pgc_die "usage: psql DIR PORT [args...]"; pgc_psql "$@" ;;
    ensure-role)
      (($# >= 4 && $# <= 6)) || pgc_die "usage: ensure-role DIR PORT ROLE PASSWORD_FILE [CREATEDB] [CREATEROLE]"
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
