#!/usr/bin/env bash
# Configures and builds the release renderer into render/build and prints the
# program's path (the API server starts its workers from there).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source ../scripts/env.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELVANOR_RENDER_TESTS=OFF "$@" >/dev/null
cmake --build build -j"$(nproc)" --target kelvanor-render >&2
echo "$PWD/build/kelvanor-render"
