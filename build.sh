#!/usr/bin/env bash
# Builds optimal-tax into build/ (Release), installing first any Debian
# package the build needs that is missing.
#   ./build.sh          what runs: the programs and the Python package
#   ./build.sh --tests  everything: the tests and benchmarks as well
set -euo pipefail
cd "$(dirname "$0")"
targets=(--target optimal-tax optimal-tax-report optimal-tax-optimum allocation-fingerprint)
case "${1:-}" in
  "") ;;
  --tests) targets=() ;;
  *)
    echo "build.sh: unknown argument $1 (none builds the programs, --tests everything)" >&2
    exit 2
    ;;
esac
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ ${#targets[@]} -gt 0 ] &&
  grep -q '^OPTIMAL_TAX_BUILD_PYTHON:BOOL=ON' build/CMakeCache.txt; then
  targets+=(optimal_tax_python)
fi
cmake --build build --parallel "$(nproc)" "${targets[@]}"
