#!/usr/bin/env bash
# `make test`: installs what is missing, builds, runs every suite, and ends
# with one line "N passed, N failed". Each suite writes a JUnit report; a
# suite that fails without a failing case in its report is counted as failed.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT="$PWD"

bash scripts/setup.sh || exit 1
# shellcheck source=scripts/env.sh
source scripts/env.sh

export KELVANOR_REPORTS_DIR="${KELVANOR_REPORTS_DIR:-$ROOT/.tmp/reports}"
export KELVANOR_ARTIFACTS_DIR="${KELVANOR_ARTIFACTS_DIR:-$ROOT/artifacts}"
rm -rf "$KELVANOR_REPORTS_DIR"
mkdir -p "$KELVANOR_REPORTS_DIR" "$KELVANOR_ARTIFACTS_DIR"
export CI="${CI:-}" FORCE_COLOR=0

crashed=()
started=$(date +%s)
LOGS="$KELVANOR_REPORTS_DIR/logs"
mkdir -p "$LOGS"
# Independent suites run side by side, a few at a time: each start and end of a
# stack or browser is mostly waiting, so this roughly halves the wall time
# without crowding a small machine. KELVANOR_TEST_JOBS overrides the width.
cores=$(nproc)
jobs_max=${KELVANOR_TEST_JOBS:-$(( cores >= 8 ? 6 : cores >= 4 ? (cores + 1) / 2 : 2 ))}
running=0

# finish_one: waits for any running suite and prints its output in one piece.
finish_one() {
  wait -n 2>/dev/null || true
  running=$((running - 1))
  local done_file
  for done_file in "$LOGS"/*.done; do
    [[ -e "$done_file" ]] || continue
    local name=${done_file##*/}
    name=${name%.done}
    echo
    echo "=== $name"
    cat "$LOGS/$name.log"
    echo "=== $name: $(cat "$done_file")"
    mv "$done_file" "$LOGS/$name.printed"
  done
}

# run_suite NAME REPORT-FILE COMMAND...: starts one suite in the background;
# when it exits non-zero and its report holds no failing case, the suite
# itself is counted as failed.
run_suite() {
  local name=$1 report=$2
  shift 2
  while ((running >= jobs_max)); do finish_one; done
  (
    t0=$(date +%s)
    "$@" > "$LOGS/$name.log" 2>&1
    status=$?
    # shellcheck disable=SC2086 # the report may be a glob over several files
    if [[ $status -ne 0 ]] && ! grep -q -E "<(failure|error)\\b" $report 2>/dev/null; then
      touch "$LOGS/$name.crashed"
    fi
    printf '%s\t%s\n' "$name" "$(( $(date +%s) - t0 ))" >> "$LOGS/times.tsv"
    echo "exit $status after $(( $(date +%s) - t0 )) s" > "$LOGS/$name.done"
  ) &
  running=$((running + 1))
}

vitest_suite() {
  local name=$1 dir=$2
  shift 2
  run_suite "$name" "$KELVANOR_REPORTS_DIR/$name.xml" \
    bash -c 'cd "$1" && shift && exec npx vitest run --reporter=default --reporter=junit --outputFile.junit="$0" "$@"' \
    "$KELVANOR_REPORTS_DIR/$name.xml" "$dir" "$@"
}

typecheck() {
  local name=$1 project=$2 report="$KELVANOR_REPORTS_DIR/$1.xml"
  run_suite "$name" "$report" bash -c '
    if out=$(npx tsc -p "$2" --noEmit 2>&1); then
      printf "<testsuite name=\"%s\"><testcase name=\"%s\"/></testsuite>\n" "$1" "$2" > "$3"
    else
      echo "$out"
      printf "<testsuite name=\"%s\"><testcase name=\"%s\"><failure/></testcase></testsuite>\n" "$1" "$2" > "$3"
    fi' typecheck "$name" "$project" "$report"
}

echo "=== build"
if ! bash scripts/build.sh; then
  crashed+=("build")
fi
# Every suite uses this one build of the web app; nothing may rebuild it while they run.
export KELVANOR_WEB_DIST="$ROOT/web/dist"
echo "=== running suites, up to $jobs_max at a time"

# Longest first, so the slow ones never start last. The browser files run one
# after another against one stack per process (some stop or pause its
# services), so they are split into shards, each with a stack of its own.
# The launcher's start and stop cycles take about as long as a whole shard of
# the other files, so they are a suite of their own and start first.
LAUNCHER_FILE=stack/supervision.e2e.test.ts
vitest_suite e2e-launcher e2e "$LAUNCHER_FILE"
e2e_shards=${KELVANOR_E2E_SHARDS:-$(( cores >= 8 ? 3 : 2 ))}
for ((shard = 1; shard <= e2e_shards; shard++)); do
  vitest_suite "e2e-$shard" e2e --shard="$shard/$e2e_shards" --exclude="**/$LAUNCHER_FILE"
done
if [[ -x shell/test.sh ]]; then
  run_suite shell "$KELVANOR_REPORTS_DIR/shell-*.xml" bash shell/test.sh
fi
# The shell built with the address and undefined-behaviour sanitizers, briefly
# driven under Xvfb; scripts/shell-sanitize.sh alone runs the long soak.
run_suite shell-sanitize "$KELVANOR_REPORTS_DIR/sanitizer-shell.xml" bash scripts/shell-sanitize.sh --cycles 10 --junit
run_suite render "$KELVANOR_REPORTS_DIR/render-unit.xml" bash render/test.sh
vitest_suite server-integration server --config vitest.pg.config.ts
vitest_suite web-unit web
vitest_suite server-unit server
run_suite lint "$KELVANOR_REPORTS_DIR/lint.xml" bash scripts/lint.sh
typecheck typecheck-web web/tsconfig.json
typecheck typecheck-server server/tsconfig.json
typecheck typecheck-e2e e2e/tsconfig.json
while ((running > 0)); do finish_one; done

for crashed_file in "$LOGS"/*.crashed; do
  [[ -e "$crashed_file" ]] || continue
  name=${crashed_file##*/}
  crashed+=("${name%.crashed}")
done

echo
echo "=== finished in $(( $(date +%s) - started )) s"
echo "suite times (s):"
sort -t$'\t' -k2,2nr "$LOGS/times.tsv" | while IFS=$'\t' read -r name secs; do printf '  %-20s %5s\n' "$name" "$secs"; done
node --import tsx scripts/fileTimes.ts "$KELVANOR_REPORTS_DIR" || true
IFS=,
node --import tsx scripts/summarize.ts "$KELVANOR_REPORTS_DIR" "${crashed[*]:-}"
