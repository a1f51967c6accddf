#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. The tests start their own
# MariaDB server on 127.0.0.1 (scripts/test-server.sh) and stop it afterwards.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QM_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
