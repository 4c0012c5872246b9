#!/usr/bin/env bash
# Builds the program with other compilers and optimisation levels and checks
# that each writes the golden result file, byte for byte, and ends on the
# golden allocation, bit for bit (its full-precision fingerprint).
#   scripts/check-determinism.sh
# The builds go under build/determinism/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
golden="$root/tests/golden/Vandrope(1971).txt"
goldenFingerprint="$root/tests/golden/allocation.hex"
builds="$root/build/determinism"
status=0

# Runs a build's programs in a scratch directory, with the environment
# given (and under the emulator in $launcher, when set), and compares what
# they write with the golden files.
launcher=()
compare() {
  local name="$1" build="$2"
  shift 2
  local scratch
  scratch="$(mktemp -d)"
  (cd "$scratch" && env "$@" "${launcher[@]}" "$build/optimal-tax" &&
    env "$@" "${launcher[@]}" "$build/allocation-fingerprint" >fingerprint)
  if cmp -s "$scratch/Vandrope(1971).txt" "$golden"; then
    echo "$name: result file identical to the golden file"
  else
    echo "$name: result file DIFFERS from the golden file"
    status=1
  fi
  if cmp -s "$scratch/fingerprint" "$goldenFingerprint"; then
    echo "$name: allocation identical to the golden one, bit for bit"
  else
    echo "$name: allocation DIFFERS from the golden one"
    status=1
  fi
  rm -rf "$scratch"
}

check() {
  local name="$1" compiler="$2" type="$3" flags="$4"
  local build="$builds/$name"
  cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_CXX_FLAGS="$flags" -DOPTIMAL_TAX_BUILD_TESTS=OFF -DOPTIMAL_TAX_BUILD_BENCHMARKS=OFF \
    -DOPTIMAL_TAX_BUILD_PYTHON=OFF \
    >/dev/null
  cmake --build "$build" --parallel "$(nproc)" --target optimal-tax allocation-fingerprint >/dev/null
  compare "$name" "$build"
}

check gcc-native g++ Release "-march=native"
check gcc-O0 g++ Debug "-O0"
check clang clang++ Release ""
check clang-native-O0 clang++ Debug "-O0 -march=native"
# glibc picks its exp and log by processor; masking FMA and AVX makes it take
# the plain SSE2 versions that processors without them run.
compare gcc-sse2-libm "$builds/gcc-native" GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2,-FMA4,-AVX
# The search is built for baseline x86-64 and for AVX2, and the processor
# picks when the program loads; an emulated processor without AVX2 or FMA
# runs the baseline build (and glibc's plain exp and log).
check release g++ Release ""
launcher=(qemu-x86_64 -cpu Nehalem)
compare release-without-avx2 "$builds/release"
exit $status
