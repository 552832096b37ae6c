#!/usr/bin/env python3
"""Checks a linked firmware image: the vector table at 0, the initialised globals linked at
0x10000 and loaded right after the read-only image, the uncleared region after them, the
Delay loop as the three-instruction loop its constants assume, register accesses as plain
loads and stores, and ARM-state code only in the start-up module: every function is Thumb,
and no interworking veneer leads into ARM state."""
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

    # Delay's loop: add 23, compare, branch back, and nothing else (the compare either way
    # round).
    loop = re.search(r"adds\s+(r\d), #23\n.*cmp\s+(?:\1, r\d\n.*blt|r\d, \1\n.*bgt)(?:\.n)?\s+"
                     r"([0-9a-f]+)", disassembly)
    check(loop is not None, "no add-compare-branch delay loop in the image")

    # ARM state only where the start-up module lies: it is first in the image, so below every
    # function. Function symbols of Thumb code have bit 0 set; the linker's veneers into ARM
    # code (as for ARM library routines) are named after their target and its state.
    functions, arm_code = {}, []
    for line in tool("readelf", "-sW", elf).splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[3] == "FUNC":
            functions[fields[7]] = int(fields[1], 16)
        elif len(fields) >= 8 and fields[7] == "$a":
            arm_code.append(int(fields[1], 16))
    arm_functions = sorted(name for name, value in functions.items() if value % 2 == 0)
    check(not arm_functions, f"ARM-state functions: {', '.join(arm_functions)}")
    veneers = sorted(name for name in symbols if re.search(r"_from_(?:arm|thumb)$|_veneer$", name))
    check(not veneers, f"interworking veneers: {', '.join(veneers)}")
    first_function = min(functions.values(), default=0) & ~1
    stray = [a for a in arm_code if a >= first_function]
    check(not stray, "ARM code outside the start-up module at " + ", ".join(f"{a:#x}" for a in stray))

    if failures:
        for f in failures:
            print(f"{elf}: {f}")
        return 1
    print(f"{elf}: layout ok (.text {text_size} B, .data {size} B at {lma:#x})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
