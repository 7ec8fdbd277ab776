#!/usr/bin/env bash
# Starts and stops the local mail server (scripts/mail-server.py) for the demo
# and the tests. It stands in for an installation's SMTP relay: STARTTLS
# required, AUTH LOGIN with one account, a certificate from a throwaway CA
# that the client trusts through its IdSMTP1CAFile setting. It keeps every
# message it accepts. Source this file (after scripts/pg-cluster.sh), then:
#
#   mail_start DIR USER LOG [SERVER OPTIONS...]
#       CA and certificate in DIR/tls, a generated account password in
#       DIR/smtp-password (mode 0600), messages in DIR/messages; the server's
#       own output goes to LOG, or stays on standard error when LOG is empty.
#       Sets mail_pid, mail_port, mail_password_file and mail_settings_args
#       (the kavrel-setup options that point the client at it). Exits the
#       calling script when the server does not report ready within 30 s.
#   mail_stop
#       stops it, if it runs; for the caller's EXIT trap.

mail_pid=

mail_start() {
  local dir=$1 user=$2 log=$3 ready
  shift 3
  mkdir -p "$dir/messages"
  bash "$(dirname "${BASH_SOURCE[0]}")/mail-cert.sh" "$dir/tls"
  mail_password_file=$dir/smtp-password
  pgc_password_file "$mail_password_file"
  local server=(/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/mail-server.py" --host 127.0.0.1 --port 0
    --cert "$dir/tls/server.crt" --key "$dir/tls/server.key"
    --user "$user" --password-file "$mail_password_file" --messages "$dir/messages" "$@")
  if [[ -n $log ]]; then
    coproc MAIL_SERVER { exec "${server[@]}" 2>"$log"; }
  else
    coproc MAIL_SERVER { exec "${server[@]}"; }
  fi
  mail_pid=$MAIL_SERVER_PID
  if ! read -r -t 30 ready mail_port <&"${MAIL_SERVER[0]}" || [[ $ready != ready ]]; then
    echo "mail: the mail server did not start${log:+; see $log}" >&2
    exit 1
  fi
  # shellcheck disable=SC2034 # read by the scripts that source this file
  mail_settings_args=(
    --mail IdSMTP1Host=127.0.0.1 --mail "IdSMTP1Port=$mail_port"
    --mail "IdSMTP1Username=$user" --mail-secret-file "IdSMTP1Password=$mail_password_file"
    --mail "IdSMTP1CAFile=$dir/tls/ca.crt"
    --mail lMessageFromAddress=alerts@kavrel.example
    --mail SiteAddress=https://www.kavrel.example/
  )
}

mail_stop() {
  [[ -n $mail_pid ]] || return 0
  kill "$mail_pid" 2>/dev/null || true
  wait "$mail_pid" 2>/dev/null || true
  mail_pid=
}
