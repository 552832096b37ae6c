#!/usr/bin/env python3
"""`./corvane test PATH` picks tests by the label of their folder under tests/: every
registered test carries one such label (a test with a working directory of its own gets none
from its folder and must name it), and every folder of the tree that the script maps to
labels maps to labels that tests carry.

usage: test_labels_check.py CORVANE_SCRIPT BUILD_DIR
"""
import json
import os
import subprocess
import sys

EXTRA_LABELS = {"long"}
# Folders of the tree and a file in each: what a developer names after an edit.
PATHS = ["app", "app/main.cpp", "platform", "display", "startup", "sim", "sim/peripherals/adc.cpp",
         "emu", "emu/gdb", "runner", "panel", "bench", "web", "scenarios", "tests/firmware",
         "tests/support", "tests/emu/oracle"]


def labels_of_path(script, root, path):
    functions = subprocess.run(["sed", "-n", "/^labels_of_path() {/,/^}/p", script],
                               stdout=subprocess.PIPE, text=True, check=True).stdout
    if "labels_of_path" not in functions:
        sys.exit("the script has no labels_of_path function")
    program = f'root={root}\ncaller={root}\n{functions}\nlabels_of_path "$1"\n'
    done = subprocess.run(["bash", "-c", program, "check", path], stdout=subprocess.PIPE,
                          text=True)
    return done.returncode, done.stdout.split()


def main():
    script, build = sys.argv[1], sys.argv[2]
    root = os.path.dirname(os.path.abspath(script))
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                             stdout=subprocess.PIPE, text=True, check=True).stdout
    tests = json.loads(listing)["tests"]
    folders = {name for name in os.listdir(os.path.join(root, "tests"))
               if os.path.isfile(os.path.join(root, "tests", name, "CMakeLists.txt"))}
    folders |= {"sim", "firmware"}  # the programs of tests/ itself
    carried = set()
    unlabelled = []
    for test in tests:
        labels = set()
        for prop in test.get("properties", []):
            if prop["name"] == "LABELS":
                labels = set(prop["value"])
        own = labels - EXTRA_LABELS
        if len(own) != 1 or not own <= folders:
            unlabelled.append(f"{test['name']}: {sorted(labels)}")
        carried |= own
    if unlabelled:
        sys.exit(f"{len(unlabelled)} tests carry no single folder label:\n" +
                 "\n".join(unlabelled[:20]))

    for path in PATHS:
        code, labels = labels_of_path(script, root, path)
        if code != 0 or not labels:
            sys.exit(f"{path} maps to no tests")
        unknown = [label for label in labels if label not in carried]
        if unknown:
            sys.exit(f"{path} maps to labels no test carries: {unknown}")
    code, _ = labels_of_path(script, root, "README.md")
    if code == 0:
        sys.exit("a path outside the code's folders maps to tests")
    return 0


if __name__ == "__main__":
    sys.exit(main())
