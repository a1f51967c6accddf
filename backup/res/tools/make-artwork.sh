#!/usr/bin/env bash
# Regenerates the bitmaps, cursor and icon of the backup program into backup/res/bitmaps/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${TMPDIR:-/tmp}/qm-make-artwork
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 >/dev/null
QT_QPA_PLATFORM=offscreen "$build/make-artwork" "$here/../bitmaps"
