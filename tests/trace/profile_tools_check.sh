#!/usr/bin/env bash
# corvane-profile end to end over a window of a running sweep: the top list, folded stacks
# for flame graphs, its own flame graph, and a callgrind file that callgrind_annotate
# (valgrind's) reads, naming the source files the cycles were spent in.
#   profile_tools_check.sh CORVANE-PROFILE SOURCE-DIR WORK-DIR
set -euo pipefail
tool=$1 root=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "profile_tools_check: $*" >&2
  exit 1
}

(cd "$work" && "$tool" --from 15s --to 15.5s --top 10 "$root/scenarios/sweep_linear.scn") \
  >"$work/top.txt" || fail "corvane-profile failed: $(cat "$work/top.txt")"
grep -Eq "^window: 15\.000000 s to 15\.500000 s of .*: [0-9]+ cycles" "$work/top.txt" ||
  fail "no window line: $(cat "$work/top.txt")"
grep -Eq " FiqHandler$" "$work/top.txt" || fail "FiqHandler is not in the top list"
[ "$(grep -c '%' "$work/top.txt")" -ge 10 ] || fail "fewer than 10 functions listed"

folded="$work/sweep_linear.folded"
[ -s "$folded" ] || fail "no folded stacks"
grep -Evq '^[^ ;]+(;[^;]+)* [0-9]+$' "$folded" && fail "a malformed folded line: $(grep -Ev '^[^ ;]+(;[^;]+)* [0-9]+$' "$folded" | head -1)"
grep -q '^C_Entry;.*;fiq_entry;FiqHandler [0-9]*$' "$folded" || fail "no FIQ called from the main loop's code"

svg="$work/sweep_linear.svg"
python3 -c 'import sys, xml.etree.ElementTree as tree; tree.parse(sys.argv[1])' "$svg" ||
  fail "the flame graph is no well-formed SVG"
grep -q '<title>FiqHandler: [0-9]* cycles' "$svg" || fail "the flame graph has no box of FiqHandler"

callgrind="$work/callgrind.out.sweep_linear"
callgrind_annotate --threshold=100 --auto=yes "$callgrind" >"$work/annotated.txt" 2>&1 ||
  fail "callgrind_annotate refused the file: $(head -5 "$work/annotated.txt")"
for place in app/sweep_tick.cpp:FiqHandler startup/init.S:fiq_entry \
  'display/lcd_driver.inc:corvane::LcdChr(corvane::LcdFontSize, unsigned char)'; do
  grep -Fq "$root/$place" "$work/annotated.txt" || fail "callgrind_annotate names no $place"
done
grep -Fq -- "-- Auto-annotated source: $root/app/sweep_tick.cpp" "$work/annotated.txt" ||
  fail "callgrind_annotate did not annotate app/sweep_tick.cpp"
echo "profile_tools_check: ok"
