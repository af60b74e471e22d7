#!/usr/bin/env bash
# Builds the web app and, when its sources are present, the desktop shell.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/env.sh
source scripts/env.sh
echo "[build] web app"
npm run build -w web --silent
if [[ -x shell/build.sh ]]; then
  echo "[build] desktop shell"
  bash shell/build.sh
fi
