#!/usr/bin/env bash
# Long fuzzer runs, apart from the test command's short ones: builds the fuzz preset and runs every
# target of fuzz/ for IRDESK_FUZZ_LONG_RUNS executions (10 000 000 unless set), each on one core,
# as many at a time as IRDESK_JOBS (all cores unless set). Each target keeps what it finds worth
# keeping in build/fuzz/corpus/NAME, so that a later run goes on from there; a crash leaves its
# input in build/fuzz/crashes/.
#
# IRDESK_FUZZ_TARGETS="a b" runs only those targets (names without the fuzz_ prefix,
# space-separated); all of them unless set.
#
# One line per target: "fuzz NAME: ok, RUNS runs in S s (E/s), coverage C" or "FAILED" with the end
# of its log (build/fuzz/long/NAME.log), after a line with the machine's load when the runs began
# and ended (other work on the machine slows them). The last line is "fuzz-long: N passed, M failed".
#
# The sanitizers keep no stack of each allocation here (malloc_context_size=0), which is most of
# the cost of a run of the allocating targets; a crash file run again by hand
# (build/fuzz/fuzz/fuzz_NAME CRASH) gives the whole report.
#
# The power schedule keeps its 100 rarest features (-entropic_feature_frequency_threshold=1)
# rather than every feature seen fewer than 255 times: loading a large stored corpus makes nearly
# every feature such a rare one, the list is only pruned when a new feature turns up, and each
# execution then searches it once for every feature it hits. On a stored corpus that finds
# little new, that search was more than half of the settings reader's run.
#
# Nothing else writes a target's corpus while it runs, so it is not read again every second
# (-reload=0): with a stored corpus of thousands of inputs that was a fiftieth of a run.
set -uo pipefail
cd "$(dirname "$0")/.."

runs=${IRDESK_FUZZ_LONG_RUNS:-10000000}
jobs=${IRDESK_JOBS:-$(nproc)}

cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$jobs" || { echo "fuzz-long: build FAILED"; exit 1; }
mkdir -p build/fuzz/long build/fuzz/crashes

# The longest input of a target: 4096 bytes, but for the server's commands, whose line bound
# (4096 bytes) only an input beyond it can cross.
max_len_of() {  # name
  case $1 in
    server_commands) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

run_one() {  # target
  local target=$1 name
  name=$(basename "$target")
  name=${name#fuzz_}
  mkdir -p "build/fuzz/corpus/$name"
  ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0} \
    "$target" -runs="$runs" -max_len="$(max_len_of "$name")" -entropic_feature_frequency_threshold=1 \
    -print_final_stats=1 -reload=0 \
    -artifact_prefix="build/fuzz/crashes/$name-" "build/fuzz/corpus/$name" \
    >"build/fuzz/long/$name.log" 2>&1
  echo $? >"build/fuzz/long/$name.status"
}

load_now() { echo "$(cut -d ' ' -f 1-3 /proc/loadavg)"; }
load_before=$(load_now)
names=()
wanted=" ${IRDESK_FUZZ_TARGETS:-} "
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  if [ -n "${IRDESK_FUZZ_TARGETS:-}" ] && [[ "$wanted" != *" ${target#build/fuzz/fuzz/fuzz_} "* ]]; then continue; fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_one "$target" &
  names+=("$(basename "${target#build/fuzz/fuzz/fuzz_}")")
done

passed=0
failed=0
wait
echo "fuzz-long: load average $load_before when the runs began, $(load_now) when they ended, on $(nproc) cores"
for name in "${names[@]}"; do
  log=build/fuzz/long/$name.log
  if [ "$(cat "build/fuzz/long/$name.status")" = 0 ]; then
    executed=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
    rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$log")
    seconds=$(sed -nE 's/^Done [0-9]+ runs in ([0-9]+) second.*/\1/p' "$log")
    coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | awk '{print $2}')
    if [ -n "$executed" ] && [ "$executed" -ge "$runs" ]; then
      echo "fuzz $name: ok, $executed runs in $seconds s ($rate/s), coverage $coverage"
      passed=$((passed + 1))
      continue
    fi
  fi
  echo "fuzz $name: FAILED"
  tail -n 30 "$log"
  failed=$((failed + 1))
done
echo "fuzz-long: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
