#!/usr/bin/env bash
# Builds optimal-tax, its tests and benchmarks into build/ (Release),
# installing first any Debian package the build needs that is missing.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --parallel "$(nproc)"
