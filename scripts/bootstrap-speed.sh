#!/usr/bin/env bash
# How long the bootstrap of the economy calibrated to earnings takes against
# one replicate's work: the report run once (calibrated from the 20,000
# incomes, 1,000 types, the optimum, the first-best and the reform of the
# schedule in force) and run with B replicates on J jobs, each timed once,
# interleaved R times; prints the ratio of each pair and their median.
#   scripts/bootstrap-speed.sh [B] [J] [R]     (defaults 200, 8, 3)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
report="$root/build/optimal-tax-report"
replicates="${1:-200}"
jobs="${2:-8}"
rounds="${3:-3}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$root/examples"
economy=(--economy us-earnings.toml --schedule schedules/us-like-2022.toml --no-refinement)
seconds() {
  local start end
  start=$(date +%s.%N)
  "$report" "${economy[@]}" "$@" --output-dir "$scratch" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
ratios=()
for ((k = 1; k <= rounds; ++k)); do
  one=$(seconds)
  many=$(seconds --bootstrap "$replicates" --jobs "$jobs")
  ratio=$(awk -v a="$many" -v b="$one" 'BEGIN { print a / b }')
  printf 'one run %.3f s, %s replicates on %s jobs %.2f s: %.1f times\n' \
    "$one" "$replicates" "$jobs" "$many" "$ratio"
  ratios+=("$ratio")
done
printf '%s\n' "${ratios[@]}" | sort -g | awk '{ r[NR] = $1 } END { printf "median: %.1f times one run\n", r[int((NR + 1) / 2)] }'
