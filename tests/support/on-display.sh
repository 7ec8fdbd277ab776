#!/bin/sh
# Runs a test on the X display that scripts/test.sh started (Xvfb + openbox).
if [ -z "${KAVREL_TEST_DISPLAY:-}" ]; then
  echo "on-display: no X display for this test (KAVREL_TEST_DISPLAY); run it through scripts/test.sh" >&2
  exit 1
fi
DISPLAY=$KAVREL_TEST_DISPLAY
QT_QPA_PLATFORM=xcb
export DISPLAY QT_QPA_PLATFORM
exec "$@"
