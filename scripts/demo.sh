#!/usr/bin/env bash
# First run of Kavrel Alerts on this machine: installs what is missing, builds,
# starts a private demo database in .local/demo and opens the client.
# Arguments are passed on to the client. The database stops when the client exits.
# KAVREL_DEMO_CLIENT names another program of build/bin to open instead of the
# client (scripts/check-demo.sh opens the client with a scripted person).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)

bash scripts/install-deps.sh
bash scripts/build.sh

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

trap 'pgc_stop "$pgdir" || echo "demo: could not stop the database in $pgdir" >&2' EXIT
pgc_start "$pgdir" "$port"
echo "demo: database running in $pgdir on port $port"

pgc_password_file "$password_file"
pgc_ensure_role "$pgdir" "$port" kavrel "$password_file"
pgc_ensure_db "$pgdir" "$port" kavrel kavrel

settings_args=(
  --dir "$bin"
  --host "$pgdir/socket" --port "$port"
  --database kavrel --user kavrel --password-file "$password_file"
)
# The demo mail server (scripts/mail-server.sh) stands in for the relay of a
# real installation and for the newcomer's mailbox: it keeps every account
# e-mail in $maildir/messages and prints the address and password it carries.
maildir=$state/mail
trap 'mail_stop; pgc_stop "$pgdir" || echo "demo: could not stop the database in $pgdir" >&2' EXIT
mail_start "$maildir" kavrel-demo@mail.localhost "" --show-passwords
echo "demo: mail server running on port $mail_port; account e-mails are kept in $maildir/messages"
settings_args+=("${mail_settings_args[@]}")
"$bin/kavrel-setup" settings "${settings_args[@]}"
"$bin/kavrel-setup" schema --settings "$bin/kavrel.ini"
"$bin/kavrel-setup" store --dir "$bin"

client=$bin/${KAVREL_DEMO_CLIENT:-kavrel}
status=0
"$client" "$@" || status=$?
exit "$status"
