#!/usr/bin/env python3
"""Links the start-up module with an oversized program and with oversized globals: both
links must fail with the layout's own message, and a small program must link."""
import os
import subprocess
import sys
import tempfile

PROGRAM = """
namespace {
%s
}
extern "C" void FiqHandler(void) {}
extern "C" void C_Entry(void) {
  for (;;) {
    volatile const unsigned char *p = table;
    (void)*p;
    volatile unsigned char *q = globals;
    *q = 1;
  }
}
"""


def link(gxx, init, script, body, workdir):
    source = os.path.join(workdir, "program.cpp")
    with open(source, "w") as f:
        f.write(PROGRAM % body)
    cmd = [gxx, "-mcpu=arm7tdmi", "-mthumb", "-Os", "-nostdlib", "-nostartfiles",
           "-fno-zero-initialized-in-bss", "-Wl,--no-warn-rwx-segments", "-T", script,
           init, source, "-lgcc", "-o", os.path.join(workdir, "program.elf")]
    return subprocess.run(cmd, capture_output=True, text=True)


def main(gxx, init, script):
    cases = [
        ("fits", "const unsigned char table[1000] = {1}; unsigned char globals[100] = {1};",
         None),
        ("program too big", "const unsigned char table[0xF000] = {1}; unsigned char globals[4] = {1};",
         "the program reaches the Flash/EE cell pages"),
        ("globals into the stacks", "const unsigned char table[4] = {1}; unsigned char globals[0x1E90] = {1};",
         "the globals reach the stack area"),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        for name, body, message in cases:
            result = link(gxx, init, script, body, workdir)
            if message is None:
                ok = result.returncode == 0
            else:
                ok = result.returncode != 0 and message in result.stderr
            print(f"{'ok' if ok else 'FAILED'}: {name}")
            if not ok:
                print(result.stderr)
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
