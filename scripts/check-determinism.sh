#!/usr/bin/env bash
# Builds the program with other compilers and optimisation levels and checks
# that each writes the golden result file, byte for byte.
#   scripts/check-determinism.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
golden="$root/tests/golden/Vandrope(1971).txt"
status=0

# Runs a program in a scratch directory, with the environment given, and
# compares the file it writes with the golden one.
compare() {
  local name="$1" program="$2"
  shift 2
  local scratch
  scratch="$(mktemp -d)"
  (cd "$scratch" && env "$@" "$program")
  if cmp -s "$scratch/Vandrope(1971).txt" "$golden"; then
    echo "$name: identical to the golden file"
  else
    echo "$name: DIFFERS from the golden file"
    status=1
  fi
  rm -rf "$scratch"
}

check() {
  local name="$1" compiler="$2" type="$3" flags="$4"
  local build="$root/build-$name"
  cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_CXX_FLAGS="$flags" -DOPTIMAL_TAX_BUILD_TESTS=OFF -DOPTIMAL_TAX_BUILD_BENCHMARKS=OFF \
    >/dev/null
  cmake --build "$build" --parallel "$(nproc)" >/dev/null
  compare "$name" "$build/optimal-tax"
}

check gcc-native g++ Release "-march=native"
check gcc-O0 g++ Debug "-O0"
check clang clang++ Release ""
check clang-native-O0 clang++ Debug "-O0 -march=native"
# glibc picks its exp and log by processor; masking FMA and AVX makes it take
# the plain SSE2 versions that processors without them run.
compare gcc-sse2-libm "$root/build-gcc-native/optimal-tax" \
  GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2,-FMA4,-AVX
exit $status
