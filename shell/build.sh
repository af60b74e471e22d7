#!/usr/bin/env bash
# Configures and builds the release shell into shell/build with the web
# application embedded, and prints the program's path.
#   shell/build.sh [extra CMake settings, e.g. -DKELVANOR_WEB_DIST=/path/to/dist]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source ../scripts/env.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build -j"$(nproc)" --target kelvanor >&2
echo "$PWD/build/kelvanor"
