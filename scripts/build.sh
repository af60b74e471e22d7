#!/usr/bin/env bash
# Builds the web app, the document renderer and, when its sources are present, the desktop shell.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/env.sh
source scripts/env.sh
# The desktop shell's page reaches the services by the addresses compiled
# into the web app; follow the ports of this machine's stack.
export VITE_DESKTOP_API_BASE_URL="${VITE_DESKTOP_API_BASE_URL:-http://127.0.0.1:${KELVANOR_API_PORT:-8000}}"
export VITE_SYNC_SERVER_URL="${VITE_SYNC_SERVER_URL:-http://127.0.0.1:${KELVANOR_ZERO_PORT:-8765}}"
echo "[build] web app"
npm run build -w web --silent
echo "[build] document renderer"
bash render/build.sh
if [[ -x shell/build.sh ]]; then
  echo "[build] desktop shell"
  bash shell/build.sh
fi
