#!/usr/bin/env python3
"""A monkey campaign split into shards and run through GNU parallel, as on many machines:
the shards' summaries merged cover every session of the campaign exactly once, and each
session's result is the one the whole campaign, run in one go, gives it.

usage: shards_check.py MONKEY
"""
import os
import subprocess
import sys
import tempfile

CAMPAIGN = ["--seed", "5", "--sessions", "6", "--session-seconds", "20", "--jobs", "1"]
SHARDS = 3


def fail(message, text=""):
    sys.exit(f"{message}\n{text}")


def sessions(summary):
    """The session lines of a summary, by display and number: outcome, seconds, digest."""
    with open(summary) as f:
        header, *rows = f.read().splitlines()
    return {tuple(r.split()[1:3]): tuple(r.split()[3:]) for r in rows}


def main():
    monkey = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        whole = os.path.join(tmp, "whole.txt")
        run = subprocess.run([monkey, *CAMPAIGN, "--summary", whole, "--out", tmp],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            fail("the whole campaign failed", run.stdout)

        shard = os.path.join(tmp, "shard-{}.txt")
        run = subprocess.run(
            ["parallel", "--will-cite", "--halt", "now,fail=1", monkey, *CAMPAIGN, "--shard", "{}/%d" % SHARDS,
             "--summary", shard, "--out", tmp, ":::", *[str(k) for k in range(1, SHARDS + 1)]],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            fail("the shards did not all run", run.stdout)
        summaries = [shard.format(k) for k in range(1, SHARDS + 1)]

        merged = subprocess.run([monkey, "--merge", *summaries], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        if merged.returncode != 0 or "every session of the campaign exactly once" not in merged.stdout:
            fail("the merged shards do not cover the campaign", merged.stdout)

        together = {}
        for s in summaries:
            part = sessions(s)
            if together.keys() & part.keys():
                fail(f"{s} repeats sessions of another shard")
            together.update(part)
        if together != sessions(whole):
            fail("the shards' sessions differ from the whole campaign's",
                 f"{sorted(together.items())}\n{sorted(sessions(whole).items())}")

        # Two shards of the three are not the campaign.
        short = subprocess.run([monkey, "--merge", *summaries[:2]], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
        if short.returncode == 0 or "missing" not in short.stdout:
            fail("two of three shards were taken for the whole campaign", short.stdout)


if __name__ == "__main__":
    main()
