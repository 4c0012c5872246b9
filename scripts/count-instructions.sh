#!/usr/bin/env bash
# Prints the instructions one whole run executes, as counted by callgrind:
#   scripts/count-instructions.sh            the program, build/optimal-tax
#   scripts/count-instructions.sh --literal  the literal form, build/literal-run
# Build first (./build.sh --tests, which also installs valgrind and builds
# the literal form with the benchmarks). The run happens in a
# scratch directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$root/build/optimal-tax"
if [ "${1:-}" = "--literal" ]; then
  program="$root/build/literal-run"
fi
if ! command -v valgrind >/dev/null; then
  echo "count-instructions: valgrind is not installed; scripts/install-deps.sh installs it" >&2
  exit 1
fi
if [ ! -x "$program" ]; then
  echo "count-instructions: $program is not built; run ./build.sh --tests first" >&2
  exit 1
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
if ! valgrind --tool=callgrind --callgrind-out-file="$scratch/callgrind.out" "$program" \
  2>"$scratch/log"; then
  echo "count-instructions: the run under valgrind failed:" >&2
  cat "$scratch/log" >&2
  exit 1
fi
count="$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/log")"
echo "$(basename "$program"): $count instructions"
