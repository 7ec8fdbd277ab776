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
# Mail settings: the demo mail server's options are added here.
# The demo mail server (scripts/mail-server.py) stands in for the relay of a
# real installation, with STARTTLS and AUTH LOGIN, and for the newcomer's
# mailbox: it keeps every account e-mail in $maildir/messages and prints the
# address and password it carries. Its certificate comes from a throwaway
# CA in $maildir/tls that the client trusts through IdSMTP1CAFile.
maildir=$state/mail
mkdir -p "$maildir/messages"
bash scripts/mail-cert.sh "$maildir/tls"
smtp_password_file=$maildir/smtp-password
pgc_password_file "$smtp_password_file"
smtp_user=kavrel-demo@mail.localhost
smtp_pid=
# shellcheck disable=SC2317 # called from the EXIT trap
stop_mail_server() {
  [[ -n $smtp_pid ]] || return 0
  kill "$smtp_pid" 2>/dev/null || true
  wait "$smtp_pid" 2>/dev/null || true
}
trap 'stop_mail_server; pgc_stop "$pgdir" || echo "demo: could not stop the database in $pgdir" >&2' EXIT
coproc SMTPD {
  exec /usr/bin/python3 scripts/mail-server.py --host 127.0.0.1 --port 0 \
    --cert "$maildir/tls/server.crt" --key "$maildir/tls/server.key" \
    --user "$smtp_user" --password-file "$smtp_password_file" \
    --messages "$maildir/messages" --show-passwords
}
smtp_pid=$SMTPD_PID
if ! read -r -t 30 smtp_ready smtp_port <&"${SMTPD[0]}" || [[ $smtp_ready != ready ]]; then
  echo "demo: the mail server did not start" >&2
  exit 1
fi
echo "demo: mail server running on port $smtp_port; account e-mails are kept in $maildir/messages"
settings_args+=(
  --mail IdSMTP1Host=127.0.0.1 --mail "IdSMTP1Port=$smtp_port"
  --mail "IdSMTP1Username=$smtp_user" --mail-secret-file "IdSMTP1Password=$smtp_password_file"
  --mail "IdSMTP1CAFile=$maildir/tls/ca.crt"
  --mail lMessageFromAddress=alerts@kavrel.example
  --mail SiteAddress=https://www.kavrel.example/
)
"$bin/kavrel-setup" settings "${settings_args[@]}"
"$bin/kavrel-setup" schema --settings "$bin/kavrel.ini"
"$bin/kavrel-setup" store --dir "$bin"

client=$bin/${KAVREL_DEMO_CLIENT:-kavrel}
status=0
"$client" "$@" || status=$?
exit "$status"
