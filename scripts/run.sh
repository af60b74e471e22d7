#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# A launcher already running on this data folder is reported before set-up and
# build, which would otherwise rebuild the web app it is serving. The launcher
# itself checks again (scripts/stack/runLock.ts) and owns the file.
data_dir=${KELVANOR_DATA_DIR:-data}
[[ "$data_dir" == /* ]] || data_dir="$PWD/$data_dir"
if [[ -f "$data_dir/launcher.pid" ]]; then
  pid=$(tr -dc '0-9' < "$data_dir/launcher.pid")
  if [[ -n "$pid" && -r "/proc/$pid/cmdline" ]] && tr '\0' '\n' < "/proc/$pid/cmdline" | grep -q 'scripts/run\.ts$'; then
    echo "[kelvanor] Kelvanor is already running on this data folder ($data_dir, launcher process $pid). Stop it with Ctrl-C in its terminal, or set KELVANOR_DATA_DIR to start another one." >&2
    exit 1
  fi
fi

bash scripts/setup.sh
bash scripts/build.sh
# shellcheck source=scripts/env.sh
source scripts/env.sh
exec node --import tsx scripts/run.ts
