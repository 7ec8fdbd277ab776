#!/usr/bin/env bash
# Builds Kavrel Alerts with AddressSanitizer and UndefinedBehaviorSanitizer
# (the `asan` preset, into build-asan/) and runs the whole CTest suite there.
#
# It starts no servers: run it inside the environment scripts/test.sh sets up
# (test database, mail server, secret store, KAVREL_TEST_* variables), as
#   bash scripts/sanitizers.sh                 every test
#   bash scripts/sanitizers.sh -R tst_about    extra arguments go to ctest
#
# Any sanitizer finding fails the test it happens in: ASan stops at the first
# error, UBSan is built with -fno-sanitize-recover=all (so it aborts too), and
# LeakSanitizer checks every test process at exit, with no suppressions: the
# suite leaks nothing, not even in system libraries. Exits with ctest's status.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# shellcheck source=scripts/compiler-cache.sh
source scripts/compiler-cache.sh

start=$(date +%s)
cmake --preset asan "${compiler_cache_args[@]}"
cmake --build --preset asan
built=$(date +%s)
echo "sanitizers: build took $((built - start))s"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

status=0
# Four at a time, as the main suite, where four finished sooner than two.
ctest --test-dir build-asan --output-on-failure -j4 --timeout 900 --no-tests=error "$@" || status=$?
echo "sanitizers: tests took $(($(date +%s) - built))s, ctest status $status"
exit "$status"
