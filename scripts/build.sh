#!/usr/bin/env bash
# Builds the web app and, when its sources are present, the desktop shell.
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
if [[ -x shell/build.sh ]]; then
  echo "[build] desktop shell"
  # The web app was built just above: the shell embeds that build instead of making its own.
  bash shell/build.sh -DKELVANOR_WEB_DIST="$PWD/web/dist"
fi
