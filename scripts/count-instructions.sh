#!/usr/bin/env bash
# Prints the instructions one whole run executes, as counted by callgrind:
#   scripts/count-instructions.sh            the program, build/optimal-tax
#   scripts/count-instructions.sh --literal  the literal form, build/literal-run
# Build first (./build.sh). The run happens in a scratch directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$root/build/optimal-tax"
if [ "${1:-}" = "--literal" ]; then
  program="$root/build/literal-run"
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
valgrind --tool=callgrind --callgrind-out-file="$scratch/callgrind.out" "$program" 2>"$scratch/log"
count="$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/log")"
echo "$(basename "$program"): $count instructions"
