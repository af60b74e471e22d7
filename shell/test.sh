#!/usr/bin/env bash
# Builds the shell with its test settings and runs every shell test: the unit
# tests, the windowed tests under Xvfb and the fuzz targets (briefly).
# JUnit reports go to $KELVANOR_REPORTS_DIR (shell-*.xml), the screenshot to
# $KELVANOR_ARTIFACTS_DIR.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
SHELL_DIR=$PWD
ROOT=$(cd .. && pwd)
source "$ROOT/scripts/env.sh"
REPORTS=${KELVANOR_REPORTS_DIR:-$ROOT/.tmp/reports}
ARTIFACTS=${KELVANOR_ARTIFACTS_DIR:-$ROOT/artifacts}
mkdir -p "$REPORTS" "$ARTIFACTS"
REPORTS=$(realpath "$REPORTS")
export KELVANOR_ARTIFACTS_DIR=$(realpath "$ARTIFACTS")
BUILD=$SHELL_DIR/build-test
DATA=$BUILD/test-data
JOBS=$(nproc)
say() { printf '[shell-test] %s\n' "$*"; }

# Test-only signing keys and a self-signed certificate for the loopback update server.
mkdir -p "$DATA"
if [[ ! -f "$DATA/test.key" || ! -f "$DATA/cert.pem" ]]; then
  minisign -G -W -f -p "$DATA/test.pub" -s "$DATA/test.key" >/dev/null
  minisign -G -W -f -p "$DATA/other.pub" -s "$DATA/other.key" >/dev/null
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$DATA/key.pem" -out "$DATA/cert.pem" -days 3650 \
    -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
fi
# The update endpoint is compiled in, so its port is chosen once per build
# folder and only changed when something else has taken it. It lies below the
# kernel's ephemeral range: the other suites' servers and every outgoing
# connection take ports from that range, and one of them holding this port
# when the test server starts made every update check of the run fail.
port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
EPHEMERAL_FIRST=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
PORT_LAST=$((EPHEMERAL_FIRST - 1))
(( PORT_LAST > 20000 )) || PORT_LAST=32767
PORT=$(cat "$DATA/port" 2>/dev/null || true)
if [[ -z "$PORT" ]] || (( PORT > PORT_LAST )) || port_busy "$PORT"; then
  PORT=$(shuf -i "20000-$PORT_LAST" -n 1)
  while port_busy "$PORT"; do PORT=$(shuf -i "20000-$PORT_LAST" -n 1); done
  echo "$PORT" > "$DATA/port"
fi

# Under make test the web app is already built and other suites are serving it:
# embed that build, so the shell's own build never rewrites web/dist under them.
WEB_DIST_SETTING=()
[[ -n "${KELVANOR_WEB_DIST:-}" && -f "${KELVANOR_WEB_DIST}/index.html" ]] && WEB_DIST_SETTING=(-DKELVANOR_WEB_DIST="$KELVANOR_WEB_DIST")

say "building the test build"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKELVANOR_TEST_HOOKS=ON "${WEB_DIST_SETTING[@]}" \
  -DKELVANOR_IDENTIFIER=uk.co.kelvanor.test.desktop \
  -DKELVANOR_UPDATER_ENDPOINT="https://127.0.0.1:$PORT/latest.json" \
  -DKELVANOR_UPDATER_PUBKEY="$(base64 -w0 "$DATA/test.pub")" \
  -DKELVANOR_TEST_CA_FILE="$DATA/cert.pem" -DKELVANOR_TEST_DATA_DIR="$DATA" -DKELVANOR_TEST_UPDATE_PORT="$PORT" \
  >/dev/null
cmake --build "$BUILD" -j"$JOBS"

status=0
say "unit tests"
ctest --test-dir "$BUILD" -E '^shell_windowed$' -j"$JOBS" --output-on-failure \
  --output-junit "$REPORTS/shell-unit.xml" || status=1
say "windowed tests"
ctest --test-dir "$BUILD" -R '^shell_windowed$' --output-on-failure \
  --output-junit "$REPORTS/shell-windowed.xml" || status=1

say "fuzz targets"
FUZZ=$SHELL_DIR/build-fuzz
cmake -S . -B "$FUZZ" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DKELVANOR_FUZZ=ON >/dev/null
cmake --build "$FUZZ" -j"$JOBS"
fuzz_cases=""
fuzz_failures=0
for target in fuzz_restart_url fuzz_asset_lookup; do
  corpus="$FUZZ/corpus-$target"
  mkdir -p "$corpus"
  cp "$SHELL_DIR/tests/fuzz/seeds/$target"/* "$corpus/" 2>/dev/null || true
  start=$(date +%s.%N)
  if (cd "$FUZZ" && "./$target" -max_total_time=5 -print_final_stats=0 "$corpus" > "$FUZZ/$target.log" 2>&1); then
    fuzz_cases+="<testcase classname=\"shell.fuzz\" name=\"$target\" time=\"$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN{printf "%.2f", b-a}')\"/>"
  else
    fuzz_failures=$((fuzz_failures + 1))
    status=1
    tail -30 "$FUZZ/$target.log"
    fuzz_cases+="<testcase classname=\"shell.fuzz\" name=\"$target\"><failure message=\"the fuzzer found a crash; see $FUZZ/$target.log\"/></testcase>"
  fi
done
printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="shell-fuzz" tests="2" failures="%d">%s</testsuite>\n' \
  "$fuzz_failures" "$fuzz_cases" > "$REPORTS/shell-fuzz.xml"

((status == 0)) && say "all shell tests passed" || say "some shell tests failed"
exit $status
