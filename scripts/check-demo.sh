#!/usr/bin/env bash
# Checks the README's first command the way a newcomer meets it: clones this
# repository's committed HEAD into a throwaway folder and runs
# scripts/demo.sh there (offscreen), three times:
#
#   1. with a scripted person who registers a new address: the demo mail
#      catcher must print that address and its password, and keep the e-mail;
#   2. with the person signing in with that password: the main window must
#      come up with the address in its caption;
#   3. with the real `kavrel` program: it must connect to the demo database (within 3 minutes)
#      and stay up with its login window; demo.sh is then stopped, and it
#      must stop the client, the database and the mail server, and the D-Bus
#      session and secret store started for the client: no process of the
#      run may be left, nor a file in ~/.dbus. It runs on the test command's
#      X display when there is one (KAVREL_TEST_DISPLAY), where a client
#      without a session bus would start one of its own, as on a newcomer's
#      desktop.
#
# The clone goes under /var/tmp; run as root, a second clone goes under a
# private folder in root's home, which the database's own user cannot
# search, as a newcomer's clone in a fresh root shell does.
#
# Every wait is bounded. The folders are removed at the end unless
# KAVREL_KEEP_DEMO_CHECK=1; their logs are printed when a step fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)

# shellcheck source=scripts/pg-cluster.sh
source scripts/pg-cluster.sh

works=()
demo_pid=
clone=
logs=
# shellcheck disable=SC2317 # called from the EXIT trap
cleanup() {
  local work
  if [[ -n $demo_pid ]] && kill -0 "$demo_pid" 2>/dev/null; then
    kill -TERM "$demo_pid" || true
    timeout 60 tail --pid="$demo_pid" -f /dev/null || kill -KILL "$demo_pid" || true
  fi
  for work in "${works[@]}"; do
    pgc_stop "$work/kavrel/.local/demo/pg" >/dev/null 2>&1 || true
    if [[ ${KAVREL_KEEP_DEMO_CHECK:-0} == 1 ]]; then
      echo "check-demo: kept $work"
    else
      pgc_remove "$work/kavrel/.local/demo/pg" 2>/dev/null || true
      rm -rf "$work"
    fi
  done
}
trap cleanup EXIT

fail() {
  echo "check-demo: FAILED: $*" >&2
  for log in "$logs"/*.log; do
    [[ -f $log ]] || continue
    echo "----- $log (last 40 lines)" >&2
    tail -n 40 "$log" >&2
  done
  exit 1
}

# The processes still running from the clone's folder (the mail server, the
# client), besides the database, whose command line names its resolved folder;
# and any other process of the run, found by the variable demo.sh was given
# (a bus, a keyring daemon, a prompt, which name no folder of the clone).
leftovers() {
  local pid
  pgrep -a -f -- "$clone/" || true
  for pid in $(pgrep .); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "KAVREL_DEMO_CHECK_RUN=$clone" &&
      ps -o pid=,args= -p "$pid"
  done
  return 0
}

# check_clone WORK: the three runs on a fresh clone in WORK/kavrel.
check_clone() {
  local work=$1
  clone=$work/kavrel
  logs=$work/logs
  mkdir -p "$logs"
  git clone --quiet "$root" "$clone"
  echo "check-demo: cloned $(git -C "$clone" rev-parse --short HEAD) into $clone"

  # 1. Register. The first run also installs what is missing and builds.
  local address password start
  address=newcomer-$(date +%s)@example.com
  start=$(date +%s)
  KAVREL_DEMO_CLIENT=kavrel-demo-person timeout 3600 bash "$clone/scripts/demo.sh" register "$address" \
    >"$logs/1-register.log" 2>&1 || fail "registering $address through demo.sh"
  echo "check-demo: first run (install, build, register) took $(($(date +%s) - start))s"
  password=$(grep -A1 -F "Account e-mail for $address" "$logs/1-register.log" | sed -n 's/^ *password: //p')
  [[ -n $password ]] || fail "the demo mail catcher did not show a password for $address"
  grep -lF "$address" "$clone/.local/demo/mail/messages/"*.eml >/dev/null ||
    fail "no e-mail to $address in .local/demo/mail/messages"
  echo "check-demo: the mail catcher showed the password for $address"

  # 2. Sign in with the password from the e-mail.
  timeout 300 env KAVREL_DEMO_CLIENT=kavrel-demo-person bash "$clone/scripts/demo.sh" sign-in "$address" "$password" \
    >"$logs/2-sign-in.log" 2>&1 || fail "signing in as $address through demo.sh"
  grep -qF "main window \"Kavrel Alerts $address\"" "$logs/2-sign-in.log" || fail "no main window for $address"
  echo "check-demo: signed in as $address"

  # 3. Add a vehicle whose inspection falls due now: the alert service
  # beside the client sends its alert within seconds, and the mail catcher
  # shows it in the terminal.
  timeout 300 env KAVREL_DEMO_CLIENT=kavrel-demo-person bash "$clone/scripts/demo.sh" alert "$address" "$password" \
    >"$logs/3-alert.log" 2>&1 || fail "adding an inspection due now as $address through demo.sh"
  grep -qF "E-mail for $address: Kavrel Alerts: 1 item expires soon" "$logs/3-alert.log" ||
    fail "the demo terminal did not show the alert e-mail for $address"
  grep -F "the alert e-mail came" "$logs/3-alert.log" | sed 's/^demo-person: /check-demo: /'

  # 4. The real client comes up against the demo database, and everything
  # stops with demo.sh.
  local pgdir=$clone/.local/demo/pg port count connected=0 deadline session=()
  if [[ -n ${KAVREL_TEST_DISPLAY:-} ]]; then
    session=(DISPLAY="$KAVREL_TEST_DISPLAY" QT_QPA_PLATFORM=xcb)
  fi
  touch "$logs/3-client.start"
  env -u DBUS_SESSION_BUS_ADDRESS "${session[@]}" KAVREL_DEMO_CHECK_RUN="$clone" \
    bash "$clone/scripts/demo.sh" >"$logs/3-client.log" 2>&1 &
  demo_pid=$!
  deadline=$((SECONDS + 180)) # install check, build check, database start, client start
  while ((SECONDS < deadline)); do
    kill -0 "$demo_pid" 2>/dev/null || break
    if pgc_is_running "$pgdir" 2>/dev/null; then
      port=$(pgc_running_port "$pgdir")
      count=$(pgc_psql "$pgdir" "$port" -At -d kavrel \
        -c "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'kavrel'" 2>/dev/null || echo 0)
      if ((count > 0)); then
        connected=1
        break
      fi
    fi
    sleep 0.1
  done
  ((connected)) || fail "the client did not connect to the demo database"
  # On the display, its login window shows once the start is over, the
  # remembered password read from the secret store included.
  if ((${#session[@]} > 0)); then
    deadline=$((SECONDS + 60))
    until DISPLAY=$KAVREL_TEST_DISPLAY xdotool search --onlyvisible --name '^Login or Register' >/dev/null 2>&1; do
      ((SECONDS < deadline)) || fail "the client's login window did not show on $KAVREL_TEST_DISPLAY"
      sleep 0.1
    done
  fi
  kill -0 "$demo_pid" 2>/dev/null || fail "the client ended on its own"
  kill -TERM "$demo_pid"
  timeout 60 tail --pid="$demo_pid" -f /dev/null || fail "demo.sh did not end within 60 s of being stopped"
  demo_pid=
  local running=0
  pgc_is_running "$pgdir" || running=$?
  ((running == 1)) || fail "demo.sh left the demo database running"
  # The bus and the keyring daemon end as their session does, right after
  # the client.
  deadline=$((SECONDS + 10))
  while [[ -n $(leftovers) ]] && ((SECONDS < deadline)); do
    sleep 0.1
  done
  [[ -z $(leftovers) ]] || fail "demo.sh left processes running: $(leftovers)"
  local dbus_files
  dbus_files=$(find "${HOME:-/root}/.dbus" -type f -newer "$logs/3-client.start" 2>/dev/null || true)
  [[ -z $dbus_files ]] || fail "the client's D-Bus session left files: $dbus_files"
  echo "check-demo: the client came up against the demo database; demo.sh stopped it, its D-Bus session, the database and the mail server"
}

export QT_QPA_PLATFORM=offscreen

work=$(mktemp -d /var/tmp/kavrel-demo-check.XXXXXX)
chmod 755 "$work"
works+=("$work")
check_clone "$work"

if ((EUID == 0)); then
  # A private folder of root's home: mode 0700, so postgres cannot search it
  # whatever the mode of the home folder itself.
  work=$(mktemp -d "${HOME:-/root}/kavrel-demo-check.XXXXXX")
  chmod 700 "$work"
  works+=("$work")
  ! runuser -u postgres -- test -x "$work" 2>/dev/null || fail "postgres can search $work"
  check_clone "$work"
fi
echo "check-demo: passed"
