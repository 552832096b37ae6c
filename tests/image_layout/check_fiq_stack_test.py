#!/usr/bin/env python3
"""Links small programs on the real start-up module the way the images are linked (Thumb,
-Os, optimised as a whole at the link) and runs the FIQ stack check on each: a handler
that fits passes with its figure; one too deep, one whose deep frame is inlined into it
from another unit at the link, a recursion, a call through a pointer and a frame of run-time
size all fail, each with its own message."""
import os
import re
import subprocess
import sys
import tempfile

COMMON = """
extern "C" void C_Entry(void) { for (;;) {} }
volatile int sink;
"""

# Each case: name, the handler's unit, a second unit (or None), the expected exit status, and
# a pattern that the check's output must hold.
CASES = [
    ("fits: a small handler, its figure printed", """
__attribute__((noinline)) void Leaf(int n) { volatile int a[4]; a[n & 3] = n; }
extern "C" void FiqHandler(void) { Leaf(sink); }
""", None, 0, r"FiqHandler and its callees use (\d+) of the 92 bytes left after the entry's 36"),
    ("too deep: a callee's frame over the budget", """
__attribute__((noinline)) void Deep(int n) { volatile int a[24]; a[n % 24] = n; sink = a[3]; }
extern "C" void FiqHandler(void) { Deep(sink); }
""", None, 1, r"the handler needs (\d+) bytes, 92 are left"),
    ("too deep once inlined from another unit at the link", """
void Fill(int n);
extern "C" void FiqHandler(void) { Fill(sink); }
""", """
extern volatile int sink;
void Fill(int n) { volatile int a[24]; a[n % 24] = n; sink = a[5]; }
""", 1, r"the handler needs (\d+) bytes, 92 are left"),
    ("recursion", """
__attribute__((noinline)) int Walk(int n) { return n <= 0 ? 0 : Walk(n - sink) + n * sink; }
extern "C" void FiqHandler(void) { sink = Walk(sink); }
""", None, 1, r"recursion: Walk\(int\) > Walk\(int\)"),
    ("a call through a pointer", """
__attribute__((noinline)) void Step() { sink = 1; }
void (*volatile action)() = Step;
extern "C" void FiqHandler(void) { action(); }
""", None, 1, r"FiqHandler branches through a register .*: its callees are unknown"),
    ("a frame of run-time size", """
__attribute__((noinline)) void Buffer(int n) {
  volatile char *p = static_cast<volatile char *>(__builtin_alloca(n));
  p[0] = 1;
}
extern "C" void FiqHandler(void) { Buffer(sink); }
""", None, 1, r"Buffer\(int\) sets sp from a register .*: its frame has no fixed size"),
]


def build(gxx, init, script, units, workdir):
    sources = []
    for i, text in enumerate(units):
        path = os.path.join(workdir, f"unit{i}.cpp")
        with open(path, "w") as f:
            f.write(text)
        sources.append(path)
    elf = os.path.join(workdir, "program.elf")
    flags = ["-mcpu=arm7tdmi", "-mthumb", "-Os", "-flto", "-ffreestanding",
             "-fno-zero-initialized-in-bss", "-fno-exceptions", "-fno-rtti"]
    objects = []
    for source in sources:
        obj = source + ".o"
        subprocess.run([gxx, *flags, "-c", source, "-o", obj], check=True)
        objects.append(obj)
    subprocess.run([gxx, *flags, "-nostdlib", "-nostartfiles", "-Wl,--no-warn-rwx-segments",
                    "-Wl,--gc-sections", "-T", script, init, *objects, "-lgcc", "-o", elf],
                   check=True)
    return elf


def main(gxx, init, script, check, objdump):
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        for name, handler, other, status, pattern in CASES:
            units = [COMMON + handler] + ([other] if other else [])
            elf = build(gxx, init, script, units, workdir)
            result = subprocess.run(
                [sys.executable, check, elf, "--objdump", objdump,
                 "--cxxfilt", objdump.replace("objdump", "c++filt"), "--stack-bytes", "128"],
                capture_output=True, text=True)
            output = result.stdout + result.stderr
            ok = result.returncode == status and re.search(pattern, output) is not None
            # A failed check removes the image, so that the next build cannot take it for done.
            ok = ok and os.path.exists(elf) == (status == 0)
            print(f"{'ok' if ok else 'FAILED'}: {name}")
            if not ok:
                print(f"  exit {result.returncode}, expected {status} and /{pattern}/:\n{output}")
                subprocess.run([objdump, "-d", elf] if os.path.exists(elf) else ["true"])
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:6]))
