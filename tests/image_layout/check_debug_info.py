#!/usr/bin/env python3
"""The ARM images carry DWARF for the firmware and the start-up code, and the debug
information changes nothing that goes into Flash/EE: a build without it gives the same .bin
and .hex byte for byte.

usage: check_debug_info.py SOURCE_DIR IMAGES_DIR SCRATCH_DIR READELF
"""
import os
import subprocess
import sys

IMAGES = ("corvane", "corvane-ormidan")


def run(args, cwd=None):
    result = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(args), result.stdout[-4000:]))
    return result.stdout


def main():
    source, images, scratch, readelf = sys.argv[1:5]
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
    for f in failures:
        print(f)
    if failures:
        sys.exit(1)
    print("debug information in both images; .bin and .hex identical without it")


if __name__ == "__main__":
    main()
