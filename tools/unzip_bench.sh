#!/bin/sh
# Builds and runs the zip extraction benchmark.
#   tools/unzip_bench.sh [BUILD_DIR] [WORK_DIR] [--runs N]
# The archives are written into WORK_DIR once (about 1.7 GiB) and kept for later runs.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=${2:-${TMPDIR:-/tmp}/unzip-bench}
[ $# -ge 2 ] && shift 2 || shift $#
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j4 --target unzip_bench
exec "$build/tools/unzip_bench" "$@" "$work"
