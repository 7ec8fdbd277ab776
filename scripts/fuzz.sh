#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ (the
# `fuzz` preset) and runs them side by side.
#
#   bash scripts/fuzz.sh --smoke        20 seconds per target (CI)
#   bash scripts/fuzz.sh                10 minutes per target
#   bash scripts/fuzz.sh --time 3600    any number of seconds per target
#   bash scripts/fuzz.sh --smoke validemail     only the targets named
#
# Each target starts from its checked-in seeds (fuzz/corpus/<target>) and the
# corpus it has grown in earlier runs (build-fuzz/corpus/<target>, where new
# inputs go). A crash, a sanitizer finding, a failed check, a leak, an input
# running longer than 10 seconds or a process past 4 GB of memory stops the
# target, writes the input to build-fuzz/artifacts/<target>/ and makes the
# script fail. The full output of each run is in build-fuzz/logs/<target>.log;
# one summary line per target is printed at the end. Replay a finding with
#   build-fuzz/bin/fuzz_<target> build-fuzz/artifacts/<target>/<file>
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)

seconds=600
targets=()
while (($# > 0)); do
  case $1 in
    --smoke) seconds=20 ;;
    --time)
      seconds=${2:?--time needs a number of seconds}
      shift
      ;;
    -h | --help)
      sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'
      exit 0
      ;;
    -*)
      echo "fuzz: unknown option $1" >&2
      exit 2
      ;;
    *) targets+=("$1") ;;
  esac
  shift
done
((${#targets[@]} > 0)) || targets=(validemail hotspotclick)

for target in "${targets[@]}"; do
  if [[ ! -d fuzz/corpus/$target ]]; then
    echo "fuzz: no target $target (no fuzz/corpus/$target)" >&2
    exit 2
  fi
done

build=$root/build-fuzz
# shellcheck source=scripts/compiler-cache.sh
source scripts/compiler-cache.sh
cmake --preset fuzz "${compiler_cache_args[@]}" >/dev/null
cmake --build --preset fuzz

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Any finding ends the run with an error; leaks are checked after every input
# that allocated more than it freed, and once more at exit.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan-suppressions.txt:print_suppressions=0

mkdir -p "$build/logs"
# The targets run side by side, each in one process on one core; each
# records its exit status and time beside its log.
run_target() {
  local target=$1 corpus=$build/corpus/$1 artifacts=$build/artifacts/$1 log=$build/logs/$1.log
  local start result=0
  mkdir -p "$corpus" "$artifacts"
  start=$(date +%s)
  "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -dict="fuzz/$target.dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
    "$corpus" "fuzz/corpus/$target" >"$log" 2>&1 || result=$?
  echo "$result $(($(date +%s) - start))" >"$log.status"
}
pids=()
for target in "${targets[@]}"; do
  echo "fuzz: $target for ${seconds}s"
  rm -f "$build/logs/$target.log.status"
  run_target "$target" &
  pids+=($!)
done
wait "${pids[@]}" || true

summary=()
status=0
for target in "${targets[@]}"; do
  log=$build/logs/$target.log
  result=1
  elapsed='?'
  [[ -f $log.status ]] && read -r result elapsed <"$log.status"
  rm -f "$log.status"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  coverage=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*' "$log" | tail -n 1 || true)
  line="$target: ${executions:-?} executions in ${elapsed}s (${rate:-?}/s), ${coverage:-no coverage line}"
  if ((result != 0)); then
    status=1
    line+=", FAILED (exit $result), see $log"
    grep -E 'ERROR|SUMMARY|Sanitizer:|runtime error|HotSpotClick:|ValidEmail says|grammar reference|Test unit written' \
      "$log" | head -n 8 >&2 || true
  else
    line+=", no findings"
  fi
  echo "fuzz: $line"
  summary+=("$line")
done

echo "fuzz: summary"
printf '  %s\n' "${summary[@]}"
exit "$status"
