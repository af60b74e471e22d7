#!/usr/bin/env bash
# Windowed tests of the real shell binary (a test build) under Xvfb:
#   run.sh <kelvanor binary> <test data dir: keys and TLS certificate> <update server port>
set -euo pipefail
if [[ -z "${KELVANOR_E2E_IN_XVFB:-}" ]]; then
  exec "$(dirname "$0")/../../../scripts/with-xvfb.sh" env KELVANOR_E2E_IN_XVFB=1 bash "$0" "$@"
fi
BINARY=$(realpath "$1")
DATA=$(realpath "$2")
PORT=$3
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../../.." && pwd)
ARTIFACTS=${KELVANOR_ARTIFACTS_DIR:-$ROOT/artifacts}
mkdir -p "$ARTIFACTS"
ARTIFACTS=$(realpath "$ARTIFACTS")
# shellcheck source=/dev/null
source "$ROOT/scripts/env.sh"

WORK=$(mktemp -d /tmp/kelvanor-shell-e2e.XXXXXX)
SERVER_PID=""
cleanup() {
  [[ -n "$SERVER_PID" ]] && kill "$SERVER_PID" 2>/dev/null || true
  # KELVANOR_E2E_KEEP=1 keeps the reports and the shell's log for a look afterwards.
  if [[ -n "${KELVANOR_E2E_KEEP:-}" ]]; then echo "[shell-e2e] kept $WORK"; return; fi
  # The web view's helper processes can still be writing their shader cache
  # for a moment after the shell exits, so the removal is tried again; what
  # cannot be removed is left in /tmp rather than failing checks that passed.
  local attempt
  for attempt in 1 2 3 4 5; do
    rm -rf "$WORK" 2>/dev/null && return
    sleep 1
  done
  echo "[shell-e2e] could not remove $WORK" >&2
}
trap cleanup EXIT
# A private profile: the web view's data folders derive from these.
export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
# No shader cache, which Mesa's helpers went on writing after the shell had gone.
export MESA_SHADER_CACHE_DISABLE=true
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"

say() { printf '[shell-e2e] %s\n' "$*"; }

# Fills a scenario's placeholders and runs the shell on it until it quits.
launch() {
  local program=$1 scenario=$2 report=$3 extra=${4:-}
  sed -e "s|__REPORT__|$report|g" -e "s|__SHOT__|$ARTIFACTS/shell-main-window.png|g" \
      -e "s|__OTHER_FILE__|$WORK/not-chosen.pdf|g" -e "s|__RESTART__|${RESTART:-no}|g" -e "s|__MODE__|${MODE:-}|g" \
      -e "s|__CHOSEN_FILE__|$WORK/cancelled.pdf|g" \
      "$HERE/$scenario" > "$WORK/$scenario"
  local status=0
  for attempt in 1 2; do
    status=0
    timeout 90 "$program" --test-script="$WORK/$scenario" --test-save-path="$WORK/chosen.pdf" \
      --test-opener-log="$WORK/opened.txt" $extra >> "$WORK/shell.log" 2>&1 || status=$?
    # 101 is the shell's own exit when GTK cannot open the display: a loaded
    # machine's Xvfb refusing a connection, not a fault of the shell. Once more.
    [[ $status -eq 101 && $attempt -eq 1 ]] || break
    say "the display refused the shell; launching $scenario once more"
    sleep 2
  done
  if [[ $status -ne 0 ]]; then
    say "the shell ended with status $status (log below)"; tail -40 "$WORK/shell.log"; return 1
  fi
  [[ -s "$report" ]] || { say "no report from $scenario"; tail -40 "$WORK/shell.log"; return 1; }
}

say "first launch"
launch "$BINARY" main_scenario.js "$WORK/main.json"
say "second launch"
launch "$BINARY" second_scenario.js "$WORK/second.json"

say "closing the window ends the program"
launch "$BINARY" close_scenario.js "$WORK/close.json"

say "a cancelled save dialog"
launch "$BINARY" cancel_scenario.js "$WORK/cancel.json" "--test-save-cancel --test-save-path=$WORK/cancelled.pdf"

say "a page of another origin"
node "$HERE/remote_server.mjs" "$WORK/remote-port" "$WORK/remote.json" &
REMOTE_PID=$!
for _ in $(seq 50); do [[ -s "$WORK/remote-port" ]] && break; sleep 0.1; done
sed -e "s|__REMOTE_PORT__|$(cat "$WORK/remote-port")|g" "$HERE/remote_scenario.js" > "$WORK/remote_scenario.js"
"$BINARY" --test-script="$WORK/remote_scenario.js" >> "$WORK/shell.log" 2>&1 &
SHELL_PID=$!
for _ in $(seq 300); do [[ -s "$WORK/remote.json" ]] && break; sleep 0.1; done
kill "$SHELL_PID" "$REMOTE_PID" 2>/dev/null || true
wait "$SHELL_PID" "$REMOTE_PID" 2>/dev/null || true

say "update from a loopback HTTPS server"
mkdir -p "$WORK/www" "$WORK/app"
cp "$BINARY" "$WORK/app/kelvanor"
# The package is a runnable program that differs from the installed one.
cp "$BINARY" "$WORK/www/kelvanor-0.6.99"
printf 'kelvanor update 0.6.99\n' >> "$WORK/www/kelvanor-0.6.99"
sign() { minisign -S -s "$DATA/$1.key" -m "$WORK/www/kelvanor-0.6.99" -x "$WORK/www/$1.minisig" -t "kelvanor 0.6.99" >/dev/null; }
sign test
sign other
manifest() {
  printf '{"version":"0.6.99","notes":"Test update","pub_date":"2026-12-16T00:00:00Z","platforms":{"linux-x86_64":{"url":"https://127.0.0.1:%s/kelvanor-0.6.99","signature":"%s"}}}' \
    "$PORT" "$(base64 -w0 "$WORK/www/$1.minisig")" > "$WORK/www/latest.json"
}
(cd "$WORK/www" && exec openssl s_server -quiet -accept "127.0.0.1:$PORT" -cert "$DATA/cert.pem" -key "$DATA/key.pem" -WWW) \
  > "$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break; sleep 0.1; done
# Every update case below depends on this server; one that could not listen is said once, plainly.
if ! kill -0 "$SERVER_PID" 2>/dev/null; then
  echo "[shell-e2e] the update server could not listen on 127.0.0.1:$PORT: $(tr '\n' ' ' < "$WORK/server.log")" >&2
fi

manifest other
cp "$WORK/app/kelvanor" "$WORK/app-before"
launch "$WORK/app/kelvanor" update_scenario.js "$WORK/update-wrong-key.json"
cmp -s "$WORK/app/kelvanor" "$WORK/app-before" && echo true > "$WORK/unchanged-after-wrong-key" || echo false > "$WORK/unchanged-after-wrong-key"

manifest test
RESTART=yes launch "$WORK/app/kelvanor" update_scenario.js "$WORK/update-right-key.json"
for _ in $(seq 100); do [[ -s "$WORK/update-right-key.json.relaunched" ]] && break; sleep 0.2; done
cmp -s "$WORK/app/kelvanor" "$WORK/www/kelvanor-0.6.99" && echo true > "$WORK/installed-package" || echo false > "$WORK/installed-package"

say "the app's reload bridge"
launch "$BINARY" bridge_scenario.js "$WORK/bridge.json"

# The app's own updater, each case on a fresh copy of the program. The
# manifest written last by manifest() is what the server offers.
app_update() {
  local name=$1 mode=$2 dir="$WORK/app-$1"
  mkdir -p "$dir"
  cp "$BINARY" "$dir/kelvanor"
  MODE=$mode launch "$dir/kelvanor" app_update_scenario.js "$WORK/app-update-$name.json"
  cmp -s "$dir/kelvanor" "$BINARY" && echo true > "$WORK/app-update-$name.unchanged" || echo false > "$WORK/app-update-$name.unchanged"
}
say "the app's updater: a newer signed release"
manifest test
app_update install plain
for _ in $(seq 100); do [[ -s "$WORK/app-update-install.json.relaunched" ]] && break; sleep 0.2; done
cmp -s "$WORK/app-install/kelvanor" "$WORK/www/kelvanor-0.6.99" && echo true > "$WORK/app-update-install.package" || echo false > "$WORK/app-update-install.package"
say "the app's updater: unsaved work before the download"
app_update unsaved unsaved
say "the app's updater: unsaved work that arises during the download"
app_update unsaved-later unsaved-later
say "the app's updater: a bad signature"
manifest other
app_update bad-signature plain
say "the app's updater: no newer release"
printf '{"version":"0.0.1","notes":"Old","pub_date":"2020-01-01T00:00:00Z","platforms":{"linux-x86_64":{"url":"https://127.0.0.1:%s/kelvanor-0.6.99","signature":"x"}}}' \
  "$PORT" > "$WORK/www/latest.json"
app_update up-to-date plain

# Last: it leaves a signed-in member's queued photo in the shared profile.
say "the camera, on WebKit's mock capture devices"
launch "$BINARY" camera_scenario.js "$WORK/camera.json" "--test-mock-camera"

node "$HERE/check.mjs" "$WORK"
