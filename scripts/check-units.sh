#!/usr/bin/env bash
# Checks the alert service's systemd units as the build configured them
# (build/packaging/systemd) with systemd-analyze verify: their directives,
# and that the timer's service exists. The programs' installed paths do not
# exist on a build machine: the check's copies name the built program.
#
#   bash scripts/check-units.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
if ! command -v systemd-analyze >/dev/null; then
  echo "check-units: systemd-analyze is missing" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
program=$(realpath "$build/bin/kavrel-alertd")
for unit in "$build"/packaging/systemd/*.service packaging/systemd/*.timer; do
  sed -E "s|^ExecStart=[^ ]*/kavrel-alertd|ExecStart=$program|" "$unit" >"$work/$(basename "$unit")"
done
# The documentation pages come with the packaging; their absence is no fault
# of the units.
if ! (cd "$work" && systemd-analyze verify --man=no ./*.service ./*.timer); then
  echo "check-units: the systemd units have faults (above)" >&2
  exit 1
fi
echo "check-units: $(find "$work" -type f | wc -l) systemd units verified"
