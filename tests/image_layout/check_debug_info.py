#!/usr/bin/env python3
"""The ARM images carry DWARF for the firmware and the start-up code, and the debug
information changes nothing that goes into Flash/EE: a build without it gives the same .bin
and .hex byte for byte.

GDB files every function under the source that defines it: the line that `info functions`
gives for it, in the file it names, holds the function's name. (The link-time optimisation's
own debug information made GDB put them under unrelated files.)

usage: check_debug_info.py SOURCE_DIR IMAGES_DIR SCRATCH_DIR READELF GDB
"""
import os
import re
import subprocess
import sys

IMAGES = ("corvane", "corvane-ormidan")


def run(args, cwd=None):
    result = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(args), result.stdout[-4000:]))
    return result.stdout


def misfiled_functions(gdb, elf):
    listing = run([gdb, "-batch", "-nx", "-ex", "info functions", elf])
    failures = []
    checked = 0
    source = None
    for line in listing.splitlines():
        if line.startswith("File "):
            source = line[len("File "):].rstrip(":")
            continue
        if line.startswith("Non-debugging symbols"):
            break
        entry = re.match(r"^(\d+):\s+(.*\W)?([A-Za-z_]\w*)(<[^()]*>)?\(", line)
        if not entry or source is None:
            continue
        number, name = int(entry.group(1)), entry.group(3)
        try:
            with open(source) as f:
                text = f.read().splitlines()
        except OSError:
            failures.append("%s: %s filed under %s, which does not exist" % (elf, name, source))
            continue
        checked += 1
        if number > len(text) or name not in text[number - 1]:
            failures.append("%s: %s filed under %s:%d, which reads %r" % (
                elf, name, source, number, text[number - 1] if number <= len(text) else ""))
    if checked < 10:
        failures.append("%s: only %d functions in GDB's list:\n%s" % (elf, checked, listing))
    return failures


def main():
    source, images, scratch, readelf, gdb = sys.argv[1:6]
    # The same preset as the images, only without the debug information.
    run(["cmake", "--preset", "arm", "-B", scratch, "-DCORVANE_ARM_DEBUG_INFO=OFF"], cwd=source)
    run(["cmake", "--build", scratch, "--target"] + list(IMAGES), cwd=source)
    failures = []
    for name in IMAGES:
        for suffix in (".bin", ".hex"):
            with_debug = os.path.join(images, name + suffix)
            without = os.path.join(scratch, name + suffix)
            with open(with_debug, "rb") as a, open(without, "rb") as b:
                if a.read() != b.read():
                    failures.append("%s differs from the build without -g" % with_debug)
        elf = os.path.join(images, name + ".elf")
        sections = run([readelf, "-S", elf])
        for section in (".debug_info", ".debug_line", ".debug_frame"):
            if section not in sections:
                failures.append("%s has no %s" % (elf, section))
        # (libgcc's own objects bring some DWARF either way; the firmware's sources none.)
        plain_lines = run([readelf, "--debug-dump=rawline", os.path.join(scratch, name + ".elf")])
        if "spine.cpp" in plain_lines or "init.S" in plain_lines:
            failures.append("the build without -g still has the firmware's line table")
        lines = run([readelf, "--debug-dump=rawline", elf])
        for source_file in ("init.S", "spine.cpp", "sweep_tick.cpp",
                            "ormidan.cpp" if "ormidan" in name else "velisca.cpp"):
            if source_file not in lines:
                failures.append("%s: no line table for %s" % (elf, source_file))
        failures += misfiled_functions(gdb, elf)
    for f in failures:
        print(f)
    if failures:
        sys.exit(1)
    print("debug information in both images; .bin and .hex identical without it")


if __name__ == "__main__":
    main()
