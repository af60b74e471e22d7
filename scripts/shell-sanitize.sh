#!/usr/bin/env bash
# Builds the shell with AddressSanitizer and UndefinedBehaviorSanitizer (in
# shell/build-asan, apart from the normal builds) and drives it under a
# private Xvfb through rounds of menus, dialogs, the real save dialog and
# window resizes. Any sanitizer report fails the run.
#   scripts/shell-sanitize.sh [--cycles N] [--junit]
# --junit writes $KELVANOR_REPORTS_DIR/sanitizer-shell.xml, as the suites of
# `make test` do (a name outside the shell suite's shell-*.xml). KELVANOR_WEB_DIST embeds an already built web app.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
CYCLES=300
JUNIT=""
while (($#)); do
  case $1 in
    --cycles) CYCLES=$2; shift 2 ;;
    --junit) JUNIT=1; shift ;;
    *) echo "usage: $0 [--cycles N] [--junit]" >&2; exit 2 ;;
  esac
done
[[ $CYCLES =~ ^[1-9][0-9]*$ ]] || { echo "[shell-sanitize] --cycles takes a positive number" >&2; exit 2; }
# shellcheck source=scripts/env.sh
source scripts/env.sh
say() { printf '[shell-sanitize] %s\n' "$*"; }
BUILD=$ROOT/shell/build-asan
REPORTS=${KELVANOR_REPORTS_DIR:-$ROOT/.tmp/reports}

junit() { # junit PASSED(0/1) MESSAGE SECONDS
  [[ -n $JUNIT ]] || return 0
  mkdir -p "$REPORTS"
  local body
  if [[ $1 == 1 ]]; then body="<testcase classname=\"shell.sanitize\" name=\"$CYCLES cycles\" time=\"$3\"/>"
  else body="<testcase classname=\"shell.sanitize\" name=\"$CYCLES cycles\" time=\"$3\"><failure message=\"$(printf '%s' "$2" | sed -e 's/&/\&amp;/g' -e 's/"/\&quot;/g' -e 's/</\&lt;/g')\"/></testcase>"
  fi
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="shell-sanitize" tests="1" failures="%d">%s</testsuite>\n' \
    "$((1 - $1))" "$body" > "$REPORTS/sanitizer-shell.xml"
}

WEB_DIST_SETTING=()
[[ -n "${KELVANOR_WEB_DIST:-}" && -f "${KELVANOR_WEB_DIST}/index.html" ]] && WEB_DIST_SETTING=(-DKELVANOR_WEB_DIST="$KELVANOR_WEB_DIST")
say "building the sanitizer build in $BUILD"
build_start=$(date +%s)
# -O1 with line tables: the sanitizers' usual settings, readable stacks, and
# about two thirds of an optimised build's compile time.
if ! { cmake -S shell -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
         -DKELVANOR_SANITIZE=ON -DKELVANOR_TEST_HOOKS=ON \
         -DKELVANOR_IDENTIFIER=uk.co.kelvanor.sanitize.desktop "${WEB_DIST_SETTING[@]}" >/dev/null &&
       cmake --build "$BUILD" -j"$(nproc)" --target kelvanor; }; then
  junit 0 "the sanitizer build failed" 0
  exit 1
fi
say "built in $(( $(date +%s) - build_start )) s"

WORK=$(mktemp -d /tmp/kelvanor-sanitize.XXXXXX)
# KELVANOR_SANITIZE_KEEP=1 keeps the shell's log and the sanitizers' reports for a look afterwards.
if [[ -n ${KELVANOR_SANITIZE_KEEP:-} ]]; then trap 'say "kept $WORK"' EXIT; else trap 'rm -rf "$WORK" 2>/dev/null || true' EXIT; fi
export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
export MESA_SHADER_CACHE_DISABLE=true
# The save dialog is GTK's own chooser, never a desktop portal's window.
export GTK_USE_PORTAL=0
# The chooser keeps its settings in memory: with no session bus, dconf tried
# to start one on every change, which was most of a cycle's time.
export GSETTINGS_BACKEND=memory
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$WORK/saved"
SUPP=$ROOT/shell/tests/sanitize
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=86:log_path=$WORK/asan:strict_string_checks=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0:malloc_context_size=30"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=87:log_path=$WORK/ubsan:suppressions=$SUPP/ubsan.supp"
export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=1"

sed -e "s|__REPORT__|$WORK/report.json|g" -e "s|__CYCLES__|$CYCLES|g" \
  shell/tests/sanitize/soak_scenario.js > "$WORK/soak_scenario.js"
say "driving $CYCLES cycles of menus, the drawer, the save dialog and resizes"
run_start=$(date +%s)
status=0
# A cycle takes well under a second; the bound leaves room for a busy machine.
timeout $((120 + CYCLES * 3)) scripts/with-xvfb.sh "$BUILD/kelvanor" --test-script="$WORK/soak_scenario.js" \
  --test-save-shown --test-save-path="$WORK/saved/chosen.pdf" > "$WORK/shell.log" 2>&1 || status=$?
seconds=$(( $(date +%s) - run_start ))

findings=$(cat "$WORK"/asan.* "$WORK"/ubsan.* 2>/dev/null || true)
problem=""
if [[ -n $findings ]] && grep -q -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' <<<"$findings"; then
  problem="the sanitizers reported a fault"
elif ((status != 0)); then
  problem="the shell ended with status $status"
elif [[ ! -s $WORK/report.json ]]; then
  problem="the scenario wrote no report"
elif ! node -e 'const r = JSON.parse(require("fs").readFileSync(process.argv[1])); process.exit(!r.error && r.cycles === +process.argv[2] && r.menus === r.cycles && r.saves === r.cycles && r.resizes === r.cycles ? 0 : 1)' \
  "$WORK/report.json" "$CYCLES"; then
  problem="the scenario did not finish its cycles: $(tr -d '\n' < "$WORK/report.json")"
fi
if [[ -n $problem ]]; then
  say "FAILED: $problem"
  [[ -n $findings ]] && printf '%s\n' "$findings" | head -80
  say "the shell's log (last 40 lines):"
  tail -40 "$WORK/shell.log"
  junit 0 "$problem" "$seconds"
  exit 1
fi
say "passed: $(tr -d '\n ' < "$WORK/report.json") in $seconds s"
# What the leak suppressions held back, so that a growing count is seen.
[[ -n $findings ]] && printf '%s\n' "$findings" | sed -n '/Suppressions used/,$p'
junit 1 "" "$seconds"
