#!/usr/bin/env bash
# Builds Kavrel Alerts and runs every test against a throwaway PostgreSQL
# cluster in .local/test, made anew on each run and stopped at the end; then
# the installation and the Debian package (installed, started and removed
# again), a smoke run of the benchmark, a short fuzzing run, the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the secrets check,
# and the README's first command on a fresh clone. Exits non-zero if any of
# them failed.
#
#   bash scripts/test.sh                   everything (what CI runs)
#   bash scripts/test.sh -R tst_dataset    only ctest, with these arguments
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)
ctest_args=("$@")
full=true
((${#ctest_args[@]} == 0)) || full=false

# Each stage's time, printed at the end, pass or fail.
stage_name=
stage_start=$SECONDS
stage_times=()
stage_done() {
  [[ -z $stage_name ]] || stage_times+=("$(printf '%-28s %4d s' "$stage_name" $((SECONDS - stage_start)))")
  stage_name=
}
stage() {
  stage_done
  stage_name=$*
  stage_start=$SECONDS
  echo "test: ---- $* ($(date +%T))"
}
# shellcheck disable=SC2317 # called from the EXIT trap
print_stage_times() {
  stage_done
  ((${#stage_times[@]} > 0)) || return 0
  echo "test: stage times"
  printf '  %s\n' "${stage_times[@]}"
  printf '  %-28s %4d s\n' "whole run" "$SECONDS"
}

stage "install and build"
bash scripts/install-deps.sh
bash scripts/build.sh -DKAVREL_BENCH=ON

status=0
if $full; then
  stage "format, include and unit checks"
  bash scripts/check-format.sh || status=1
  python3 scripts/check-includes.py build || status=1
  bash scripts/check-units.sh build || status=1
fi

stage "servers and template database"

# shellcheck source=scripts/pg-cluster.sh
source scripts/pg-cluster.sh
# shellcheck source=scripts/pg-tls.sh
source scripts/pg-tls.sh
# shellcheck source=scripts/mail-server.sh
source scripts/mail-server.sh
# shellcheck source=scripts/x-display.sh
source scripts/x-display.sh

# The server programs, found once: every later pg-cluster.sh (the tests stop
# and start clusters with it) takes them from PGC_BIN. And the tests that run
# psql take the server's own program: the one in the PATH may be a wrapper
# that picks a version first, which costs more than the session it starts.
PGC_BIN=$(pgc_bin)
export PGC_BIN
export KAVREL_TEST_PSQL=$PGC_BIN/psql

state=$root/.local/test
pgdir=$state/pg
password_file=$state/db-password
settings_name=kavrel-test.ini

faultdir=$state/pg-fault
tlsdir=$state/pg-tls
# Everything this script starts stops when it ends, pass or fail; a server
# that could not be stopped fails the run.
# shellcheck disable=SC2317 # called from the EXIT trap
cleanup() {
  local status=$? dir
  print_stage_times
  mail_stop
  x_stop
  for dir in "$tlsdir" "$faultdir" "$pgdir"; do
    if ! pgc_stop "$dir"; then
      echo "test: could not stop the database in $dir" >&2
      status=1
    fi
  done
  exit "$status"
}
trap cleanup EXIT

# Every sign-in runs pgcrypto's bcrypt in PL/pgSQL, and a run opens some
# 900 server sessions: each test server loads both libraries once, when it
# starts, rather than every session loading them anew (a tenth of a signed-in
# session's server time). The sessions behave the same.
preload_libraries() {
  echo "shared_preload_libraries = 'pgcrypto,plpgsql'" | pgc_configure "$1"
}

# The test accounts' passwords: a SCRAM secret of few iterations
# (scripts/pg-cluster.sh).
export PGC_SCRAM_ITERATIONS=16

pgc_stop "$pgdir"
pgc_remove "$pgdir"
rm -f "$password_file" "$state/app-password" "$state/alert-password" "$state/$settings_name"
mkdir -p "$state"
pgc_init "$pgdir"
preload_libraries "$pgdir"
port=$(pgc_free_port)

pgc_start "$pgdir" "$port"
echo "test: database running in $pgdir on port $port"

# Two accounts, as in every installation: kavrel_test owns the databases and
# their tables and makes every test database; the client under test signs in
# as kavrel_test_app (KAVREL_TEST_SETTINGS), a client of each of them.
client_password_file=$state/app-password
pgc_password_file "$password_file"
pgc_password_file "$client_password_file"
pgc_ensure_role "$pgdir" "$port" kavrel_test "$password_file" CREATEDB CREATEROLE
# The tests end a client's session in the middle of a statement as the owner.
pgc_psql "$pgdir" "$port" -q -c "GRANT pg_signal_backend TO kavrel_test"
pgc_ensure_role "$pgdir" "$port" kavrel_test_app "$client_password_file"
# And an alert service's account, a member of kavrel_alert once the template
# made that role.
alert_password_file=$state/alert-password
pgc_password_file "$alert_password_file"
pgc_ensure_role "$pgdir" "$port" kavrel_test_alert "$alert_password_file"
export KAVREL_TEST_ALERT_USER=kavrel_test_alert
export KAVREL_TEST_ALERT_PASSWORD_FILE=$alert_password_file
export KAVREL_TEST_OWNER=kavrel_test
export KAVREL_TEST_OWNER_PASSWORD_FILE=$password_file

# Mail: the test mail server (scripts/mail-server.sh) keeps every message in
# $maildir/messages and refuses every recipient at refused.example. The tests
# also start extra instances of it (no STARTTLS, silent) and find it, its
# certificates and the messages through the KAVREL_TEST_* variables.
maildir=$state/mail
rm -rf "$maildir"
mail_start "$maildir" kavrel-test@mail.localhost "$maildir/server.log" --refuse-domain refused.example
echo "test: mail server running on port $mail_port, messages in $maildir/messages"
mail_args=(
  "${mail_settings_args[@]}"
  # Short, so that the silent-server tests end soon.
  --mail IdSMTP1Timeout=3
)
export KAVREL_TEST_MAIL_DIR=$maildir/messages
export KAVREL_TEST_SMTP_SERVER=$root/scripts/mail-server.py
export KAVREL_TEST_SMTP_TLS=$maildir/tls

# Through the socket folder, where libpq uses no TLS and the client asks for
# none; the TLS server below is reached by host name.
settings_args=(
  --dir "$state" --file-name "$settings_name"
  --host "$pgdir/socket" --port "$port"
  --database postgres --user kavrel_test_app --password-file "$client_password_file"
  --bcrypt-cost 4 "${mail_args[@]}"
)
build/bin/kavrel-setup settings "${settings_args[@]}"

# The schema, applied once per run by kavrel-setup to a template database on
# a server; every test database is a copy of it (tests/support/testdatabase.cpp).
export KAVREL_TEST_TEMPLATE=kavrel_template
# Further arguments go to kavrel-setup settings (a later option wins).
make_template() {
  local dir=$1 port=$2 ini=kavrel-template-$2.ini
  shift 2
  pgc_psql "$dir" "$port" -q -c "CREATE DATABASE $KAVREL_TEST_TEMPLATE OWNER kavrel_test"
  build/bin/kavrel-setup settings --dir "$state" --file-name "$ini" \
    --host "$dir/socket" --port "$port" --database "$KAVREL_TEST_TEMPLATE" \
    --user kavrel_test_app --password-file "$client_password_file" --bcrypt-cost 4 "$@" >/dev/null
  build/bin/kavrel-setup schema --settings "$state/$ini" \
    --owner kavrel_test --owner-password-file "$password_file" >/dev/null 2>"$state/schema-$port.log" ||
    { cat "$state/schema-$port.log" >&2; return 1; }
  rm -f "$state/$ini"
  # What only a database superuser may take from every role (the owner
  # kavrel_test is none; kavrel-setup said so above): as an installation's
  # administrator does once.
  pgc_psql "$dir" "$port" -q -d "$KAVREL_TEST_TEMPLATE" \
    -c "SELECT kavrel_private.restrict_public_functions()" >/dev/null
  # No session may sit in a template while it is copied.
  pgc_psql "$dir" "$port" -q -c \
    "ALTER DATABASE $KAVREL_TEST_TEMPLATE WITH IS_TEMPLATE true ALLOW_CONNECTIONS false"
}
make_template "$pgdir" "$port"
pgc_psql "$pgdir" "$port" -q -c "GRANT kavrel_alert TO kavrel_test_alert"

export KAVREL_TEST_SETTINGS=$state/$settings_name
export QT_QPA_PLATFORM=offscreen

# The X display of the window tests (kavrel_add_xcb_test): Xvfb with openbox.
x_start "$state/x"
echo "test: X display $x_display with openbox"
export KAVREL_TEST_DISPLAY=$x_display

# The fault server: a second cluster that the reliability tests stop and
# start in the middle of a session, and whose statement log shows every
# statement a client sent (application_name "kavrel").
pgc_stop "$faultdir"
pgc_remove "$faultdir"
pgc_init "$faultdir"
preload_libraries "$faultdir"
fault_port=$(pgc_free_port)
pgc_start "$faultdir" "$fault_port"
pgc_ensure_role "$faultdir" "$fault_port" kavrel_test "$password_file" CREATEDB CREATEROLE
pgc_ensure_role "$faultdir" "$fault_port" kavrel_test_app "$client_password_file"
pgc_ensure_role "$faultdir" "$fault_port" kavrel_test_alert "$alert_password_file"
make_template "$faultdir" "$fault_port"
pgc_psql "$faultdir" "$fault_port" -q -c "GRANT kavrel_alert TO kavrel_test_alert"
pgc_psql "$faultdir" "$fault_port" -q -c "ALTER SYSTEM SET log_statement = 'all'" \
  -c "ALTER SYSTEM SET log_line_prefix = '%m [%p] %d %a: '" -c "SELECT pg_reload_conf()" >/dev/null
build/bin/kavrel-setup settings --dir "$state" --file-name kavrel-fault.ini \
  --host "$faultdir/socket" --port "$fault_port" \
  --database postgres --user kavrel_test_app --password-file "$client_password_file" \
  --bcrypt-cost 4 "${mail_args[@]}" >/dev/null
export KAVREL_TEST_FAULT_SETTINGS=$state/kavrel-fault.ini
export KAVREL_TEST_FAULT_CLUSTER=$faultdir
export KAVREL_TEST_FAULT_PORT=$fault_port
export KAVREL_TEST_FAULT_LOG=$faultdir/log/postgresql.log
export KAVREL_TEST_CLUSTER_SCRIPT=$root/scripts/pg-cluster.sh

# The TLS server: a third cluster that takes TLS connections only
# (scripts/pg-tls.sh), with a certificate for localhost from its own
# throwaway authority. tst_transportsecurity checks what it accepts and
# refuses, and a few tests run once more against it
# (kavrel_register_tls_test), through KAVREL_TEST_TLS_*.
start_tls_server() {
  local port ini=kavrel-tls.ini
  pgc_stop "$tlsdir"
  pgc_remove "$tlsdir"
  rm -rf "$state/tls" "$state/tls-other"
  pgtls_init "$tlsdir" "$state/tls" "DNS:localhost"
  preload_libraries "$tlsdir"
  # Another authority, which never signed the server's certificate.
  bash scripts/mail-cert.sh "$state/tls-other" "DNS:localhost"
  port=$(pgc_free_port)
  pgc_start "$tlsdir" "$port"
  pgc_ensure_role "$tlsdir" "$port" kavrel_test "$password_file" CREATEDB CREATEROLE
  pgc_ensure_role "$tlsdir" "$port" kavrel_test_app "$client_password_file"
  local tls_args=(--host localhost --ssl-mode verify-full --ssl-root-cert "$state/tls/ca.crt")
  make_template "$tlsdir" "$port" "${tls_args[@]}"
  build/bin/kavrel-setup settings --dir "$state" --file-name "$ini" --port "$port" \
    --database postgres --user kavrel_test_app --password-file "$client_password_file" \
    --bcrypt-cost 4 "${tls_args[@]}" \
    "${mail_args[@]}" >/dev/null
  export KAVREL_TEST_TLS_SETTINGS=$state/$ini
  export KAVREL_TEST_TLS_OTHER_CA=$state/tls-other/ca.crt
  echo "test: TLS-only database running in $tlsdir on port $port"
}
start_tls_server

# Account passwords the tests learn from e-mails, for the secrets check.
export KAVREL_TEST_SECRETS_FILE=$state/learnt-secrets
: >"$KAVREL_TEST_SECRETS_FILE"

# Secret store: the tests run in a private D-Bus session with an unlocked
# gnome-keyring holding the secrets, in a throwaway home folder, so they
# never touch the desktop's own store.
# The compiler cache stays the user's own: under the throwaway home the
# sanitizer build would start from an empty cache on every run.
home=$state/home
rm -rf "$home"
mkdir -p "$home"
if command -v ccache >/dev/null; then
  CCACHE_DIR=$(ccache --get-config cache_dir)
  export CCACHE_DIR
fi
in_session() {
  HOME=$home XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home/run \
    dbus-run-session -- sh -c '
      mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
      echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
      exec "$@"
    ' sh "$@"
}
# The benchmark's smoke run (bench/run.sh --smoke) with this build's
# programs, from a copy of the working tree (what is committed and what is
# not yet, without builds and .local) in a private folder of the home
# folder: mode 0700, as a newcomer's clone in root's home is, which the
# cluster's owner cannot search (scripts/pg-cluster.sh, pgc_place).
bench_smoke() {
  local copy status=0
  copy=$(mktemp -d "${HOME:-/root}/kavrel-bench-check.XXXXXX")
  chmod 700 "$copy"
  if ((EUID == 0)) && runuser -u postgres -- test -x "$copy" 2>/dev/null; then
    echo "test: postgres can search $copy" >&2
    rm -rf "$copy"
    return 1
  fi
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      [[ ! -e $file ]] || printf '%s\0' "$file"
    done |
    tar --null -T - -cf - | tar -C "$copy" -xf - || status=$?
  ((status != 0)) || bash "$copy/bench/run.sh" --smoke --build-dir "$root/build" || status=$?
  rm -rf "$copy"
  return "$status"
}

stage "ctest"
# Four tests at a time on two cores: most of a test's time is spent waiting
# for the database servers, the mail server, the X display and the clusters
# the tests stop and start, and two at a time leave the cores idle part of
# the time.
in_session ctest --test-dir build --output-on-failure -j4 --timeout 600 --no-tests=error "${ctest_args[@]}" ||
  status=$?

outputs=(build/Testing/Temporary build/screenshots "$faultdir/log")
if $full; then
  # The installation and the Debian package (scripts/check-package.sh): the
  # installed client opens its login window on a database of its own, made
  # from the template, with the settings in a user's folder.
  stage "installation and package"
  pgc_psql "$pgdir" "$port" -q -c \
    "CREATE DATABASE kavrel_package TEMPLATE $KAVREL_TEST_TEMPLATE OWNER kavrel_test"
  build/bin/kavrel-setup settings "${settings_args[@]}" --file-name kavrel-package.ini \
    --database kavrel_package >/dev/null
  KAVREL_PACKAGE_SETTINGS=$state/kavrel-package.ini bash scripts/check-package.sh build || status=1
  rm -f "$state/kavrel-package.ini"

  stage "benchmark smoke run"
  bench_smoke || status=1
  stage "fuzzing (build and run)"
  bash scripts/fuzz.sh --smoke || status=1
  stage "sanitizers (build and suite)"
  in_session bash scripts/sanitizers.sh || status=1
  outputs+=(build-asan/Testing/Temporary)
fi

# No secret of the run reached what the client printed or wrote: the test
# output, every statement it sent (the fault server's log), the pictures.
stage "secrets check"
secrets=$state/all-secrets
(umask 077 && cat "$password_file" "$client_password_file" "$alert_password_file" \
  "$mail_password_file" \
  "$KAVREL_TEST_SECRETS_FILE" >"$secrets")
bash scripts/check-secrets.sh "$secrets" "${outputs[@]}" || status=1
rm -f "$secrets"

if $full; then
  # The README's first command on a fresh clone of HEAD, in a throwaway folder.
  stage "demo check on a fresh clone"
  bash scripts/check-demo.sh || status=1
fi
exit "$status"
