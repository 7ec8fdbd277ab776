#!/usr/bin/env bash
# Checks the installation of Kavrel Alerts as the build configured it:
#   1. cmake --install into a throwaway DESTDIR puts exactly the expected
#      files in their places (programs, desktop file, icons, AppStream
#      metadata, manual pages, systemd units), each program prints the
#      project's version, the desktop file, the metadata and the manual
#      pages pass their validators;
#   2. cpack -G DEB makes the package (build/package/), whose dependencies
#      hold the computed libraries and the Qt SQL drivers;
#   3. apt-get installs it; the installed client, with no settings anywhere,
#      stops with the start-up error naming every place it looked; with
#      KAVREL_PACKAGE_SETTINGS (a settings file of a database with the schema)
#      and KAVREL_TEST_DISPLAY (an X display with a window manager), given by
#      scripts/test.sh, it finds them in the user's folder, the installed
#      kavrel-setup makes its local store, and it opens its login window;
#   4. apt-get removes the package again, also when a step failed.
# Needs root, or sudo, for apt-get.
#
#   bash scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
app_id=com.kavrel.Alerts
wait_seconds=60

fail() {
  echo "check-package: $*" >&2
  exit 1
}
cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
prefix=$(cache_value CMAKE_INSTALL_PREFIX)
version=$(cache_value CMAKE_PROJECT_VERSION)
[[ $prefix == /usr ]] ||
  fail "$build is configured to install to $prefix; the package is checked for /usr (scripts/build.sh)"
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"

as_root=()
((EUID == 0)) || as_root=(sudo)
apt_get() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 \
    -o DPkg::Lock::Timeout=300 "$@"
}

work=$(mktemp -d)
client_pid=
installed=false
# shellcheck disable=SC2317 # called from the EXIT trap
cleanup() {
  local status=$?
  if [[ -n $client_pid ]]; then
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
  fi
  if $installed && ! apt_get remove kavrel >"$work/remove.log" 2>&1; then
    cat "$work/remove.log" >&2
    echo "check-package: could not remove the package kavrel" >&2
    status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# 1. The installation's files.
root=$work/root
DESTDIR=$root cmake --install "$build" >"$work/install.log"
expected=(
  usr/bin/kavrel
  usr/bin/kavrel-setup
  usr/sbin/kavrel-alertd
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  usr/share/man/man1/kavrel.1.gz
  usr/share/man/man1/kavrel-setup.1.gz
  usr/share/man/man8/kavrel-alertd.8.gz
  usr/lib/systemd/system/kavrel-alertd.service
  usr/lib/systemd/system/kavrel-alertd-pass.service
  usr/lib/systemd/system/kavrel-alertd-pass.timer
)
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
if ! diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f -printf '%P\n' | sort) \
  >"$work/files.diff"; then
  cat "$work/files.diff" >&2
  fail "the installed files differ from the expected ones (< expected, > installed)"
fi
for size in "${sizes[@]}"; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  # A PNG's width and height: the first two numbers of its IHDR chunk.
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
  [[ "$width $height" == "$size $size" ]] || fail "the ${size}x$size icon is ${width}x$height"
done
grep -qx "ExecStart=/usr/sbin/kavrel-alertd --settings /etc/kavrel/kavrel-alertd.ini" \
  "$root/usr/lib/systemd/system/kavrel-alertd.service" ||
  fail "kavrel-alertd.service does not run the installed program with /etc/kavrel's settings"
for program in usr/bin/kavrel usr/bin/kavrel-setup usr/sbin/kavrel-alertd; do
  shown=$(QT_QPA_PLATFORM=offscreen "$root/$program" --version)
  [[ $shown == "$(basename "$program") $version" ]] ||
    fail "$program --version printed \"$shown\", not \"$(basename "$program") $version\""
done
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" ||
  fail "the desktop file has faults (above)"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "the AppStream metadata has faults (above)"
for page in "$root"/usr/share/man/man*/*; do
  # groff's warnings for every page; none is expected.
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >/dev/null 2>"$work/man.log"
  if [[ -s $work/man.log ]]; then
    cat "$work/man.log" >&2
    fail "the manual page $(basename "$page") has faults (above)"
  fi
done
echo "check-package: ${#expected[@]} files installed and valid"

# 2. The package.
package_dir=$build/package
rm -rf "$package_dir"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$package_dir" >"$work/cpack.log" ||
  { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
debs=("$package_dir"/kavrel_"$version"_*.deb)
[[ -f ${debs[0]} ]] || fail "cpack made no kavrel_${version}_*.deb in $package_dir"
deb=$(realpath "${debs[0]}")
depends=$(dpkg-deb --field "$deb" Depends)
# The drivers named, and libraries only dpkg-shlibdeps finds.
for dependency in libqt6sql6-psql libqt6sql6-sqlite fonts-liberation2 libqt6widgets6 libcurl4; do
  [[ ", $depends," == *", $dependency"[\ ,]* ]] ||
    fail "the package does not depend on $dependency: $depends"
done
echo "check-package: $(basename "$deb"), depends on $depends"

# 3. The installed package.
apt_get install "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get could not install $deb"; }
installed=true
[[ -x /usr/bin/kavrel && -x /usr/sbin/kavrel-alertd ]] || fail "the package installed no programs"

# The client with no settings anywhere: the start-up error, on standard error
# before its message box opens, names every place looked at.
home=$work/home
mkdir -p "$home"
client_env=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" DBUS_SESSION_BUS_ADDRESS=disabled:)
exec {client_err}< <(cd "$work" && exec "${client_env[@]}" QT_QPA_PLATFORM=offscreen /usr/bin/kavrel 2>&1)
client_pid=$!
# Up to its last line, the system's folder.
timeout "$wait_seconds" sed '\|^/etc/kavrel/kavrel.ini$|q' <&"$client_err" >"$work/client.err" || true
exec {client_err}<&-
kill "$client_pid" 2>/dev/null || true
wait "$client_pid" 2>/dev/null || true
client_pid=
for place in /usr/bin/kavrel.ini "$home/.config/kavrel/kavrel.ini" /etc/kavrel/kavrel.ini; do
  grep -qxF "$place" "$work/client.err" || {
    cat "$work/client.err" >&2
    fail "the installed client's start-up error does not name $place (above, within ${wait_seconds} s)"
  }
done
grep -qF "kavrel.ini is missing" "$work/client.err" || fail "the installed client did not say what is missing"
echo "check-package: the installed client without settings names the places it looked"

# The client with settings in the user's folder, and a local store that the
# installed kavrel-setup made beside them: its login window opens.
if [[ -n ${KAVREL_PACKAGE_SETTINGS:-} && -n ${KAVREL_TEST_DISPLAY:-} ]]; then
  user_home=$work/user
  mkdir -p "$user_home/config/kavrel"
  cp "$KAVREL_PACKAGE_SETTINGS" "$user_home/config/kavrel/kavrel.ini"
  user_env=(env -u XDG_DATA_HOME HOME="$user_home" XDG_CONFIG_HOME="$user_home/config"
    DBUS_SESSION_BUS_ADDRESS=disabled:)
  (cd "$work" && "${user_env[@]}" /usr/bin/kavrel-setup store) >"$work/store.log"
  [[ -f $user_home/config/kavrel/kavrel.db ]] ||
    { cat "$work/store.log" >&2; fail "kavrel-setup store made no store beside the user's settings"; }
  (cd "$work" && exec "${user_env[@]}" DISPLAY="$KAVREL_TEST_DISPLAY" QT_QPA_PLATFORM=xcb \
    /usr/bin/kavrel) >"$work/login.log" 2>&1 &
  client_pid=$!
  if ! window=$(DISPLAY=$KAVREL_TEST_DISPLAY timeout "$wait_seconds" \
    xdotool search --sync --onlyvisible --limit 1 --pid "$client_pid" --name '^Login or Register$'); then
    cat "$work/login.log" >&2
    fail "the installed client opened no login window within ${wait_seconds} s"
  fi
  kill -0 "$client_pid" 2>/dev/null || fail "the installed client ended with its login window open"
  echo "check-package: the installed client opened its login window ($window)"
else
  echo "check-package: no database or X display given (KAVREL_PACKAGE_SETTINGS, KAVREL_TEST_DISPLAY):" \
    "the login window is not checked"
fi
