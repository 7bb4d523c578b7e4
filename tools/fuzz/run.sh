#!/usr/bin/env bash
# Builds the libFuzzer programs with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs each target for the given seconds (default 60) from a copy of its seed corpus.
#   bash tools/fuzz/run.sh [SECONDS] [TARGET...]
# New inputs stay in build-fuzz/corpus/<target>; crashes are written to build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(update_list zip_archive ini_file command_line pin_dat staging_file version_reply)

bash scripts/setup.sh
if ! command -v clang++ >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends clang
fi

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARVO_FUZZ=ON >/dev/null
jobs=$(nproc); [ "$jobs" -le 6 ] || jobs=6  # a shared machine: at most 6 compile jobs
cmake --build "$build" -j "$jobs" --target $(printf 'fuzz_%s ' "${targets[@]}")

mkdir -p "$build/crashes"
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  cp -n tests/fixtures/fuzz/"$target"/* "$corpus"/ 2>/dev/null || true
  log="$build/fuzz_$target.log"
  if "$build/tools/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$target-" "$corpus" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
  fi
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  [ -n "$execs" ] || execs=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
  printf '%-14s %-7s %s executions (log %s)\n' "$target" "$result" "${execs:-?}" "$log"
done
exit $status
