#!/usr/bin/env bash
# The private-cluster script (scripts/pg-cluster.sh) from a folder that the
# cluster's owner cannot search, as a clone in root's home is: every entry
# point must work through the path it is given, and a stop that did not stop
# must fail. Run by CTest as root (as CI runs); as anyone else the cluster
# belongs to that user, no folder is private to it, and only the plain cases run.
set -euo pipefail
# shellcheck source=scripts/pg-cluster.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/pg-cluster.sh"

failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "PASS: $what"
  else
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}
running_status() {
  local status=0
  pgc_is_running "$1" 2>/dev/null || status=$?
  echo "$status"
}

top=$(mktemp -d "${TMPDIR:-/tmp}/tst_pgcluster.XXXXXX")
private=$top/private
mkdir -p "$private"
chmod 700 "$private"
dir=$private/pg
cleanup() {
  chmod 755 "$(pgc_resolve "$dir")" 2>/dev/null || true
  pgc_stop "$dir" >/dev/null 2>&1 || true
  pgc_remove "$dir" || true
  rm -rf "$top"
}
trap cleanup EXIT

pgc_init "$dir"
if ((EUID == 0)); then
  check "a cluster under a private folder lives elsewhere, through a link" test -L "$dir"
fi
# A setting of the caller's, written as the cluster's owner.
status=0
echo "work_mem = 7MB" | pgc_configure "$dir" || status=$?
check "configure through the given path" test "$status" = 0
port=$(pgc_free_port)
pgc_start "$dir" "$port"
check "is_running through the given path" test "$(running_status "$dir")" = 0
check "the setting configured is in force" test "$(pgc_psql "$dir" "$port" -Atc 'SHOW work_mem')" = 7MB
check "running_port through the given path" test "$(pgc_running_port "$dir")" = "$port"
check "psql through the given path" test "$(pgc_psql "$dir" "$port" -Atc 'SELECT 1')" = 1

# Starting again on the same port keeps the running server.
pid=$(sed -n 1p "$(pgc_resolve "$dir")/data/postmaster.pid")
pgc_start "$dir" "$port"
check "start on a running cluster keeps it" test "$(sed -n 1p "$(pgc_resolve "$dir")/data/postmaster.pid")" = "$pid"

if ((EUID == 0)); then
  # The owner can no longer reach the cluster's files: whether it runs
  # cannot be told, and stopping it must say so rather than succeed.
  real=$(pgc_resolve "$dir")
  owner=$(pgc_owner "$dir")
  chmod 700 "$real"
  chown root: "$real"
  status=0
  pgc_stop "$dir" 2>/dev/null || status=$?
  check "a stop that cannot tell the cluster's state fails" test "$status" != 0
  check "the server is still there after that failed stop" kill -0 "$pid"
  chown "$owner:" "$real"
  chmod 755 "$real"
fi

status=0
pgc_stop "$dir" || status=$?
check "stop through the given path succeeds" test "$status" = 0
check "the server removed its pid file" test ! -e "$(pgc_resolve "$dir")/data/postmaster.pid"
check "is_running says stopped" test "$(running_status "$dir")" = 1
status=0
pgc_stop "$dir" || status=$?
check "stopping a stopped cluster succeeds" test "$status" = 0
status=0
pgc_stop "$top/never-made" || status=$?
check "stopping where no cluster was made succeeds" test "$status" = 0

echo "$failures failure(s)"
((failures == 0))
