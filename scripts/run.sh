#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
bash scripts/build.sh
# shellcheck source=scripts/env.sh
source scripts/env.sh
exec node --import tsx scripts/run.ts
