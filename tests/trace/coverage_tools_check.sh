#!/usr/bin/env bash
# corvane-coverage end to end on the boot scenario: the summary per folder, a tracefile that
# lcov reads (lines, functions and branches) and the HTML report that genhtml builds from it.
#   coverage_tools_check.sh CORVANE-COVERAGE SOURCE-DIR WORK-DIR
set -euo pipefail
tool=$1 root=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "coverage_tools_check: $*" >&2
  exit 1
}

"$tool" --lcov "$work/boot.info" --html "$work/html" "$root/scenarios/boot.scn" >"$work/output.txt" ||
  fail "corvane-coverage failed: $(cat "$work/output.txt")"
for folder in startup app display platform; do
  grep -Eq "^coverage $folder/: lines +[0-9.]+ % \([0-9]+ of [0-9]+\), branches" "$work/output.txt" ||
    fail "no summary line for $folder/ in: $(cat "$work/output.txt")"
done

lcov --rc lcov_branch_coverage=1 --summary "$work/boot.info" >"$work/summary.txt" 2>&1 ||
  fail "lcov --summary refused the tracefile: $(cat "$work/summary.txt")"
for what in lines functions branches; do
  grep -Eq "^ +$what\.+: [0-9.]+% \([0-9]+ of [0-9]+ " "$work/summary.txt" ||
    fail "lcov found no $what: $(cat "$work/summary.txt")"
done

[ -s "$work/html/index.html" ] || fail "genhtml made no index.html"
[ -s "$work/html/app/power_up.cpp.gcov.html" ] || fail "genhtml made no page for app/power_up.cpp"
[ -s "$work/html/startup/init.S.gcov.html" ] || fail "genhtml made no page for startup/init.S"
echo "coverage_tools_check: ok"
