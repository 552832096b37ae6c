#!/usr/bin/env python3
"""The scenario runner's snapshots from the command line: a file started from the booted
snapshot and branching inside itself, and every snapshot file that is not this bench's
refused with one line and exit status 2 before anything runs.

usage: snapshot_cli_check.py RUNNER BOOTED_EPSON BOOTED_PHILIPS SCENARIO_DIR WORK_DIR
"""
import os
import subprocess
import sys


def run(runner, *args):
    p = subprocess.run([runner, *args], capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def main():
    runner, booted_epson, booted_philips, scenarios, work = sys.argv[1:6]
    os.makedirs(work, exist_ok=True)
    failures = []
    branch = os.path.join(scenarios, "branch.scn")

    # The branches, on each build from its own booted snapshot.
    for display, booted in (("epson", booted_epson), ("philips", booted_philips)):
        rc, out, err = run(runner, "--display", display, "--snapshot", booted, branch)
        if rc != 0 or not out.startswith("ok "):
            failures.append("branch.scn on %s: status %d\n%s%s" % (display, rc, out, err))

    # A run that ends with a snapshot, and a second that starts from it where the first left.
    step = os.path.join(work, "step.scn")
    with open(step, "w") as f:
        f.write("press mode\nwait 300ms\nexpect row 1 \"    square      \"\n")
    after = os.path.join(work, "after.scn")
    with open(after, "w") as f:
        f.write("expect row 1 \"    square      \"\nexpect output square 1000\n")
    chained = os.path.join(work, "square.snap")
    rc, out, err = run(runner, "--snapshot", booted_epson, "--save-snapshot", chained, step)
    if rc != 0:
        failures.append("--save-snapshot: status %d\n%s%s" % (rc, out, err))
    rc, out, err = run(runner, "--snapshot", chained, after)
    if rc != 0 or not out.startswith("ok ") or ", 7.4" not in out:
        failures.append("--snapshot of a saved run: status %d\n%s%s" % (rc, out, err))

    with open(booted_epson, "rb") as f:
        good = f.read()
    flipped = bytearray(good)
    flipped[len(flipped) // 2] ^= 0x04

    def file_of(name, data):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    refusals = [
        ("another build", ["--display", "philips", "--snapshot", booted_epson],
         "a snapshot of the velisca display build; this is the ormidan build"),
        ("truncated", ["--snapshot", file_of("cut.snap", good[: len(good) - 100])], "truncated"),
        ("a flipped byte", ["--snapshot", file_of("flipped.snap", bytes(flipped))], "damaged"),
        ("a foreign file", ["--snapshot", file_of("foreign.snap", b"GIF89a" + bytes(200))],
         "not a Corvane snapshot"),
        ("no file", ["--snapshot", os.path.join(work, "missing.snap")], "missing.snap"),
    ]
    for what, args, reason in refusals:
        rc, out, err = run(runner, *args, after)
        lines = err.strip().splitlines()
        if rc != 2 or len(lines) != 1 or reason not in lines[0] or out:
            failures.append("%s: status %d, stdout %r, stderr %r" % (what, rc, out, err))

    # A restore without a save before it in its power-up is a malformed file.
    bad = file_of("bad.scn", b"wait 1s\nsnapshot save a\npower-cycle\nsnapshot restore a\n")
    rc, out, err = run(runner, bad)
    if rc != 2 or "bad.scn:4: no 'snapshot save a' before it since the power-up" not in err:
        failures.append("restore without a save: status %d, %r" % (rc, err))

    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
