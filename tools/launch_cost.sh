#!/usr/bin/env bash
# Benchmark (by hand, not a test): the launcher's own cost from its exec to the main client's
# exec with nothing to update ([AutoUpdate] flag set, local version server), beside /bin/true and
# beside tools/empty_program (linked as the launcher is, does nothing). Goal: the launcher at most
# 100 ms above the empty program.
#   bash tools/launch_cost.sh [BUILD_DIR] [RUNS]    (builds the empty program's target)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build} runs=${2:-20}
cmake --build "$build" --target karvolauncher.exe argv_recorder pid_namespace_init empty_program > /dev/null
recorder=$(find "$build" -name argv_recorder -type f -perm -u+x | head -1)
ns_init=$(realpath "$(find "$build" -name pid_namespace_init -type f -perm -u+x | head -1)")
port=$(sed -n 's|^TEST1_API_BASE *= *http://127.0.0.1:\([0-9]*\)/$|\1|p' config/development.cfg)
dir=$(mktemp -d /tmp/karvo-bench-XXXXXX)
trap 'kill $server 2>/dev/null || true; rm -rf "$dir"' EXIT
mkdir -p "$dir/inst/config" "$dir/run" && chmod 700 "$dir/run"
cp "$build/bin/karvolauncher.exe" "$build/bin/wmic.exe" "$dir/inst/" && cp "$recorder" "$dir/inst/karvogc.exe"
printf '[General]\nLaunchMode=1\n' > "$dir/inst/client.ini"
printf '[Product]\nvalue=1\n[AutoUpdate]\nflag=x\n' > "$dir/inst/config/config.ini"
printf '{"pin":"1","name":"b","netBarCode":""}' | base64 -w0 > "$dir/inst/pin.dat"
echo '<L><ZipFiles/><Product/></L>' > "$dir/list.xml"
printf '{"routes":[{"path":"/kx-version/version/upgrade","body_json":{"retData":{"version":1782,"isUpdate":0,"metaXml":"http://127.0.0.1:%s/list.xml","content":""}}}]}' "$port" > "$dir/routes.json"
exec 9> /tmp/karvo-dev-ports.lock; flock 9
python3 tests/servers/test_server.py --port "$port" --root "$dir" --routes "$dir/routes.json" --exit-with-parent > "$dir/server.out" 9>&- &
server=$!
for _ in $(seq 100); do grep -q READY "$dir/server.out" && break; sleep 0.1; done

ms() { awk "BEGIN { printf \"%.1f\", ($1) / 1000000 }"; }
total=0
for i in $(seq "$runs"); do
  rm -f "$dir/argv.json" "$dir/start" "$dir/exit_code"
  # In a PID namespace of its own (its process look-ups see no main client of another run); the
  # clock starts inside, just before the launcher's exec. The main client stays a moment, so that
  # the launcher sees its start succeed; without a display the launcher ends after starting it.
  (cd "$dir/inst" && DISPLAY= XDG_RUNTIME_DIR="$dir/run" KARVO_ARGV_FILE="$dir/argv.json" KARVO_ARGV_SLEEP=5 \
     exec "$ns_init" "$dir/exit_code" /bin/sh -c "date +%s%N > '$dir/start'; exec ./karvolauncher.exe" \
     > /dev/null 2>&1 9>&-) &
  ns=$!
  for _ in $(seq 200); do [ -f "$dir/exit_code" ] && break; sleep 0.02; done
  [ -f "$dir/exit_code" ] || { echo "launcher did not end:"; tail -5 "$dir"/inst/wr_log/*; }
  kill "$ns" 2> /dev/null || true
  wait "$ns" 2> /dev/null || true
  [ -f "$dir/argv.json" ] || { echo "main client not started"; exit 1; }
  total=$((total + $(stat -c %.9Y "$dir/argv.json" | tr -d .) - $(cat "$dir/start")))
done
launcher=$((total / runs))
echo "launcher, exec to main client's record: $(ms "$launcher") ms (mean of $runs)"
# Exec to exit of a program, mean of the runs, in ns.
exit_cost() {
  local total=0 start
  for i in $(seq "$runs"); do start=$(date +%s%N); "$@"; total=$((total + $(date +%s%N) - start)); done
  echo $((total / runs))
}
true_cost=$(exit_cost /bin/true)
empty_cost=$(exit_cost "$build/bin/empty_program")
echo "/bin/true, exec to exit:               $(ms "$true_cost") ms"
echo "empty_program, exec to exit:           $(ms "$empty_cost") ms"
own=$((launcher - empty_cost))
verdict=$([ "$own" -le 100000000 ] && echo "within" || echo "OVER")
echo "launcher minus empty_program:          $(ms "$own") ms ($verdict the goal of 100 ms)"
