#!/bin/sh
# Runs a test on the X display that scripts/test.sh started (Xvfb + openbox).
if [ -z "${KAVREL_TEST_DISPLAY:-}" ]; then
  echo "on-display: no X display for this test (KAVREL_TEST_DISPLAY); run it through scripts/test.sh" >&2
  exit 1
fi
DISPLAY=$KAVREL_TEST_DISPLAY
QT_QPA_PLATFORM=xcb
export DISPLAY QT_QPA_PLATFORM
# Under AddressSanitizer, strict_string_checks reports strndup() in
# libxkbcommon-x11 (Debian 12) reading past the X server's keymap reply, in
# Qt's start-up on xcb, before any code of ours runs. That one check is off
# here (the last setting of an option wins); every other stays on.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  ASAN_OPTIONS=$ASAN_OPTIONS:strict_string_checks=0
  export ASAN_OPTIONS
fi
exec "$@"
