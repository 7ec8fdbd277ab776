#!/usr/bin/env bash
# First run of Kavrel Alerts on this machine: installs what is missing, builds,
# starts a private demo database in .local/demo, the alert service beside it,
# and opens the client. Arguments are passed on to the client. The database,
# the mail server and the alert service stop when the client exits.
# KAVREL_DEMO_CLIENT names another program of build/bin to open instead of the
# client (scripts/check-demo.sh opens the client with a scripted person).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)

client_name=${KAVREL_DEMO_CLIENT:-kavrel}
bash scripts/install-deps.sh --demo
# Only the programs the demo runs, and a new compiler warning stays a warning.
programs=(kavrel kavrel-setup kavrel-alertd)
[[ $client_name == kavrel ]] || programs+=("$client_name")
bash scripts/build.sh --programs "${programs[@]}"

# shellcheck source=scripts/pg-cluster.sh
source scripts/pg-cluster.sh
# shellcheck source=scripts/mail-server.sh
source scripts/mail-server.sh

state=$root/.local/demo
pgdir=$state/pg
port_file=$state/port
password_file=$state/db-password
bin=$root/build/bin

mkdir -p "$state"
pgc_init "$pgdir"

# Keep the port chosen on the first run unless something else has taken it.
if pgc_is_running "$pgdir"; then
  port=$(pgc_running_port "$pgdir")
else
  port=$(cat "$port_file" 2>/dev/null || true)
  if [[ -z $port ]] || ! pgc_port_is_free "$port"; then
    port=$(pgc_free_port)
  fi
fi
echo "$port" >"$port_file"

trap 'pgc_stop "$pgdir" || { echo "demo: could not stop the database in $pgdir" >&2; exit 1; }' EXIT
pgc_start "$pgdir" "$port"
echo "demo: database running in $pgdir on port $port"

# Two accounts, as in every installation: kavrel owns the database and its
# tables and sets them up; the client signs in as kavrel_app, which sees a
# group's rows only once a person signed in.
client_password_file=$state/app-password
pgc_password_file "$password_file"
pgc_password_file "$client_password_file"
pgc_ensure_role "$pgdir" "$port" kavrel "$password_file" CREATEROLE
pgc_ensure_role "$pgdir" "$port" kavrel_app "$client_password_file"
# And the alert service's own account, which reads every group and writes
# only the sent flags and its ledger.
alert_password_file=$state/alertd-password
pgc_password_file "$alert_password_file"
pgc_ensure_role "$pgdir" "$port" kavrel_alertd "$alert_password_file"
pgc_ensure_db "$pgdir" "$port" kavrel kavrel

# Through the cluster's socket folder, which only this machine's users
# reach and libpq never encrypts: no SslMode is written, and the client asks
# for none there (to a host name it would ask for verify-full).
settings_args=(
  --dir "$bin"
  --host "$pgdir/socket" --port "$port"
  --database kavrel --user kavrel_app --password-file "$client_password_file"
)
# The demo mail server (scripts/mail-server.sh) stands in for the relay of a
# real installation and for the newcomer's mailbox: it keeps every account
# e-mail in $maildir/messages and prints the address and password it carries.
maildir=$state/mail
trap 'mail_stop; pgc_stop "$pgdir" || { echo "demo: could not stop the database in $pgdir" >&2; exit 1; }' EXIT
mail_start "$maildir" kavrel-demo@mail.localhost "" --show-passwords
echo "demo: mail server running on port $mail_port; account e-mails are kept in $maildir/messages"
settings_args+=("${mail_settings_args[@]}")
"$bin/kavrel-setup" settings "${settings_args[@]}"
"$bin/kavrel-setup" schema --settings "$bin/kavrel.ini" --owner kavrel --owner-password-file "$password_file"
# The owner kavrel is no database superuser: what only one may take from every
# role (advisory locks, ending sessions, large objects), the cluster's
# superuser takes, as an installation's administrator does once.
pgc_psql "$pgdir" "$port" -q -d kavrel -c "SELECT kavrel_private.restrict_public_functions()" >/dev/null
echo "demo: advisory locks, ending sessions and large objects taken from every role (as the cluster's superuser)"
"$bin/kavrel-setup" store --dir "$bin"

# The alert service: its own settings file (its account, the same relay),
# woken by every change of a date; its log goes to this terminal, and the
# mail server above prints every alert e-mail it receives.
alertd_settings_args=(
  --dir "$state" --file-name kavrel-alertd.ini
  --host "$pgdir/socket" --port "$port"
  --database kavrel --user kavrel_alertd --password-file "$alert_password_file"
  "${mail_settings_args[@]}" --alerts WakeDelaySeconds=1
)
"$bin/kavrel-setup" settings "${alertd_settings_args[@]}" >/dev/null
"$bin/kavrel-setup" schema --settings "$state/kavrel-alertd.ini" --owner kavrel \
  --owner-password-file "$password_file" --alert-service
"$bin/kavrel-alertd" --settings "$state/kavrel-alertd.ini" &
alertd_pid=$!
trap '{ kill -TERM "$alertd_pid" 2>/dev/null && wait "$alertd_pid"; } || true; mail_stop; pgc_stop "$pgdir" || { echo "demo: could not stop the database in $pgdir" >&2; exit 1; }' EXIT
# The client tells a newcomer whether the service that mails the password
# runs: it does once its first pass is over.
for ((i = 0; i < 300; i++)); do
  [[ $(pgc_psql "$pgdir" "$port" -d kavrel -XAtq -c 'SELECT kavrel.alert_service_running()') == t ]] && break
  kill -0 "$alertd_pid" 2>/dev/null || { echo "demo: the alert service ended" >&2; exit 1; }
  sleep 0.1
done
export KAVREL_DEMO_MAIL_DIR=$maildir/messages

# The client runs as a child of this script, so that a TERM, INT or HUP sent
# to the script reaches exactly this client and the script still stops the
# database and the mail server after it.
"$bin/$client_name" "$@" &
client_pid=$!
trap 'kill -TERM "$client_pid" 2>/dev/null || true' TERM INT HUP
status=0
wait "$client_pid" || status=$?
# A signal ends the first wait early: wait for the client itself.
while kill -0 "$client_pid" 2>/dev/null; do
  status=0
  wait "$client_pid" || status=$?
done
exit "$status"
