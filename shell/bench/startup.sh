#!/usr/bin/env bash
# Start-up benchmark of the desktop shell (not a test): time from process
# start to the page's first script, to the boot watchdog's ready mark
# (markAppReady), to the page's ready signal (the app has rendered into
# #root) and to the sign-in form shown, the resident memory with the app
# loaded, and the time to serve the largest embedded asset. The floor of the
# page's part is the same shell built around a static sign-in form with no
# script, measured in every round beside it. Each run is followed by one of Chromium in app mode
# on the same web/dist over loopback, with the same probe, on a fresh profile,
# so that both figures and their ratio come from one run of the machine; the
# memory of each process tree counts every physical page once (summed PSS).
# Runs under Xvfb when no display. KELVANOR_BENCH_SHELL names another shell
# binary to measure in place of this tree's (an earlier build, to compare
# before and after a change in the same hour of the machine);
# KELVANOR_BENCH_BASELINE names a second one that runs in every round beside
# them, so that before and after come from the same run.
# The web app is built for the bench into its own folder under TMPDIR, with
# the release build's settings, so that web/dist (and a build running beside
# it) stay as they are; KELVANOR_BENCH_WEB_DIST names a built one to embed instead.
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
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvanor-shell-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

if [[ -n "${KELVANOR_BENCH_WEB_DIST:-}" ]]; then
  DIST=$(cd "$KELVANOR_BENCH_WEB_DIST" && pwd)
else
  DIST=$WORK/dist
  # shellcheck source=scripts/web-settings.sh
  (cd "$ROOT" && source scripts/web-settings.sh && npm run build -w web --silent -- --outDir "$DIST" --emptyOutDir >/dev/null)
fi
# The floor: a sign-in form in plain HTML, already in #root, no script.
FLOOR_DIST=$WORK/floor-dist
mkdir -p "$FLOOR_DIST"
cat > "$FLOOR_DIST/index.html" <<'HTML'
<!doctype html><html lang="en"><head><meta charset="UTF-8"><title>Kelvanor</title>
<style>body{font-family:sans-serif;margin:0}main{display:flex;min-height:100vh;align-items:center;justify-content:center}
form{display:grid;gap:1rem;width:24rem}input{padding:.5rem;border:1px solid #ccc;border-radius:.375rem}
button{padding:.6rem;border-radius:.375rem;background:#e36637;color:#fff;border:0}</style></head>
<body><div id="root"><main><h2>Sign in</h2><form method="post"><label for="email">Email</label>
<input id="email" name="username" type="email" autocomplete="username" placeholder="you@company.co.uk" required>
<label for="password">Password</label><input id="password" name="password" type="password" autocomplete="current-password" placeholder="Enter your password" required>
<button type="submit">Sign in</button></form></main></div></body></html>
HTML

build_bench_shell() { # build folder, web root
  cmake -S "$SHELL_DIR" -B "$1" -DCMAKE_BUILD_TYPE=Release -DKELVANOR_TEST_HOOKS=ON \
    -DKELVANOR_IDENTIFIER=uk.co.kelvanor.bench.desktop -DKELVANOR_WEB_DIST="$2" >/dev/null
  cmake --build "$1" -j"$(nproc)" --target kelvanor >/dev/null
}
BUILD=$SHELL_DIR/build-bench
build_bench_shell "$BUILD" "$DIST"
build_bench_shell "$SHELL_DIR/build-bench-floor" "$FLOOR_DIST"
SHELL_BINARY=${KELVANOR_BENCH_SHELL:-$BUILD/kelvanor}
FLOOR_BINARY=$SHELL_DIR/build-bench-floor/kelvanor
BASELINE_BINARY=${KELVANOR_BENCH_BASELINE:-}
# The compressed copies beside the build are for the API server; the shell packs the originals.
LARGEST=/$(cd "$DIST" && find . -type f -not -name '*.br' -not -name '*.gz' -printf '%s %P\n' | sort -n | tail -1 | cut -d' ' -f2)

export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache"

# Wraps the watchdog's ready mark as the page installs it; both probes use it.
cat > "$WORK/ready-mark.js" <<'JS'
  let appReadyAt = null;
  let guard;
  // The sign-in form shown: its password field is in the page.
  const formShown = new Promise((resolve) => {
    const check = () => !!document.querySelector('form input[type="password"]');
    if (check()) { resolve(Date.now()); return; }
    new MutationObserver((_, observer) => { if (check()) { observer.disconnect(); resolve(Date.now()); } })
      .observe(document, {childList: true, subtree: true});
  });
  const appReadyMark = new Promise((resolve) => {
    Object.defineProperty(window, '__KELVANOR_BOOT__', {
      configurable: true,
      get: () => guard,
      set: (value) => {
        const mark = value && value.markAppReady;
        if (typeof mark === 'function') {
          value.markAppReady = () => {
            if (appReadyAt === null) resolve(appReadyAt = Date.now());
            mark();
          };
        }
        guard = value;
      },
    });
  });
JS

cat > "$WORK/bench.js" <<JS
(() => {
  if (location.origin !== 'kelvanor://localhost') return;
  const firstScript = Date.now();
  const bridge = window.__KELVANOR_BRIDGE__;
$(cat "$WORK/ready-mark.js")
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
    // The static floor has no app to mark itself ready.
    const appReady = document.querySelector('script[type="module"]') ? await appReadyMark : ready;
    const form = await formShown;
    await bridge.invoke('test:write', {path: '$WORK/report.json', text: JSON.stringify({firstScript, ready, appReady, form, largestMs: times[2]})});
    // Stay up while the resident memory is read.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await bridge.invoke('test:quit');
  });
})();
JS

# Chromium's probe: the same marks, reported to the loopback server that
# serves it the same web/dist.
cat > "$WORK/chromium-probe.js" <<JS
(() => {
  const firstScript = Date.now();
$(cat "$WORK/ready-mark.js")
  const rendered = new Promise((resolve) => {
    const check = () => { const root = document.getElementById('root'); return !!root && root.childElementCount > 0; };
    new MutationObserver((_, observer) => { if (check()) { observer.disconnect(); resolve(Date.now()); } })
      .observe(document, {childList: true, subtree: true});
  });
  Promise.all([rendered, appReadyMark, formShown]).then(([ready, appReady, form]) =>
    fetch('/__bench/report', {method: 'POST', body: JSON.stringify({firstScript, ready, appReady, form, largestMs: 0})}));
})();
JS

# Serves web/dist with the probe inlined first in the page (its hash added to
# the page's script policy, as the page admits its own inline scripts) and
# writes the probe's report where this script waits for it.
cat > "$WORK/serve.mjs" <<'JS'
import {createHash} from 'node:crypto';
import {readFileSync, writeFileSync} from 'node:fs';
import {createServer} from 'node:http';
import path from 'node:path';
const [dist, probeFile, work] = process.argv.slice(2);
const probe = readFileSync(probeFile, 'utf8');
const hash = createHash('sha256').update(probe).digest('base64');
const index = readFileSync(path.join(dist, 'index.html'), 'utf8')
  .replace(/script-src /, `script-src 'sha256-${hash}' `)
  .replace('<head>', `<head><script>${probe}</script>`);
const types = {'.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml', '.ttf': 'font/ttf', '.json': 'application/json', '.woff2': 'font/woff2'};
const server = createServer((req, res) => {
  const url = new URL(req.url, 'http://localhost');
  if (url.pathname === '/__bench/report') {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => { writeFileSync(path.join(work, 'report.json'), body); res.end('ok'); });
    return;
  }
  const rel = path.normalize(decodeURIComponent(url.pathname)).replace(/^([/\\]|\.\.[/\\])+/, '');
  let file = rel ? path.join(dist, rel) : '';
  let body;
  try { body = file ? readFileSync(file) : null; } catch { body = null; }
  if (!body) { res.writeHead(200, {'content-type': 'text/html', 'cache-control': 'no-cache'}); res.end(index); return; }
  res.writeHead(200, {'content-type': types[path.extname(file)] ?? 'application/octet-stream'});
  res.end(body);
});
server.listen(0, '127.0.0.1', () => writeFileSync(path.join(work, 'port'), String(server.address().port)));
JS
node "$WORK/serve.mjs" "$DIST" "$WORK/chromium-probe.js" "$WORK" &
SERVER_PID=$!
trap 'kill "$SERVER_PID" 2>/dev/null; rm -rf "$WORK"' EXIT
for _ in $(seq 100); do [[ -s "$WORK/port" ]] && break; sleep 0.05; done
PORT=$(cat "$WORK/port")
CHROMIUM=${KELVANOR_CHROMIUM:-/usr/bin/chromium}

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
tree_rss_kb() {
  local total=0 pid kb
  # A web view process that is ending has no VmRSS line any more: it counts 0.
  for pid in $1 $(pgrep -P "$1" || true); do kb=$(rss_kb "$pid"); total=$((total + ${kb:-0})); done
  echo "$total"
}
descendants() {
  local pid
  for pid in $(pgrep -P "$1" || true); do echo "$pid"; descendants "$pid"; done
}
# Every physical page of the tree once: the proportional set sizes add up to that.
tree_pss_kb() {
  local total=0 pid pss
  for pid in $1 $(descendants "$1"); do
    pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${pss:-0}))
  done
  echo "$total"
}

# The shell's processes one by one: the UI process, then WebKit's network and
# web processes, each with its PSS in kB, and how many of the three have
# Mesa's software GL (libLLVM) mapped.
process_figures() {
  local ui=$1 net=0 web=0 gl=0 pid pss comm
  for pid in $ui $(descendants "$ui"); do
    pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    comm=$(cat "/proc/$pid/comm" 2>/dev/null || true)
    case $comm in
      WebKitNetworkPr*) net=$((net + ${pss:-0})) ;;
      WebKitWebProces*) web=$((web + ${pss:-0})) ;;
    esac
    grep -q libLLVM "/proc/$pid/maps" 2>/dev/null && gl=$((gl + 1))
  done
  pss=$(awk '/^Pss:/ {print $2}' "/proc/$ui/smaps_rollup" 2>/dev/null || echo 0)
  echo "${pss:-0} $net $web $gl"
}

# Where the web processes' PSS goes, in kB: anonymous memory (the script
# heap, compiled code, the engine's and malloc's arenas), Mesa's software GL
# (WebKit makes an EGL display in every web process, even when it draws
# without compositing, and Mesa's driver brings libLLVM with it), and every
# other file mapped (the engine's libraries, fonts). A library's code pages
# count less while programs outside the tree (another browser, another
# shell) map the same library: their share is theirs.
web_breakdown() {
  local pid anon=0 gl=0 files=0 figures a g f
  for pid in $(descendants "$1"); do
    [[ $(cat "/proc/$pid/comm" 2>/dev/null) == WebKitWebProces* ]] || continue
    figures=$(awk '
      /^[0-9a-f]+-[0-9a-f]+ / { name = $6; next }
      /^Pss:/ {
        if (name == "" || name ~ /^\[/) anon += $2
        else if (name ~ /(libLLVM|_dri\.so|libgallium|libz3|libglapi|libEGL_mesa|libgbm|libdrm)/) gl += $2
        else files += $2
      }
      END { print anon + 0, gl + 0, files + 0 }' "/proc/$pid/smaps" 2>/dev/null || echo "0 0 0")
    read -r a g f <<<"$figures"
    anon=$((anon + a)) gl=$((gl + g)) files=$((files + f))
  done
  echo "$anon $gl $files"
}

# Waits for the probe's report, then reads the memory with the app loaded and idle.
await_report() {
  local pid=$1 log=$2
  for _ in $(seq 1500); do [[ -s "$WORK/report.json" ]] && break; sleep 0.02; done
  [[ -s "$WORK/report.json" ]] || { echo "[shell-bench] no report; log:"; tail -20 "$log"; kill "$pid"; exit 1; }
  sleep 0.5
}
row() { # report, start, then the memory figures
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const start = Number(process.argv[2]);
    console.log([r.firstScript - start, r.ready - start, r.appReady - start, r.largestMs.toFixed(1), ...process.argv.slice(3), r.form - start].join(" "));
  ' "$WORK/report.json" "$@"
}

printf '[shell-bench] %s runs of %s, largest asset %s (%s bytes), Chromium app mode on http://127.0.0.1:%s/\n' \
  "$RUNS" "$SHELL_BINARY" "$LARGEST" "$(stat -c %s "$DIST$LARGEST")" "$PORT"
# Other work shares the machine: its load goes with the figures.
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
results=()
chromium_results=()
# Run 0 warms the machine's file cache for both; it is not counted. Every run
# starts each browser on a fresh profile, as a first launch does.
baseline_results=()
floor_results=()
# One launch of a shell binary on a fresh profile; prints its row.
measure_shell() {
  local binary=$1 start pid shell_rss all_rss all_pss by_process breakdown
  # A web view's helper can still be writing its shader cache for a moment
  # after the shell ended.
  rm -rf "$WORK/report.json" "$WORK/data" "$WORK/cache" 2>/dev/null ||
    { sleep 1; rm -rf "$WORK/report.json" "$WORK/data" "$WORK/cache"; }
  start=$(date +%s%3N)
  "$binary" --test-script="$WORK/bench.js" > "$WORK/shell.log" 2>&1 &
  pid=$!
  await_report "$pid" "$WORK/shell.log" >&2
  shell_rss=$(rss_kb "$pid")
  all_rss=$(tree_rss_kb "$pid")
  all_pss=$(tree_pss_kb "$pid")
  by_process=$(process_figures "$pid")
  breakdown=$(web_breakdown "$pid")
  wait "$pid" || true
  echo "$(row "$start" "$shell_rss" "$all_rss" "$all_pss" $by_process) $breakdown"
}
for run in $(seq 0 "$RUNS"); do
  measured=$(measure_shell "$SHELL_BINARY")
  ((run == 0)) || results+=("$measured")
  measured=$(measure_shell "$FLOOR_BINARY")
  ((run == 0)) || floor_results+=("$measured")
  if [[ -n "$BASELINE_BINARY" ]]; then
    measured=$(measure_shell "$BASELINE_BINARY")
    ((run == 0)) || baseline_results+=("$measured")
  fi

  rm -rf "$WORK/report.json" "$WORK/chromium-profile"
  # Chromium ends by a signal here, before it removes its temporary folders:
  # they go into the work folder, which goes with the bench.
  mkdir -p "$WORK/chromium-tmp"
  start=$(date +%s%3N)
  TMPDIR="$WORK/chromium-tmp" "$CHROMIUM" --app="http://127.0.0.1:$PORT/" --user-data-dir="$WORK/chromium-profile" --no-first-run \
    --no-default-browser-check --disable-background-networking --disable-component-update --disable-sync \
    --password-store=basic --no-sandbox --window-size=1280,800 > "$WORK/chromium.log" 2>&1 &
  pid=$!
  await_report "$pid" "$WORK/chromium.log"
  all_pss=$(tree_pss_kb "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  ((run == 0)) || chromium_results+=("$(row "$start" 0 0 "$all_pss")")
done

echo "[shell-bench] load average (1, 5, 15 min): $LOAD_BEFORE before, $(cut -d' ' -f1-3 /proc/loadavg) after"
printf "[shell-bench] shell run: first script, rendered, markAppReady, largest asset ms, shell RSS kB, tree RSS kB, tree PSS kB, PSS kB of the UI, network and web processes, processes with libLLVM, sign-in form shown, PSS kB of the web processes by kind (anonymous, software GL, other files): %s\n" "${results[@]}" >&2
printf "[shell-bench] shell run of the static floor (same columns): %s\n" "${floor_results[@]}" >&2
printf "[shell-bench] Chromium run: first script, rendered, markAppReady, -, -, -, tree PSS kB, sign-in form shown: %s\n" "${chromium_results[@]}" >&2
((${#baseline_results[@]} == 0)) ||
  printf "[shell-bench] baseline run (same columns as the shell): %s\n" "${baseline_results[@]}" >&2
{ printf 'S %s\n' "${results[@]}"; printf 'C %s\n' "${chromium_results[@]}"; printf 'F %s\n' "${floor_results[@]}"
  ((${#baseline_results[@]} == 0)) || printf 'B %s\n' "${baseline_results[@]}"; } |
  BASELINE="$BASELINE_BINARY" node -e '
  const lines = require("fs").readFileSync(0, "utf8").trim().split("\n").map((l) => l.split(" "));
  const of = (kind) => lines.filter((l) => l[0] === kind).map((l) => l.slice(1).map(Number));
  const shell = of("S"), chrome = of("C"), floor = of("F");
  const median = (rows, i) => { const v = rows.map((r) => r[i]).sort((a, b) => a - b); return v[Math.floor(v.length / 2)]; };
  const first = median(shell, 0), ready = median(shell, 1), appReady = median(shell, 2), asset = median(shell, 3);
  const rss = median(shell, 4) / 1024, all = median(shell, 5) / 1024, pss = median(shell, 6) / 1024;
  const cReady = median(chrome, 1), cAppReady = median(chrome, 2), cPss = median(chrome, 6) / 1024;
  const met = (ok) => (ok ? "met" : "missed");
  console.log(`[shell-bench] start to first page script: ${first} ms (median)`);
  console.log(`[shell-bench] start to markAppReady:      ${appReady} ms (target under 2000 ms: ${met(appReady < 2000)}); Chromium app mode ${cAppReady} ms`);
  console.log(`[shell-bench] start to page rendered:     ${ready} ms; Chromium app mode ${cReady} ms; ratio ${(ready / cReady).toFixed(2)} (target at most 0.60: ${met(ready / cReady <= 0.6)})`);
  // The part of the page itself, from its first script to #root filled: the
  // same scripts in both engines, which no start-up work of the shell shortens.
  const own = (rows) => median(rows.map((r) => [r[1] - r[0]]), 0);
  console.log(`[shell-bench] first script to rendered:   ${own(shell)} ms; Chromium app mode ${own(chrome)} ms (${(own(shell) / cReady).toFixed(2)} of the whole start of Chromium)`);
  // The floor: the same shell showing a static sign-in form, no script.
  const form = median(shell, 11), fReady = median(floor, 1), fForm = median(floor, 11), fPss = median(floor, 6) / 1024;
  console.log(`[shell-bench] start to sign-in form shown: ${form} ms; the same shell, static form: ${fForm} ms; ratio ${(form / fForm).toFixed(2)} (target at most 1.5: ${met(form / fForm <= 1.5)}); Chromium app mode ${median(chrome, 7)} ms`);
  console.log(`[shell-bench] start to page rendered, against the floor: ${ready} ms; static form ${fReady} ms; ratio ${(ready / fReady).toFixed(2)} (target at most 1.5: ${met(ready / fReady <= 1.5)})`);
  console.log(`[shell-bench] resident memory, shell:     ${rss.toFixed(1)} MB (target under 200 MB: ${met(rss < 200)})`);
  console.log(`[shell-bench] resident memory, with web view processes: ${all.toFixed(1)} MB (RSS summed)`);
  console.log(`[shell-bench] memory, each page once (PSS): ${pss.toFixed(1)} MB (target at most 200 MiB: ${met(pss <= 200)}); Chromium app mode ${cPss.toFixed(1)} MB; static form in the shell ${fPss.toFixed(1)} MB`);
  const mb = (i) => (median(shell, i) / 1024).toFixed(1);
  console.log(`[shell-bench] PSS by process:             UI ${mb(7)} MB, network ${mb(8)} MB, web ${mb(9)} MB; with software GL (libLLVM) mapped: ${median(shell, 10)} of 3`);
  // The floor pays the software GL and most of the files too: what the app
  // adds is mostly anonymous memory (its scripts, their heap, the styles).
  const parts = (rows) => [12, 13, 14].map((i) => (median(rows, i) / 1024).toFixed(1));
  const [anon, gl, files] = parts(shell), [fAnon, fGl, fFiles] = parts(floor);
  console.log(`[shell-bench] web process PSS by kind:    anonymous (script heap, compiled code, arenas) ${anon} MB, software GL (Mesa, libLLVM) ${gl} MB, other files ${files} MB; static form ${fAnon}, ${fGl}, ${fFiles} MB`);
  console.log(`[shell-bench] serve largest asset:        ${asset} ms (median of 5 fetches)`);
  const base = of("B");
  if (base.length > 0) {
    const bReady = median(base, 1);
    console.log(`[shell-bench] baseline ${process.env.BASELINE}, the same runs: first page script ${median(base, 0)} ms, rendered ${bReady} ms (ratio ${(bReady / cReady).toFixed(2)}), PSS ${(median(base, 6) / 1024).toFixed(1)} MB (UI ${(median(base, 7) / 1024).toFixed(1)} MB), with libLLVM ${median(base, 10)} of 3`);
  }
'
