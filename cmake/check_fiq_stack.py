#!/usr/bin/env python3
"""Checks that the FIQ handler and everything it calls fit in the FIQ stack.

The FIQ stack is small and nothing guards it: an overflow silently overwrites the IRQ/User
stack top, that is the main program's deepest frames. The worst case is the entry
sequence's own push plus the deepest chain of frames below FiqHandler.

Everything comes from the linked image's disassembly, the code that really runs: the image
is optimised as a whole at the link, so what the compiler could say about each unit's
functions (inlining, clones, the helpers it calls for 64-bit multiplies and divisions) is
not what ends up in the image. A function's frame is the sum of all its pushes and all its
sp decrements, a bound even where a function pushes on several paths. The call graph is
its BL and B instructions to other functions.

Prints the figure; exits non-zero (and removes the image, so that the next build links and
checks it again) when the tree does not fit, recurses, calls or jumps through a register
(its callees are unknown) or sets sp from a register (a frame of a size only known at run
time).
"""
import argparse
import os
import re
import subprocess
import sys

ENTRY_SYMBOL = "fiq_entry"
HANDLER_SYMBOL = "FiqHandler"

FUNCTION_HEADER = re.compile(r"^([0-9a-f]+) <(.+)>:$")
INSTRUCTION = re.compile(r"^\s*[0-9a-f]+:\t[0-9a-f ]+\t(\S+)\t?(.*)$")
CONDITIONS = "eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al"
BRANCH = re.compile(rf"b(l|lx)?(?:{CONDITIONS})?")
BRANCH_TARGET = re.compile(r"^(?:[0-9a-f]+)\s+<([^>+]+)(\+0x[0-9a-f]+)?>")
REGISTER_BRANCH = re.compile(rf"bx(?:{CONDITIONS})?")
RETURN_TO_LR = re.compile(rf"(?:mov|sub)s?(?:{CONDITIONS})?s?")
REGISTER_LIST = re.compile(r"\{([^}]*)\}")
SP_IMMEDIATE = re.compile(r"^sp,\s*(?:sp,\s*)?#(\d+)")
VENEER = re.compile(r"^__(.+)_from_(?:arm|thumb)$")
# Calls through a register: libgcc's Thumb-1 trampolines.
INDIRECT_CALLEE = re.compile(r"^_+(?:interwork_)?(?:r\d+_)?call_via_")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def registers(operands):
    """The registers of a register list, as r0..r15 names (sp, lr and pc included)."""
    match = REGISTER_LIST.search(operands)
    if not match:
        return []
    names = []
    for item in match.group(1).split(","):
        item = item.strip()
        bounds = re.fullmatch(r"r(\d+)-r(\d+)", item)
        if bounds:
            names += [f"r{n}" for n in range(int(bounds.group(1)), int(bounds.group(2)) + 1)]
        elif item:
            names.append(item)
    return names


def destination(operands):
    return operands.split(",")[0].strip().rstrip("!")


class Function:
    def __init__(self, name, address):
        self.name = name
        self.address = address
        self.pushed = 0  # bytes of push / stmfd sp! / sub sp, #n
        self.callees = set()
        self.indirect = []  # the instructions that branch through a register
        self.dynamic = []  # the instructions that set sp from a register


def scan_instruction(function, mnemonic, operands, previous):
    base = re.sub(r"\.(n|w)$", "", mnemonic)
    if base == "push" or (base in ("stmfd", "stmdb") and operands.startswith("sp!")):
        function.pushed += 4 * len(registers(operands))
        return
    if base in ("pop", "ldmfd", "ldmia") and operands.startswith(("sp!", "{")):
        return  # a pop, returning or not
    if base.startswith("ldm") and "pc" in registers(operands):
        function.indirect.append(f"{base} {operands}")  # a jump to a loaded address
        return
    branch = BRANCH.fullmatch(base)
    if branch:
        target = BRANCH_TARGET.match(operands)
        if target:
            # Branches into the function itself are its own jumps (Thumb code uses BL for a
            # far one too), but a BL to its very start calls it again.
            into_itself = target.group(1) == function.name
            if not into_itself or (branch.group(1) == "l" and target.group(2) is None):
                function.callees.add(target.group(1))
        elif branch.group(1) == "lx":
            function.indirect.append(f"{base} {operands}")
        return
    if REGISTER_BRANCH.fullmatch(base):
        register = operands.strip()
        # A return: to lr, or to the address the instruction before popped (the Thumb return
        # that may change state). BX pc is a change of state on the spot.
        popped = previous is not None and previous[0] in ("pop", "ldmfd", "ldmia") and \
            register in registers(previous[1])
        if register not in ("lr", "pc") and not popped:
            function.indirect.append(f"{base} {operands}")
        return
    target = destination(operands)
    if target == "pc" and base not in ("cmp", "cmn", "tst", "teq", "str", "strb", "strh"):
        # MOV pc, lr and SUBS pc, lr, #4 return; anything else jumps to a computed address.
        if not RETURN_TO_LR.fullmatch(base) or "lr" not in operands:
            function.indirect.append(f"{base} {operands}")
        return
    if target == "sp" and base not in ("cmp", "cmn", "tst", "teq", "str", "strb", "strh"):
        immediate = SP_IMMEDIATE.match(operands)
        if base in ("sub", "subs") and immediate:
            function.pushed += int(immediate.group(1))
        elif base in ("add", "adds") and immediate:
            pass  # the frame given back
        else:
            function.dynamic.append(f"{base} {operands}")


def parse_disassembly(text):
    functions = {}
    current = None
    previous = None
    for line in text.splitlines():
        header = FUNCTION_HEADER.match(line)
        if header:
            current = Function(header.group(2), int(header.group(1), 16))
            functions[current.name] = current
            previous = None
            continue
        if current is None:
            continue
        instruction = INSTRUCTION.match(line)
        if not instruction:
            continue
        mnemonic, operands = instruction.group(1), instruction.group(2).split(";")[0].strip()
        if mnemonic.startswith("."):
            continue  # a literal-pool word
        scan_instruction(current, mnemonic, operands, previous)
        previous = (re.sub(r"\.(n|w)$", "", mnemonic), operands)
    # A linker veneer jumps to its target through a register or a branch the disassembler
    # may not resolve; its name says where it goes.
    for function in functions.values():
        veneer = VENEER.match(function.name)
        if veneer and veneer.group(1) in functions:
            function.callees.add(veneer.group(1))
            function.indirect = []
        for callee in function.callees:
            if INDIRECT_CALLEE.match(callee):
                function.indirect.append(f"bl {callee}")
    return functions


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("elf")
    parser.add_argument("--objdump", default="arm-none-eabi-objdump")
    parser.add_argument("--cxxfilt", default="arm-none-eabi-c++filt")
    parser.add_argument("--stack-bytes", type=int, default=128,
                        help="size of the FIQ stack that the reset handler sets up")
    args = parser.parse_args()

    functions = parse_disassembly(run(args.objdump, "-d", args.elf))
    names = list(functions)
    demangled = dict(zip(names, run(args.cxxfilt, *names).splitlines())) if names else {}

    def shown(name):
        return demangled.get(name, name)

    problems = []
    for required in (ENTRY_SYMBOL, HANDLER_SYMBOL):
        if required not in functions:
            problems.append(f"no {required} in the image")
    if problems:
        return report_failure(args.elf, problems)

    depth_of = {}

    def depth(name, chain):
        if name in chain:
            cycle = chain[chain.index(name):] + [name]
            problems.append("recursion: " + " > ".join(shown(n) for n in cycle))
            return 0, [name]
        if name in depth_of:
            return depth_of[name]
        if name not in functions:
            problems.append(f"{shown(chain[-1])} calls {name}, which is not in the image")
            return 0, [name]
        function = functions[name]
        for instruction in function.indirect:
            problems.append(f"{shown(name)} branches through a register ({instruction}): "
                            "its callees are unknown")
        for instruction in function.dynamic:
            problems.append(f"{shown(name)} sets sp from a register ({instruction}): "
                            "its frame has no fixed size")
        deepest, path = 0, []
        for callee in sorted(function.callees):
            callee_depth, callee_path = depth(callee, chain + [name])
            if callee_depth > deepest or not path:
                deepest, path = callee_depth, callee_path
        depth_of[name] = (function.pushed + deepest, [name] + path)
        return depth_of[name]

    entry_bytes = functions[ENTRY_SYMBOL].pushed
    handler_bytes, path = depth(HANDLER_SYMBOL, [])
    budget = args.stack_bytes - entry_bytes
    chain = " > ".join(f"{shown(n)} {functions[n].pushed if n in functions else '?'}"
                       for n in path)
    image = os.path.basename(args.elf)
    print(f"{image}: FIQ stack: FiqHandler and its callees use {handler_bytes} of the "
          f"{budget} bytes left after the entry's {entry_bytes} "
          f"({entry_bytes + handler_bytes} of {args.stack_bytes}); deepest: {chain}")
    if handler_bytes > budget:
        problems.append(f"the handler needs {handler_bytes} bytes, {budget} are left")
    if problems:
        return report_failure(args.elf, problems)
    return 0


def report_failure(elf, problems):
    for problem in problems:
        print(f"{os.path.basename(elf)}: FIQ stack check failed: {problem}", file=sys.stderr)
    # A failed check must fail the next build too, not leave an image that looks done.
    if os.path.exists(elf):
        os.remove(elf)
    return 1


if __name__ == "__main__":
    sys.exit(main())
