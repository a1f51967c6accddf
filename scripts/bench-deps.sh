#!/usr/bin/env bash
# Installs what the benchmarks compare against (mydumper), from Debian's packages.
# Neither the build nor the tests need it.
set -euo pipefail
if command -v mydumper >/dev/null 2>&1; then
    echo "mydumper already installed: $(mydumper --version)"
    exit 0
fi
apt-get update
apt-get install -y mydumper
