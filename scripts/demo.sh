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

# The client runs in a D-Bus session of its own (dbus-run-session), so that
# the bus and the secret store started for it end with it, whatever desktop
# (or none) the demo runs in; nothing is left in ~/.dbus. Its secret store is
# a gnome-keyring of the demo's own, kept in .local/demo/keyring and unlocked
# with the password in .local/demo/keyring-password: the password remembered
# at a sign-in is filled in at the next start, no keyring prompt asks for a
# keyring's password, and the desktop's own keyring is never touched. The
# keyring daemon's sockets go in a folder of their own under /tmp (a socket's
# path is short), never the desktop's.
keyring_dir=$state/keyring
keyring_password_file=$state/keyring-password
pgc_password_file "$keyring_password_file"
mkdir -p "$keyring_dir"
chmod 700 "$keyring_dir"
keyring_control=$(mktemp -d /tmp/kavrel-demo-keyring.XXXXXX)
client_pid_file=$state/client.pid
rm -f "$client_pid_file"
trap 'rm -rf "$keyring_control"; { kill -TERM "$alertd_pid" 2>/dev/null && wait "$alertd_pid"; } || true; mail_stop; pgc_stop "$pgdir" || { echo "demo: could not stop the database in $pgdir" >&2; exit 1; }' EXIT
# shellcheck disable=SC2016 # expanded by the session's shell
dbus-run-session -- bash -c '
  printf "%s\n" "$$" >"$1"
  XDG_DATA_HOME=$2 gnome-keyring-daemon --unlock --components=secrets --control-directory="$3" \
    <"$4" >/dev/null ||
    echo "demo: no secret store (gnome-keyring-daemon failed): passwords are not remembered" >&2
  shift 4
  exec "$@"' demo-session "$client_pid_file" "$keyring_dir" "$keyring_control" \
  "$keyring_password_file" "$bin/$client_name" "$@" &
session_pid=$!
# The client runs as a child of the session, which ends its bus once the
# client ended, and the session is a child of this script, so that a TERM,
# INT or HUP sent to the script reaches exactly this client (the session
# itself would end at once, leaving its bus behind) and the script still
# stops the database and the mail server after it.
# shellcheck disable=SC2317 # called from the trap
stop_client() {
  local i pid=
  # The session's shell writes its process id, the client's, as it starts.
  for ((i = 0; i < 50; i++)); do
    pid=$(cat "$client_pid_file" 2>/dev/null) && [[ -n $pid ]] && break
    kill -0 "$session_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -TERM "${pid:-$session_pid}" 2>/dev/null || true
}
trap stop_client TERM INT HUP
status=0
wait "$session_pid" || status=$?
# A signal ends the first wait early: wait for the session itself.
while kill -0 "$session_pid" 2>/dev/null; do
  status=0
  wait "$session_pid" || status=$?
done
rm -f "$client_pid_file"
exit "$status"
