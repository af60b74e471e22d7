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

# run_suite NAME REPORT-FILE COMMAND...: runs one suite; when it exits non-zero
# and its report holds no failing case, the suite itself is counted as failed.
run_suite() {
  local name=$1 report=$2
  shift 2
  echo
  echo "=== $name"
  local t0=$(date +%s)
  "$@"
  local status=$?
  echo "=== $name: exit $status after $(( $(date +%s) - t0 )) s"
  # shellcheck disable=SC2086 # the report may be a glob over several files
  if [[ $status -ne 0 ]] && ! grep -q -E "<(failure|error)\\b" $report 2>/dev/null; then
    crashed+=("$name")
  fi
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
  echo
  echo "=== $name"
  if out=$(npx tsc -p "$project" --noEmit 2>&1); then
    printf '<testsuite name="%s"><testcase name="%s"/></testsuite>\n' "$name" "$project" > "$report"
  else
    echo "$out"
    printf '<testsuite name="%s"><testcase name="%s"><failure/></testcase></testsuite>\n' "$name" "$project" > "$report"
  fi
}

echo "=== build"
if ! bash scripts/build.sh; then
  crashed+=("build")
fi

typecheck typecheck-web web/tsconfig.json
typecheck typecheck-server server/tsconfig.json
typecheck typecheck-e2e e2e/tsconfig.json
vitest_suite web-unit web
vitest_suite server-unit server
vitest_suite server-integration server --config vitest.pg.config.ts
vitest_suite e2e e2e
run_suite render "$KELVANOR_REPORTS_DIR/render-unit.xml" bash render/test.sh
if [[ -x shell/test.sh ]]; then
  run_suite shell "$KELVANOR_REPORTS_DIR/shell-*.xml" bash shell/test.sh
fi

echo
echo "=== finished in $(( $(date +%s) - started )) s"
IFS=,
node --import tsx scripts/summarize.ts "$KELVANOR_REPORTS_DIR" "${crashed[*]:-}"
