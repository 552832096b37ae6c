#!/usr/bin/env python3
"""Prints the core cycles that one display frame costs in the ARM image: WriteLcdCommand and
WriteLcdData, from their disassembly, counted with the ARM7TDMI's instruction timings at zero
wait states, the caller's BL included. Both are straight-line code (no branch but the return),
so the count is exact for that memory model.

Usage: frame_cycles.py ELF [OBJDUMP]
"""
import re
import subprocess
import sys

FUNCTIONS = ("WriteLcdCommand", "WriteLcdData")
CALL_CYCLES = 4  # the caller's two-halfword BL


def cycles(mnemonic, operands):
    """Cycles of one Thumb instruction: S, N and I cycles all taken as one core cycle."""
    registers = len(re.findall(r"\b(?:r\d+|lr|pc)\b", operands))
    if mnemonic == "push":
        return registers + 1
    if mnemonic == "pop":
        return registers + 2 + (2 if "pc" in operands else 0)
    if mnemonic.startswith("ldr"):
        return 3
    if mnemonic.startswith("str"):
        return 2
    if mnemonic in ("bx", "b") or mnemonic.startswith("b") and not mnemonic.startswith("bic"):
        return 3
    return 1


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    objdump = sys.argv[2] if len(sys.argv) == 3 else "arm-none-eabi-objdump"
    listing = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", sys.argv[1]],
                             check=True, capture_output=True, text=True).stdout
    for name in FUNCTIONS:
        match = re.search(r"<corvane::%s\(unsigned char\)>:\n(.*?)\n\n" % name, listing, re.S)
        if not match:
            sys.exit(f"{name} not found in {sys.argv[1]}")
        total, stores = CALL_CYCLES, 0
        for line in match.group(1).splitlines():
            fields = line.split("\t")
            if len(fields) < 2 or fields[1].startswith("."):
                continue  # literal pool
            mnemonic = fields[1].strip()
            operands = fields[2] if len(fields) > 2 else ""
            total += cycles(mnemonic, operands)
            stores += mnemonic.startswith("str") and "[sp" not in operands
        print(f"{name}: {total} core cycles a frame, {stores} register writes")


if __name__ == "__main__":
    main()
