#!/usr/bin/env python3
"""Finds groups of a program's or library's sources that compile as one translation unit (the
unity groups of cmake/unity_groups.cmake and tests/unity_groups.cmake): each file joins the
first group that still compiles with it added, with the flags the build uses for the target
(for each target named, where the sources are built for both display builds), until a group
holds --size files.

usage: tools/unity_groups.py [--build build/host] [--size 5] --target TARGET... SOURCE...
Prints one line a group, the files relative to the folder they share, as
corvane_unity_groups takes them.
"""
import argparse
import json
import os
import shlex
import subprocess
import sys


def flags_of(commands, target):
    """The compiler and its flags for the sources of `target` (without the source, its
    object and dependency files), from any of its entries."""
    for entry in commands:
        words = shlex.split(entry["command"])
        if "-o" not in words or f"/{target}.dir/" not in words[words.index("-o") + 1]:
            continue
        kept, skip = [], False
        for word in words[1:]:
            if skip:
                skip = False
            elif word in ("-o", "-c", "-MT", "-MF"):
                skip = True
            elif word != "-MD" and word != entry["file"]:
                kept.append(word)
        return words[0], kept
    sys.exit(f"no compile command of {target} in the compilation database")


def compiles(compiler, variants, group):
    text = "".join(f'#include "{path}"\n' for path in group)
    for flags in variants:
        done = subprocess.run([compiler, *flags, "-fsyntax-only", "-x", "c++", "-"], input=text,
                              text=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              cwd=os.path.dirname(group[0]))
        if done.returncode != 0:
            return False
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/host")
    parser.add_argument("--size", type=int, default=5)
    parser.add_argument("--target", action="append", required=True,
                        help="a program the sources are built for (again for each)")
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args()
    with open(os.path.join(args.build, "compile_commands.json")) as f:
        commands = json.load(f)
    sources = [os.path.realpath(s) for s in args.sources]
    variants = [flags_of(commands, target) for target in args.target]
    compiler = variants[0][0]
    variants = [flags for _, flags in variants]
    groups = []
    for source in sources:
        for group in groups:
            if len(group) < args.size and compiles(compiler, variants, group + [source]):
                group.append(source)
                break
        else:
            groups.append([source])
    folder = os.path.commonpath([os.path.dirname(path) for path in sources])
    for group in groups:
        print(" ".join(os.path.relpath(path, folder) for path in group))
    return 0


if __name__ == "__main__":
    sys.exit(main())
