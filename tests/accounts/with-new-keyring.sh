#!/bin/sh
# Runs a command in a D-Bus session of its own whose secret store has no
# keyring yet, as on a desktop's first use: gnome-keyring starts on the
# first request (D-Bus activation) and, for the first write, asks for the
# new keyring's password in its prompter on $DISPLAY. The home folder and
# the data and runtime folders are throwaway ones; the bus, the keyring
# daemon and its prompter end with the command.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/kavrel-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -m 700 "$home/run"
# The prompter without the accessibility bus it would start besides.
HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
  XDG_RUNTIME_DIR=$home/run NO_AT_BRIDGE=1 dbus-run-session -- "$@"
