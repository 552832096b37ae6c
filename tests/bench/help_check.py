#!/usr/bin/env python3
"""Every command answers --help: the script's own commands (build, test, fuzz) before anything
is installed or built, every program the script runs with its usage on stdout and exit 0, and
`./corvane help` names every command the script has.

usage: help_check.py CORVANE_SCRIPT PROGRAM...
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def run(args):
    return subprocess.run(args, capture_output=True, text=True, timeout=60,
                          stdin=subprocess.DEVNULL)


def main():
    script, programs = sys.argv[1], sys.argv[2:]
    failures = []

    for program in programs:
        for flag in ("--help", "-h"):
            done = run([program, flag])
            name = os.path.basename(program)
            if done.returncode != 0 or "usage:" not in done.stdout:
                failures.append(f"{name} {flag}: exit {done.returncode}, stdout "
                                f"{done.stdout[:80]!r}, stderr {done.stderr[:200]!r}")

    # Before ensure_packages and the builds: with a PATH that has neither dpkg-query nor
    # cmake nor a compiler, only what the script needs to start, the answer must still come.
    tools = tempfile.mkdtemp(prefix="corvane-help-")
    for tool in ("dirname",):
        os.symlink(shutil.which(tool), os.path.join(tools, tool))
    bare = dict(os.environ, PATH=tools, CORVANE_JOBS="1")
    for command in ("build", "test", "fuzz"):
        done = subprocess.run([shutil.which("bash"), script, command, "--help"],
                              capture_output=True, text=True, timeout=60, env=bare,
                              stdin=subprocess.DEVNULL)
        if done.returncode != 0 or not done.stdout.startswith(f"usage: ./corvane {command}"):
            failures.append(f"./corvane {command} --help: exit {done.returncode}, "
                            f"{done.stdout[:80]!r} {done.stderr[:200]!r}")

    shutil.rmtree(tools)

    text = open(script).read()
    commands = re.findall(r"^  ([a-z-]+)\)$", text.split('case "$command" in')[-1], re.M)
    listing = run(["bash", script, "help"]).stdout
    for command in commands:
        if f"./corvane {command} " not in listing and f"./corvane {command}\n" not in listing:
            failures.append(f"./corvane help does not name '{command}'")
    if len(commands) < 10:
        failures.append(f"found only {commands} in the script")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
