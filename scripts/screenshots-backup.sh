#!/usr/bin/env bash
# Renders the backup windows to PNG files without a display:
#   scripts/screenshots-backup.sh [--docs] [OUTPUT_DIR]     (default: <repo>/screenshots-out)
# Builds the screenshot tool into $QM_BUILD_DIR (default <repo>/build), starts a private
# MariaDB server for the run (never the system's own), lets the real window back up a
# few hundred generated tables, and stops the server again.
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
cmake --build "$build" -j"${QM_JOBS:-2}" --target backup_window_screenshots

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
# The offscreen platform cannot shape windows; the pictures are cut to the shape instead.
"$build/tests/bin/backup_window_screenshots" "$out" 2> >(grep -v -e 'window masks' >&2)

if [ "$docs" = 1 ]; then
    mkdir -p "$top/docs/screenshots"
    cp "$out"/backup-*.png "$top/docs/screenshots/"
    echo "copied to $top/docs/screenshots/"
fi
