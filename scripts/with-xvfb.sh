#!/usr/bin/env bash
# with-xvfb.sh COMMAND...: runs COMMAND with DISPLAY set to a private Xvfb
# server. Xvfb picks a free display number itself (-displayfd), so several
# runs at once never race for the same one, as `xvfb-run -a` can.
set -euo pipefail
fifo=$(mktemp -u /tmp/kelvanor-xvfb.XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "${KELVANOR_XVFB_SCREEN:-1920x1080x24}" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -f "$fifo"' EXIT
if ! read -r -t 20 display <"$fifo"; then
  echo "[xvfb] Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"
"$@"
