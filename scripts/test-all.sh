#!/usr/bin/env bash
# Sets up the machine, then builds and tests every build: Linux, Linux with ASan+UBSan, Windows
# 32-bit under Wine (with its installer); builds the Debian package and tests it
# (scripts/test-packages.sh); builds the benchmarks, runs each fuzzer for a short while and makes
# a packager's plain Release build of both targets. The code's format is checked first. Ends with
# one summary line over all builds.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || { echo "setup failed"; exit 1; }

# IRDESK_JOBS caps the build jobs and IRDESK_TEST_JOBS the parallel tests (several builds on one
# machine); by default every core builds and the presets set the test jobs.
jobs=${IRDESK_JOBS:-$(nproc)}
passed=0
failed=0
status=0

# How long each step took, for the closing lines (the whole command must stay well inside CI's
# time limit as the suite grows).
durations=()
stage_start=0  # the set-up above counts from the start
stage_done() {  # name
  durations+=("$1 $((SECONDS - stage_start))s")
  stage_start=$SECONDS
}

run_build() {  # preset
  local preset=$1 log
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset" -j "$jobs"; then
    echo "=== $preset: build FAILED"
    failed=$((failed + 1)); status=1; return
  fi
  echo "=== $preset: test"
  log=$(mktemp)
  ctest --preset "$preset" ${IRDESK_TEST_JOBS:+-j "$IRDESK_TEST_JOBS"} 2>&1 | tee "$log"
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1)); status=1
  else
    local f t
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + t - f)); failed=$((failed + f))
    [ "$f" -eq 0 ] || status=1
  fi
  rm -f "$log"
}

run_release() {  # name, extra cmake arguments...
  # A packager's build: the plain Release configuration without a preset (-O3). Warnings count as
  # errors here, so that one that only the optimiser finds fails this step.
  local name=$1
  shift
  echo "=== $name: plain Release build"
  if cmake -S . -B "build/$name" -DCMAKE_BUILD_TYPE=Release -DIRDESK_WERROR=ON "$@" >/dev/null &&
     cmake --build "build/$name" -j "$jobs"; then
    echo "release $name: ok"; passed=$((passed + 1))
  else
    echo "release $name: FAILED"; failed=$((failed + 1)); status=1
  fi
}

stage_done setup

# The code's format first: it takes a second, and a file out of format is a finding like any other.
echo "=== format: every C++ file as .clang-format says"
if bash scripts/format.sh --check; then
  echo "format: ok"; passed=$((passed + 1))
else
  echo "format: FAILED (bash scripts/format.sh formats them)"; failed=$((failed + 1)); status=1
fi
run_build linux
stage_done linux
run_build linux-asan
stage_done linux-asan
run_build win32
stage_done win32
run_release release-linux
run_release release-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
stage_done release

# The Debian package: built, checked by lintian and, as root, installed, used and removed. (The
# Windows installer is built and tested in the win32 build above.)
echo "=== packages: the Debian package"
log=$(mktemp)
bash scripts/test-packages.sh 2>&1 | tee "$log"
line=$(grep -E '^packages: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
if [ -z "$line" ]; then
  failed=$((failed + 1)); status=1
else
  p=$(sed -E 's/^packages: ([0-9]+) passed.*/\1/' <<<"$line")
  f=$(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$line")
  passed=$((passed + p)); failed=$((failed + f))
  [ "$f" -eq 0 ] || status=1
fi
rm -f "$log"
stage_done packages

if [ -d fuzz ] && [ -f fuzz/CMakeLists.txt ]; then
  echo "=== fuzz: build and short runs"
  if cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$jobs"; then
    for f in build/fuzz/fuzz/fuzz_*; do
      [ -x "$f" ] || continue
      if "$f" -runs="${IRDESK_FUZZ_RUNS:-20000}" -max_len=4096 >"$f.log" 2>&1; then
        echo "fuzz $(basename "$f"): ok"; passed=$((passed + 1))
      else
        echo "fuzz $(basename "$f"): FAILED"; tail -n 30 "$f.log"; failed=$((failed + 1)); status=1
      fi
    done
  else
    echo "=== fuzz: build FAILED"; failed=$((failed + 1)); status=1
  fi
fi

stage_done fuzz

echo
echo "durations: ${durations[*]}; total $((SECONDS))s"
echo "summary: $passed passed, $failed failed"
exit $status
