#!/usr/bin/env python3
"""Checks that the FIQ handler and everything it calls fit in the FIQ stack.

The FIQ stack is small and nothing guards it: an overflow silently overwrites the IRQ/User
stack top, that is the main program's deepest frames. The worst case is the entry
sequence's own push plus the deepest chain of frames below FiqHandler. Frame sizes come
from the compiler's -fstack-usage files of the image's objects; functions without one
(libgcc helpers, linker veneers) are measured from their push and sub-sp instructions.
The call graph comes from the linked image's disassembly, so inlining, clones and the
libgcc helpers that the compiler calls for 64-bit multiplies and divisions all show up.

Prints the figure; exits non-zero (and removes the image, so that the next build links and
checks it again) when the tree does not fit, recurses, calls through a pointer or uses a
dynamically sized frame.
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
BRANCH_TARGET = re.compile(r"^(?:[0-9a-f]+)\s+<([^>+]+)(?:\+0x[0-9a-f]+)?>")
REGISTER_LIST = re.compile(r"\{([^}]*)\}")
SP_ADJUST = re.compile(r"^sp,\s*(?:sp,\s*)?#(\d+)")
VENEER = re.compile(r"^__(.+)_from_(?:arm|thumb)$")
# Calls through a register: libgcc's Thumb-1 trampolines, or a BLX to a register.
INDIRECT_CALLEE = re.compile(r"^_+(?:interwork_)?(?:r\d+_)?call_via_")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def count_registers(operands):
    match = REGISTER_LIST.search(operands)
    if not match:
        return 0
    count = 0
    for item in match.group(1).split(","):
        item = item.strip()
        bounds = re.fullmatch(r"r(\d+)-r(\d+)", item)
        count += int(bounds.group(2)) - int(bounds.group(1)) + 1 if bounds else 1
    return count


class Function:
    def __init__(self, name, address):
        self.name = name
        self.address = address
        self.pushed = 0  # bytes of push / stmfd sp! / sub sp
        self.callees = set()
        self.indirect = False


def parse_disassembly(text):
    functions = {}
    current = None
    for line in text.splitlines():
        header = FUNCTION_HEADER.match(line)
        if header:
            current = Function(header.group(2), int(header.group(1), 16))
            functions[current.name] = current
            continue
        if current is None:
            continue
        instruction = INSTRUCTION.match(line)
        if not instruction:
            continue
        mnemonic, operands = instruction.group(1), instruction.group(2)
        base = re.sub(r"\.(n|w)$", "", mnemonic)
        if base in ("push", "stmfd", "stmdb") and (base == "push" or operands.startswith("sp!")):
            current.pushed += 4 * count_registers(operands)
        elif base == "sub" and SP_ADJUST.match(operands):
            current.pushed += int(SP_ADJUST.match(operands).group(1))
        elif BRANCH.fullmatch(base):
            target = BRANCH_TARGET.match(operands)
            if target:
                if target.group(1) != current.name:
                    current.callees.add(target.group(1))
            elif BRANCH.fullmatch(base).group(1) == "lx":
                current.indirect = True
    # A linker veneer jumps to its target through a register or a branch the disassembler
    # may not resolve; its name says where it goes.
    for function in functions.values():
        veneer = VENEER.match(function.name)
        if veneer and veneer.group(1) in functions:
            function.callees.add(veneer.group(1))
        if any(INDIRECT_CALLEE.match(callee) for callee in function.callees):
            function.indirect = True
    return functions


def parse_map(text, base_dir):
    """Start address of each input .text section -> the object it came from."""
    objects = {}
    for match in re.finditer(r"^ \.text(?:\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)$",
                             text, re.M):
        objects[int(match.group(1), 16)] = os.path.join(base_dir, match.group(3))
    return objects


def short_name(demangled):
    """The unqualified function name, as both c++filt and -fstack-usage spell it."""
    name = demangled.replace("(anonymous namespace)", "{anonymous}").split("(")[0]
    return name.split()[-1].split("::")[-1] if name.split() else name


def read_stack_usage(path):
    """Unqualified name -> (largest frame, qualifiers) from one .su file."""
    usage = {}
    if not os.path.exists(path):
        return usage
    with open(path) as su:
        for line in su:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 3:
                continue
            name = short_name(fields[0].split(":", 3)[-1])
            size = int(fields[1])
            previous = usage.get(name, (0, ""))
            if size >= previous[0]:
                usage[name] = (size, fields[2])
    return usage


def su_path(object_path):
    return re.sub(r"\.(obj|o)$", "", object_path) + ".su"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("elf")
    parser.add_argument("--map", required=True)
    parser.add_argument("--objdump", default="arm-none-eabi-objdump")
    parser.add_argument("--cxxfilt", default="arm-none-eabi-c++filt")
    parser.add_argument("--stack-bytes", type=int, default=128,
                        help="size of the FIQ stack that the reset handler sets up")
    args = parser.parse_args()

    functions = parse_disassembly(run(args.objdump, "-d", args.elf))
    with open(args.map) as map_file:
        objects = parse_map(map_file.read(), os.path.dirname(os.path.abspath(args.map)))
    names = list(functions)
    demangled = dict(zip(names, run(args.cxxfilt, *names).splitlines())) if names else {}

    problems = []
    for required in (ENTRY_SYMBOL, HANDLER_SYMBOL):
        if required not in functions:
            problems.append(f"no {required} in the image")
    if problems:
        return report_failure(args.elf, problems)

    su_cache = {}
    sources = {}

    def frame(name):
        function = functions[name]
        obj = objects.get(function.address)
        if obj is not None:
            path = su_path(obj)
            if path not in su_cache:
                su_cache[path] = read_stack_usage(path)
            entry = su_cache[path].get(short_name(demangled.get(name, name)))
            if entry is not None:
                size, qualifiers = entry
                if "dynamic" in qualifiers and "bounded" not in qualifiers:
                    problems.append(f"{name} has a frame of unbounded size")
                sources[name] = "su"
                return max(size, function.pushed)
        sources[name] = "disassembly"
        return function.pushed

    depth_of = {}

    def depth(name, chain):
        if name in chain:
            problems.append("recursion: " + " > ".join(chain[chain.index(name):] + [name]))
            return 0, [name]
        if name in depth_of:
            return depth_of[name]
        if name not in functions:
            problems.append(f"{chain[-1]} calls {name}, which is not in the image")
            return 0, [name]
        function = functions[name]
        if function.indirect:
            problems.append(f"{name} calls through a pointer: its callees are unknown")
        own = frame(name)
        deepest, path = 0, []
        for callee in sorted(function.callees):
            callee_depth, callee_path = depth(callee, chain + [name])
            if callee_depth > deepest or not path:
                deepest, path = callee_depth, callee_path
        depth_of[name] = (own + deepest, [name] + path)
        return depth_of[name]

    entry_bytes = functions[ENTRY_SYMBOL].pushed
    handler_bytes, path = depth(HANDLER_SYMBOL, [])
    budget = args.stack_bytes - entry_bytes
    chain = " > ".join(f"{demangled.get(n, n)} {frame(n)}" for n in path)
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
