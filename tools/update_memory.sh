#!/usr/bin/env bash
# Benchmark (by hand, not a test): peak memory (VmHWM) of the real launcher during an update of
# one 1 GiB file (a sparse file served by the local file server), under a virtual display.
#   bash tools/update_memory.sh [BUILD_DIR] [SIZE]     (SIZE for truncate, default 1G)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build} size=${2:-1G}
cmake --build "$build" --target karvolauncher.exe argv_recorder pid_namespace_init > /dev/null
recorder=$(find "$build" -name argv_recorder -type f -perm -u+x | head -1)
ns_init=$(realpath "$(find "$build" -name pid_namespace_init -type f -perm -u+x | head -1)")
port=$(sed -n 's|^TEST1_API_BASE *= *http://127.0.0.1:\([0-9]*\)/$|\1|p' config/development.cfg)
dir=$(mktemp -d /tmp/karvo-bench-XXXXXX)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done; rm -rf "$dir"' EXIT

# An installed product whose one large file is out of date.
inst="$dir/inst"
mkdir -p "$inst/config" "$inst/data" "$dir/run" "$dir/files/data" && chmod 700 "$dir/run"
cp "$build/bin/karvolauncher.exe" "$build/bin/wmic.exe" "$inst/" && cp "$recorder" "$inst/karvogc.exe"
printf '[General]\nLaunchMode=1\n' > "$inst/client.ini"
printf '[Product]\nvalue=1\n' > "$inst/config/config.ini"
printf '{"pin":"1","name":"b","netBarCode":""}' | base64 -w0 > "$inst/pin.dat"
echo "old" > "$inst/data/big.pak"
truncate -s "$size" "$dir/files/data/big.pak"
md5=$(md5sum "$dir/files/data/big.pak" | cut -c1-32 | tr a-f A-F)
bytes=$(stat -c %s "$dir/files/data/big.pak")
printf '<Update><ZipFiles><F><N>product.zip</N><M>%s</M><L>1</L><URL>http://127.0.0.1:%s/__status/404</URL></F></ZipFiles><Product><F><N>data/big.pak</N><M>%s</M><L>%s</L><URL>http://127.0.0.1:%s/files/data/big.pak</URL></F></Product></Update>' \
  "$md5" "$port" "$md5" "$bytes" "$port" > "$dir/list.xml"
printf '{"routes":[{"path":"/kx-version/version/upgrade","body_json":{"retData":{"version":1783,"isUpdate":1,"metaXml":"http://127.0.0.1:%s/list.xml","content":"bench"}}}]}' "$port" > "$dir/routes.json"

exec 9> /tmp/karvo-dev-ports.lock; flock 9
python3 tests/servers/test_server.py --port "$port" --root "$dir" --routes "$dir/routes.json" --exit-with-parent > "$dir/server.out" 9>&- &
pids+=($!)
for _ in $(seq 100); do grep -q READY "$dir/server.out" && break; sleep 0.1; done

xauth -q -f "$dir/Xauthority" add :0 . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')" 2> /dev/null
Xvfb -displayfd 7 -screen 0 1024x768x24 -nolisten tcp -auth "$dir/Xauthority" 7> "$dir/display" > /dev/null 2>&1 9>&- &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
display=":$(cat "$dir/display")"
xauth -q -f "$dir/Xauthority" add "$display" . "$(xauth -f "$dir/Xauthority" list | awk 'NR==1{print $3}')"

# In a PID namespace of its own, the launcher's process look-ups see no main client of another run.
start=$(date +%s%N)
(cd "$inst" && DISPLAY="$display" XAUTHORITY="$dir/Xauthority" XDG_RUNTIME_DIR="$dir/run" \
   HOME="$dir" XDG_DATA_HOME="$dir/share" KARVO_ARGV_FILE="$dir/argv.json" KARVO_ARGV_SLEEP=30 \
   exec "$ns_init" "$dir/exit_code" "$inst/karvolauncher.exe" > "$dir/launcher.out" 2>&1 9>&-) &
pids+=($!)
for _ in $(seq 100); do
  launcher=$(pgrep -f -x "$inst/karvolauncher.exe" | head -1 || true)
  [ -n "$launcher" ] && break
  sleep 0.05
done
rss_peak=0
while [ ! -f "$dir/argv.json" ]; do
  [ ! -f "$dir/exit_code" ] || { echo "the launcher ended early:"; cat "$dir/launcher.out"; exit 1; }
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$launcher/status" 2> /dev/null || echo 0)
  [ "${rss:-0}" -gt "$rss_peak" ] && rss_peak=$rss
  sleep 0.2
done
seconds=$(awk "BEGIN { printf \"%.1f\", ($(date +%s%N) - $start) / 1e9 }")
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$launcher/status")
split=$(awk '/^Rss(Anon|File|Shmem)/ {printf "%s %d MiB  ", $1, $2 / 1024}' "/proc/$launcher/status")
cmp -s "$inst/data/big.pak" "$dir/files/data/big.pak" || { echo "data/big.pak was not installed"; exit 1; }
echo "update of $bytes bytes: installed, main client started after $seconds s"
echo "launcher VmHWM (peak resident): $((hwm / 1024)) MiB ($hwm kB); largest VmRSS sampled: $((rss_peak / 1024)) MiB"
echo "resident at the end: $split"
