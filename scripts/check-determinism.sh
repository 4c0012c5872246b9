#!/usr/bin/env bash
# Builds the program with other compilers and optimisation levels and checks
# that each writes the golden result file, byte for byte.
#   scripts/check-determinism.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
golden="$root/tests/golden/Vandrope(1971).txt"
status=0

check() {
  local name="$1" compiler="$2" type="$3" flags="$4"
  local build="$root/build-$name"
  cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_CXX_FLAGS="$flags" -DOPTIMAL_TAX_BUILD_TESTS=OFF -DOPTIMAL_TAX_BUILD_BENCHMARKS=OFF \
    >/dev/null
  cmake --build "$build" --parallel "$(nproc)" >/dev/null
  local scratch
  scratch="$(mktemp -d)"
  (cd "$scratch" && "$build/optimal-tax")
  if cmp -s "$scratch/Vandrope(1971).txt" "$golden"; then
    echo "$name: identical to the golden file"
  else
    echo "$name: DIFFERS from the golden file"
    status=1
  fi
  rm -rf "$scratch"
}

check gcc-native g++ Release "-march=native"
check gcc-O0 g++ Debug "-O0"
check clang clang++ Release ""
check clang-native-O0 clang++ Debug "-O0 -march=native"
exit $status
