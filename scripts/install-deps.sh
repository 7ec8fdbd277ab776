#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test Kavrel Alerts.
# Does nothing (and touches no package list) when everything is already there.
set -euo pipefail

packages=(
  cmake g++ ninja-build clang libclang-rt-14-dev
  qt6-base-dev qt6-svg-dev libqt6sql6-psql libqt6sql6-sqlite qtkeychain-qt6-dev
  libpq-dev libcurl4-openssl-dev libcrypt-dev
  fonts-liberation2 poppler-utils
  postgresql python3-aiosmtpd
  gnome-keyring dbus dbus-x11
  openssl iproute2
)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all packages present"
  exit 0
fi

as_root=()
((EUID == 0)) || as_root=(sudo)

echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o Dpkg::Use-Pty=0 "${missing[@]}"
