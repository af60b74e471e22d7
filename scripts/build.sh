#!/usr/bin/env bash
# Builds the web app, the document renderer and, when its sources are present, the desktop shell.
# A step whose output is newer than its inputs is skipped.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/env.sh
source scripts/env.sh
# shellcheck source=scripts/web-settings.sh
source scripts/web-settings.sh

# step NAME COMMAND...: runs one build step and prints its name and time, or
# what the step left in step_note (such as "up to date").
step_note=
step() {
  local name=$1 t0=$SECONDS
  shift
  step_note=
  "$@"
  echo "[build] $name: ${step_note:-$((SECONDS - t0)) s}"
}

# The web build depends on its sources, the lock file and the build-time settings.
web_stamp=web/dist/.kelvanor-build
web_settings=$(env | grep -E '^VITE_' | sort)
web_up_to_date() {
  [[ -f "$web_stamp" && "$(cat "$web_stamp")" == "$web_settings" ]] || return 1
  [[ -z "$(find web package.json package-lock.json -newer "$web_stamp" \
    -not -path 'web/dist/*' -not -path '*/node_modules/*' -print -quit)" ]]
}
build_web() {
  if web_up_to_date; then
    step_note="up to date"
    return
  fi
  npm run build -w web --silent >/dev/null
  printf '%s' "$web_settings" > "$web_stamp"
}
step "web app" build_web
# Runs a native build script, keeping the compiler's words and dropping the
# build tool's progress and directory chatter. CMake drives make under the name
# it found, which is gmake on Debian.
quiet_native_build() {
  local out status=0
  out=$("$@" 2>&1 >/dev/null) || status=$?
  grep -v -E '^\[ *[0-9]+%\]|^g?make(\[[0-9]+\])?: |^\[pack_assets\] ' <<<"$out" >&2 || true
  return $status
}
# The API server starts its PDF workers from this build.
step "document renderer" quiet_native_build bash render/build.sh

if [[ -x shell/build.sh ]]; then
  # The shell embeds the web build above instead of making its own.
  build_shell() { quiet_native_build bash shell/build.sh -DKELVANOR_WEB_DIST="$PWD/web/dist"; }
  step "desktop shell" build_shell
fi
