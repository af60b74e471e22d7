#!/usr/bin/env bash
# Start-up benchmark of the desktop shell (not a test): time from process
# start to the page's first script and to the page's ready signal (the app
# has rendered into #root), the resident memory with the app loaded, and the
# time to serve the largest embedded asset. Runs under Xvfb when no display.
#   shell/bench/startup.sh [runs, default 5]
set -euo pipefail
if [[ -z "${DISPLAY:-}" && -z "${KELVANOR_BENCH_IN_XVFB:-}" ]]; then
  # A desktop session has a D-Bus session bus; without one GTK spends its
  # start-up looking for the accessibility bus, which no user would see.
  session=()
  command -v dbus-run-session >/dev/null && session=(dbus-run-session --)
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "${session[@]}" env KELVANOR_BENCH_IN_XVFB=1 bash "$0" "$@"
fi
RUNS=${1:-5}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SHELL_DIR=$(cd "$HERE/.." && pwd)
ROOT=$(cd "$SHELL_DIR/.." && pwd)
source "$ROOT/scripts/env.sh"
BUILD=$SHELL_DIR/build-bench
cmake -S "$SHELL_DIR" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKELVANOR_TEST_HOOKS=ON \
  -DKELVANOR_IDENTIFIER=uk.co.kelvanor.bench.desktop >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target kelvanor >/dev/null
DIST=$ROOT/web/dist
LARGEST=/$(cd "$DIST" && find . -type f -printf '%s %P\n' | sort -n | tail -1 | cut -d' ' -f2)

WORK=$(mktemp -d /tmp/kelvanor-shell-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache"

cat > "$WORK/bench.js" <<JS
(() => {
  if (location.origin !== 'kelvanor://localhost') return;
  const firstScript = Date.now();
  const bridge = window.__KELVANOR_BRIDGE__;
  const whenReady = () => new Promise((resolve) => {
    const root = () => document.getElementById('root');
    const check = () => { if (root() && root().childElementCount > 0) { resolve(Date.now()); return true; } return false; };
    if (check()) return;
    new MutationObserver((_, observer) => { if (check()) observer.disconnect(); })
      .observe(document, {childList: true, subtree: true});
  });
  whenReady().then(async (ready) => {
    const times = [];
    for (let i = 0; i < 5; i++) {
      const start = performance.now();
      await (await fetch('$LARGEST', {cache: 'no-store'})).arrayBuffer();
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    await bridge.invoke('test:write', {path: '$WORK/report.json', text: JSON.stringify({firstScript, ready, largestMs: times[2]})});
    // Stay up while the resident memory is read.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await bridge.invoke('test:quit');
  });
})();
JS

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
tree_rss_kb() {
  local total=0 pid
  for pid in $1 $(pgrep -P "$1" || true); do total=$((total + $(rss_kb "$pid"))); done
  echo "$total"
}

printf '[shell-bench] %s runs, largest asset %s (%s bytes)\n' "$RUNS" "$LARGEST" "$(stat -c %s "$DIST$LARGEST")"
results=()
# Run 0 creates the profile and the graphics shader cache, as a first launch
# after installation does; it is not counted.
for run in $(seq 0 "$RUNS"); do
  rm -f "$WORK/report.json"
  start=$(date +%s%3N)
  "$BUILD/kelvanor" --test-script="$WORK/bench.js" > "$WORK/shell.log" 2>&1 &
  pid=$!
  for _ in $(seq 300); do [[ -s "$WORK/report.json" ]] && break; sleep 0.02; done
  [[ -s "$WORK/report.json" ]] || { echo "[shell-bench] no report; log:"; tail -20 "$WORK/shell.log"; kill "$pid"; exit 1; }
  sleep 0.5
  shell_rss=$(rss_kb "$pid")
  all_rss=$(tree_rss_kb "$pid")
  wait "$pid" || true
  ((run == 0)) && continue
  results+=("$(node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const start = Number(process.argv[2]);
    console.log([r.firstScript - start, r.ready - start, r.largestMs.toFixed(1), process.argv[3], process.argv[4]].join(" "));
  ' "$WORK/report.json" "$start" "$shell_rss" "$all_rss")")
done

printf "[shell-bench] run: first script, ready, largest asset ms, shell RSS kB, all RSS kB: %s\n" "${results[@]}" >&2
printf '%s\n' "${results[@]}" | node -e '
  const rows = require("fs").readFileSync(0, "utf8").trim().split("\n").map((l) => l.split(" ").map(Number));
  const median = (i) => { const v = rows.map((r) => r[i]).sort((a, b) => a - b); return v[Math.floor(v.length / 2)]; };
  const first = median(0), ready = median(1), asset = median(2), rss = median(3) / 1024, all = median(4) / 1024;
  console.log(`[shell-bench] start to first page script: ${first} ms (median)`);
  console.log(`[shell-bench] start to page ready:        ${ready} ms (target under 1000 ms: ${ready < 1000 ? "met" : "missed"})`);
  console.log(`[shell-bench] resident memory, shell:     ${rss.toFixed(1)} MB (target under 200 MB: ${rss < 200 ? "met" : "missed"})`);
  console.log(`[shell-bench] resident memory, with web view processes: ${all.toFixed(1)} MB`);
  console.log(`[shell-bench] serve largest asset:        ${asset} ms (median of 5 fetches)`);
'
