#!/usr/bin/env bash
# Builds the renderer with its tests and runs them; the JUnit report goes to
# $KELVANOR_REPORTS_DIR/render-unit.xml.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
ROOT=$(cd .. && pwd)
source "$ROOT/scripts/env.sh"
REPORTS=${KELVANOR_REPORTS_DIR:-$ROOT/.tmp/reports}
mkdir -p "$REPORTS"
REPORTS=$(realpath "$REPORTS")
BUILD=$PWD/build-test
echo "[render-test] building the test build"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
ctest --test-dir "$BUILD" -j"$(nproc)" --output-on-failure --output-junit "$REPORTS/render-unit.xml"
