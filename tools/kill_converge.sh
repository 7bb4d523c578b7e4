#!/bin/sh
# Kills at any instant, as many as wanted: runs the whole-program kill check of the test suite
# (tests/e2e/kill_converge_test) with N kill points over a product of F data files.
#   tools/kill_converge.sh [N (50)] [F (100)] [BUILD_DIR (build)]
# Each kill point is printed; the last line says how many of them converged. KARVO_KILL_SEED
# repeats a run. Needs the built test (cmake --build BUILD_DIR --target kill_converge_test).
set -eu
points=${1:-50}
files=${2:-100}
build=${3:-build}
program="$build/tests/kill_converge_test"
if [ ! -x "$program" ]; then
  echo "kill_converge.sh: $program is not built" >&2
  exit 2
fi
KARVO_KILL_POINTS=$points KARVO_KILL_FILES=$files exec "$program" \
  --gtest_filter='KillConvergeTest.*'
