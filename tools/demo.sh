#!/usr/bin/env bash
# Demo: sets up, builds, lays out an installation of a stand-in client in a temporary folder,
# serves a sample update from local servers, runs the real launcher (on $DISPLAY, or under Xvfb
# with screenshots when there is no display) and prints what happened.
#
#   bash tools/demo.sh            (as root on Debian 12; BUILD_DIR=... to choose the build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)

bash scripts/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "$(nproc)" --target karvolauncher.exe argv_recorder > /dev/null
bin="$src/$build/bin"
recorder=$(find "$src/$build" -name argv_recorder -type f -perm -u+x | head -1)

cfg() { sed -n "s/^$1 *= *//p" config/development.cfg; }
port=$(cfg TEST1_API_BASE | sed 's|.*:\([0-9]*\)/$|\1|')
payload_key=$(cfg PAYLOAD_KEY)

demo=$(mktemp -d /tmp/karvo-demo-XXXXXX)
inst="$demo/Karvo" files="$demo/server" shots="$demo/screenshots"
mkdir -p "$inst/config" "$files/files/data" "$shots"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# The installation: launcher, hardware-query tool, the stand-in main client, configuration.
cp "$bin/karvolauncher.exe" "$bin/wmic.exe" "$inst/"
cp "$recorder" "$inst/karvogc.exe"
printf '[General]\nLaunchMode=1\n' > "$inst/client.ini"
printf '[Product]\nvalue=1\n' > "$inst/config/config.ini"
printf '{"pin":"1234","name":"demo","netBarCode":""}' | base64 -w0 > "$inst/pin.dat"
echo "old notes" > "$inst/readme.txt"

# The sample update: two changed files of the stand-in client.
echo "Karvo demo client, version 1783" > "$files/files/readme.txt"
head -c 3000000 /dev/urandom > "$files/files/data/level1.pak"
(cd "$files/files" && zip -q product.zip readme.txt data/level1.pak)
entry() {  # name, file
  printf '<F><N>%s</N><M>%s</M><L>%s</L><URL>http://127.0.0.1:%s/files/%s</URL></F>' \
    "$1" "$(md5sum "$2" | cut -c1-32 | tr a-f A-F)" "$(stat -c %s "$2")" "$port" "$1"
}
{
  # The whole-product package is listed too; for an installed product only the single files count.
  printf '<?xml version="1.0" encoding="utf-8"?><Update><ZipFiles>'
  entry product.zip "$files/files/product.zip"
  printf '</ZipFiles><Product>'
  entry readme.txt "$files/files/readme.txt"
  entry data/level1.pak "$files/files/data/level1.pak"
  printf '</Product></Update>'
} > "$files/list.xml"
cat > "$files/routes.json" <<JSON
{"routes":[{"path":"/kx-version/version/upgrade","body_json":{"code":0,"retData":{
  "version":1783,"isUpdate":1,"metaXml":"http://127.0.0.1:$port/list.xml",
  "content":"demo update"}}}]}
JSON

# The version and file server on the development port (other runs of the tests wait for it).
exec 9> /tmp/karvo-dev-ports.lock
flock 9
python3 tests/servers/test_server.py --port "$port" --root "$files" --routes "$files/routes.json" \
  --exit-with-parent > "$demo/server.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q READY "$demo/server.out" && break; sleep 0.1; done

# A display: the user's, or a virtual one with screenshots.
virtual=0
if [ -z "${DISPLAY:-}" ]; then
  virtual=1
  xauth -q -f "$demo/Xauthority" add :0 . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')" 2> /dev/null
  Xvfb -displayfd 7 -screen 0 1024x768x24 -nolisten tcp -auth "$demo/Xauthority" 7> "$demo/display" \
    > "$demo/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$demo/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$demo/display")" XAUTHORITY="$demo/Xauthority"
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$(xauth -f "$XAUTHORITY" list | awk 'NR==1{print $3}')"
fi

echo "Installation: $inst"
echo "Running the launcher on display $DISPLAY ..."
( cd "$inst" && LC_ALL=en_US.UTF-8 KARVO_ARGV_FILE="$demo/main_client.json" \
    KARVO_ARGV_SLEEP=30 exec ./karvolauncher.exe ) > "$demo/launcher.out" 2>&1 &
launcher=$!
pids+=($launcher)
n=0
for _ in $(seq 300); do
  [ -s "$demo/main_client.json" ] && break
  if [ "$virtual" = 1 ] && [ $((n % 5)) = 0 ]; then
    import -window root "$shots/shot-$(printf %03d $n).png" 2> /dev/null || true
  fi
  n=$((n + 1))
  sleep 0.1
done
sleep 1
[ "$virtual" = 1 ] && import -window root "$shots/shot-final.png" 2> /dev/null || true

echo
if [ ! -s "$demo/main_client.json" ]; then
  echo "The main client was not started. Launcher output:"; cat "$demo/launcher.out"; exit 1
fi
echo "Files updated:"
for f in readme.txt data/level1.pak; do
  if cmp -s "$inst/$f" "$files/files/$f"; then echo "  $f ($(stat -c %s "$inst/$f") bytes, digest matches)"
  else echo "  $f NOT updated"; fi
done
echo "Main client started: $(python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print(r["exe"])' "$demo/main_client.json")"
python3 - "$demo/main_client.json" "$payload_key" <<'PY'
import json, sys
argv = json.load(open(sys.argv[1]))["argv"]
key = sys.argv[2].encode()
data = bytes.fromhex(argv[0][len("--data="):])
s = list(range(256)); j = 0
for i in range(256):
    j = (j + s[i] + key[i % len(key)]) % 256; s[i], s[j] = s[j], s[i]
i = j = 0; out = bytearray()
for b in data:
    i = (i + 1) % 256; j = (j + s[i]) % 256; s[i], s[j] = s[j], s[i]
    out.append(b ^ s[(s[i] + s[j]) % 256])
print("Its argument:", argv[0][:40] + "...")
print("Decoded payload:", out.decode().strip())
PY
[ "$virtual" = 1 ] && echo "Screenshots: $shots"
echo "Launcher log: $inst/wr_log"
kill "$launcher" 2>/dev/null || true
