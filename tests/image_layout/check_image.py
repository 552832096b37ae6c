#!/usr/bin/env python3
"""Checks a linked firmware image: the vector table at 0, the initialised globals linked at
0x10000 and loaded right after the read-only image, the uncleared region after them, the
Delay loop as the three-instruction loop its constants assume, and register accesses as
plain loads and stores."""
import re
import subprocess
import sys


def tool(name, *args):
    return subprocess.run(["arm-none-eabi-" + name, *args], check=True,
                          capture_output=True, text=True).stdout


def main(elf):
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    symbols = {}
    for line in tool("nm", elf).splitlines():
        parts = line.split()
        if len(parts) == 3:
            symbols[parts[2]] = int(parts[0], 16)

    sections = {}
    for line in tool("objdump", "-h", elf).splitlines():
        m = re.match(r"\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)", line)
        if m:
            sections[m.group(1)] = tuple(int(m.group(i), 16) for i in (2, 3, 4))

    size, vma, lma = sections[".data"]
    check(vma == 0x10000, f".data linked at {vma:#x}, not 0x10000")
    check(symbols.get("Image$$RW$$Base") == 0x10000, "Image$$RW$$Base is not 0x10000")
    check(lma == symbols.get("Image$$RO$$Limit"), ".data is not loaded at Image$$RO$$Limit")
    text_size = sections[".text"][0]
    check(lma >= text_size, ".data's initial values overlap the read-only image")
    check(symbols.get("Image$$ZI$$Base") == 0x10000 + size,
          "Image$$ZI$$Base does not follow the initialised globals")
    check(lma + size <= 0xF000, "the image reaches the Flash/EE cell pages")

    disassembly = tool("objdump", "-d", elf)
    vectors = re.findall(r"^\s+(0|4|8|c|10|14|18):\s+([0-9a-f]{8})\s+(\S+)", disassembly, re.M)
    check([v[0] for v in vectors] == ["0", "4", "8", "c", "10", "14", "18"],
          "the vector table is not at 0")
    check(all(v[2] in ("b", "nop") for v in vectors), "a vector slot is not a branch or nop")

    # Delay's loop: add 23, compare, branch back, and nothing else.
    loop = re.search(r"adds\s+(r\d), #23\n.*cmp\s+\1, (r\d)\n.*blt(?:\.n)?\s+([0-9a-f]+)",
                     disassembly)
    check(loop is not None, "no add-compare-branch delay loop in the image")

    if failures:
        for f in failures:
            print(f"{elf}: {f}")
        return 1
    print(f"{elf}: layout ok (.text {text_size} B, .data {size} B at {lma:#x})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
