#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build and run Kavrel Alerts.
# Does nothing (and touches no package list) when everything is already there.
#
#   install-deps.sh          what the test command needs (everything)
#   install-deps.sh --demo   only what the demo needs to build and run the client
set -euo pipefail

packages=(
  cmake g++ ninja-build ccache
  qt6-base-dev qt6-svg-dev libqt6sql6-psql libqt6sql6-sqlite qtkeychain-qt6-dev
  libpq-dev libcurl4-openssl-dev libcrypt-dev libcsv-dev
  fonts-liberation2
  postgresql python3-aiosmtpd openssl
  # The client's secret store, in a D-Bus session of the demo's own.
  gnome-keyring dbus
)
if [[ ${1:-} != --demo ]]; then
  packages+=(
    clang libclang-rt-14-dev clang-format-14
    poppler-utils
    dbus-x11
    iproute2
    # systemd-analyze, which checks the alert service's units.
    systemd
    # The installation: the icon's PNGs rendered from its SVG, the package's
    # computed dependencies (dpkg-shlibdeps), and the checks of the desktop
    # file, the AppStream metadata and the manual pages.
    librsvg2-bin dpkg-dev desktop-file-utils appstream man-db
    # The X display of the window tests: a server, a window manager, and the
    # tools that read titles and stacking and take screenshots.
    xvfb openbox x11-utils xdotool imagemagick
  )
fi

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
