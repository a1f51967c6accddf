#!/usr/bin/env bash
# Renders every page of the recovery wizard to PNG files without a display:
#   scripts/screenshots-recovery.sh [OUTPUT_DIR]     (default: <repo>/screenshots-out)
# Builds the screenshot tool into $QM_BUILD_DIR (default <repo>/build), starts a private
# MariaDB server for the run (never the system's own), drives QMRecovery's wizard through
# all pages against a backup of a generated database, and stops the server again.
# With --docs the pictures are also copied to docs/screenshots/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
docs=0
if [ "${1:-}" = "--docs" ]; then
    docs=1
    shift
fi
out=${1:-$top/screenshots-out}
build=${QM_BUILD_DIR:-$top/build}
mkdir -p "$out"

cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" -j"${QM_JOBS:-2}" --target recovery_wizard_screenshots

server_dir=$(mktemp -d)
cleanup() {
    "$top/scripts/test-server.sh" stop "$server_dir" >/dev/null 2>&1 || true
    rm -rf "$server_dir"
}
trap cleanup EXIT
"$top/scripts/test-server.sh" start "$server_dir" >/dev/null

export QM_TEST_SERVER_ENV=$server_dir/server.env
export QM_SOURCE_DIR=$top
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# The browser's sandbox cannot run as root.
if [ "$(id -u)" = 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
"$build/tests/bin/recovery_wizard_screenshots" "$out"

if [ "$docs" = 1 ]; then
    mkdir -p "$top/docs/screenshots"
    cp "$out"/recovery-*.png "$top/docs/screenshots/"
    echo "copied to $top/docs/screenshots/"
fi
