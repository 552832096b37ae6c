#!/usr/bin/env bash
# How long ./corvane takes before the program it runs starts its work, when nothing needs
# building: `./corvane scenario --help` against the scenario runner's own `--help`, and
# `./corvane report --help` against the report's, each the median of RUNS runs (default 21).
#
#   tools/start_up_bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
runs=${1:-21}

# The median wall time of a command in milliseconds, its output thrown away.
median_ms() {
  local times=() start end
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {printf "%.1f", a[int((NR + 1) / 2)] / 1000}'
}

./corvane scenario --help >/dev/null 2>&1  # builds first, when something is newer
for pair in "scenario build/bench/runner/corvane-scenario" "report build/bench/emu/corvane-report"; do
  read -r command program <<<"$pair"
  wrapped=$(median_ms ./corvane "$command" --help)
  alone=$(median_ms "$program" --help)
  echo "./corvane $command --help: $wrapped ms; $program --help alone: $alone ms;" \
    "the wrapper's start-up: $(awk -v a="$wrapped" -v b="$alone" 'BEGIN {printf "%.1f", a - b}') ms"
done
