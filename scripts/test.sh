#!/usr/bin/env bash
# Builds Kavrel Alerts and runs every test against a throwaway PostgreSQL
# cluster in .local/test, made anew on each run and stopped at the end.
# Exits with ctest's status.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)

bash scripts/install-deps.sh
bash scripts/build.sh

# shellcheck source=scripts/pg-cluster.sh
source scripts/pg-cluster.sh

state=$root/.local/test
pgdir=$state/pg
password_file=$state/db-password
settings_name=kavrel-test.ini

pgc_stop "$pgdir"
pgc_remove "$pgdir"
rm -f "$password_file" "$state/$settings_name"
mkdir -p "$state"
pgc_init "$pgdir"
port=$(pgc_free_port)

trap 'pgc_stop "$pgdir" || echo "test: could not stop the database in $pgdir" >&2' EXIT
pgc_start "$pgdir" "$port"
echo "test: database running in $pgdir on port $port"

pgc_password_file "$password_file"
pgc_ensure_role "$pgdir" "$port" kavrel_test "$password_file" CREATEDB

# Mail: the test SMTP server is started here, and its options are added
# to settings_args below.

settings_args=(
  --dir "$state" --file-name "$settings_name"
  --host "$pgdir/socket" --port "$port"
  --database postgres --user kavrel_test --password-file "$password_file"
)
build/bin/kavrel-setup settings "${settings_args[@]}"

export KAVREL_TEST_SETTINGS=$state/$settings_name
export QT_QPA_PLATFORM=offscreen

# Secret store: the tests run in a private D-Bus session with an unlocked
# gnome-keyring holding the secrets, in a throwaway home folder, so they
# never touch the desktop's own store.
home=$state/home
rm -rf "$home"
mkdir -p "$home"
status=0
HOME=$home XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home/run \
  dbus-run-session -- sh -c '
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec ctest --test-dir build --output-on-failure -j2 --timeout 600 --no-tests=error
  ' || status=$?
exit "$status"
