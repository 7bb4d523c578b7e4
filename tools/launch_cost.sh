#!/usr/bin/env bash
# Benchmark (by hand, not a test): the launcher's own cost from its exec to the main client's
# exec with nothing to update ([AutoUpdate] flag set, local version server), beside /bin/true.
#   bash tools/launch_cost.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build} runs=${2:-20}
recorder=$(find "$build" -name argv_recorder -type f -perm -u+x | head -1)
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
python3 tests/servers/test_server.py --port "$port" --root "$dir" --routes "$dir/routes.json" --exit-with-parent > "$dir/server.out" &
server=$!
for _ in $(seq 100); do grep -q READY "$dir/server.out" && break; sleep 0.1; done

ms() { awk "BEGIN { printf \"%.1f\", ($1) / 1000000 }"; }
total=0
for i in $(seq "$runs"); do
  rm -f "$dir/argv.json"
  start=$(date +%s%N)
  (cd "$dir/inst" && DISPLAY= XDG_RUNTIME_DIR="$dir/run" KARVO_ARGV_FILE="$dir/argv.json" KARVO_ARGV_SLEEP=0 \
     exec ./karvolauncher.exe > /dev/null 2>&1) || true
  [ -f "$dir/argv.json" ] || { echo "main client not started"; exit 1; }
  total=$((total + $(stat -c %.9Y "$dir/argv.json" | tr -d .) - start))
done
echo "launcher, exec to main client's record: $(ms "$total / $runs") ms (mean of $runs)"
total=0
for i in $(seq "$runs"); do start=$(date +%s%N); /bin/true; total=$((total + $(date +%s%N) - start)); done
echo "/bin/true, exec to exit:               $(ms "$total / $runs") ms"
