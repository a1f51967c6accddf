#!/usr/bin/env bash
# Renders the backup windows without a display to PNG files:
#   scripts/screenshots-backup.sh [output folder]     (default: <repo>/screenshots-out)
# Builds the renderer in $QM_BUILD_DIR (default <repo>/build) first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QM_BUILD_DIR:-$top/build}
out=${1:-$top/screenshots-out}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target QMBackupScreenshots -j2 >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/bin/QMBackupScreenshots" "$out" 2> >(grep -v -e 'window masks' -e 'XDG_RUNTIME_DIR' >&2)
