# shellcheck shell=bash
# Sourced by the builds of the web app: the build-time settings that the
# release build compiles in, each kept when the caller has set it.
# The desktop shell's page reaches the services by the addresses compiled
# into the web app; follow the ports of this machine's stack.
export VITE_DESKTOP_API_BASE_URL="${VITE_DESKTOP_API_BASE_URL:-http://127.0.0.1:${KELVANOR_API_PORT:-8000}}"
export VITE_SYNC_SERVER_URL="${VITE_SYNC_SERVER_URL:-http://127.0.0.1:${KELVANOR_ZERO_PORT:-8765}}"
# The Bluefy browser's App Store page, linked from the MFT-X1 guide for iPhone and iPad users.
export VITE_BLUEFY_APP_STORE_URL="${VITE_BLUEFY_APP_STORE_URL:-https://apps.apple.com/app/bluefy-web-ble-browser/id1492822055}"
