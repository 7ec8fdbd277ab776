#!/bin/sh
# Runs a test against the TLS-only database server that scripts/test.sh
# started: its settings (verify-full, the server's throwaway authority) take
# the place of the main test server's.
if [ -z "${KAVREL_TEST_TLS_SETTINGS:-}" ]; then
  echo "on-tls-server: no TLS test server (KAVREL_TEST_TLS_SETTINGS); run it through scripts/test.sh" >&2
  exit 1
fi
KAVREL_TEST_SETTINGS=$KAVREL_TEST_TLS_SETTINGS
export KAVREL_TEST_SETTINGS
exec "$@"
