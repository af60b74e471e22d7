#!/usr/bin/env bash
# The lint suite of `make test`: import layers and circles, ESLint, formatting
# and the C++ checks. The checks run side by side; each one is a test case of
# the JUnit report $KELVANOR_REPORTS_DIR/lint.xml, with its output as the
# failure text, so the summary names the check that broke.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
# shellcheck source=scripts/env.sh
source scripts/env.sh
REPORTS=${KELVANOR_REPORTS_DIR:-$ROOT/.tmp/reports}
mkdir -p "$REPORTS"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# check NAME COMMAND...: one check in the background, its output and status kept.
pids=()
names=()
check() {
  local name=$1
  shift
  names+=("$name")
  (
    t0=$(date +%s)
    "$@" >"$OUT/$name.log" 2>&1
    echo "$? $(( $(date +%s) - t0 ))" >"$OUT/$name.status"
  ) &
  pids+=($!)
}

check dependencies npx depcruise --config .dependency-cruiser.cjs --output-type err-long web server/src scripts e2e
check eslint npx eslint --max-warnings 0 .
check prettier npx prettier --check --log-level warn '**/*.{ts,tsx,js,mjs,cjs,css}'
check clang-format bash scripts/lint/clang-format.sh
check clang-tidy bash scripts/lint/clang-tidy.sh
wait "${pids[@]}"

failed=0
{
  echo "<testsuite name=\"lint\">"
  for name in "${names[@]}"; do
    read -r status secs <"$OUT/$name.status"
    if [[ $status -eq 0 ]]; then
      echo "<testcase name=\"$name\" time=\"$secs\"/>"
      echo "[lint] $name: passed in $secs s" >&2
    else
      failed=1
      echo "<testcase name=\"$name\" time=\"$secs\"><failure><![CDATA["
      sed 's/]]>/]] >/g' "$OUT/$name.log"
      echo "]]></failure></testcase>"
      echo "[lint] $name: FAILED in $secs s" >&2
      cat "$OUT/$name.log" >&2
    fi
  done
  echo "</testsuite>"
} >"$REPORTS/lint.xml"
exit $failed
