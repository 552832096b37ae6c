#!/usr/bin/env python3
"""The corvane script's quiet build: a line on stderr of what is built and how far (none
for an up-to-date tree), and on a failure the compiler's own error lines and where the
whole log is. The script's functions run on a stand-in build that prints what ninja does.

usage: build_progress_check.py CORVANE_SCRIPT
"""
import os
import re
import subprocess
import sys

NINJA_OK = r"""
echo '[0/2] Re-checking globbed directories...'
echo '[1/3] Building CXX object bench/CMakeFiles/corvane_bench.dir/front_panel_view.cpp.o'
echo '[2/3] Linking CXX static library bench/libcorvane_bench.a'
echo '[3/3] Linking CXX executable bench/corvane-bench'
"""
NINJA_UP_TO_DATE = r"""
echo '[0/2] Re-checking globbed directories...'
echo 'ninja: no work to do.'
"""
NINJA_FAILS = r"""
echo '[1/2] Building CXX object bench/CMakeFiles/corvane_bench.dir/pixel_font.cpp.o'
echo 'FAILED: bench/CMakeFiles/corvane_bench.dir/pixel_font.cpp.o'
echo 'ccache /usr/bin/c++ -c bench/pixel_font.cpp'
echo 'bench/pixel_font.cpp:114:12: error: expected primary-expression at end of input' >&2
echo 'ninja: build stopped: subcommand failed.'
return 1
"""


def run(script, body):
    functions = subprocess.run(
        ["sed", "-n", "/^quiet() {/,/^}/p;/^build_progress() {/,/^}/p", script],
        stdout=subprocess.PIPE, text=True, check=True).stdout
    if "build_progress" not in functions or "quiet" not in functions:
        sys.exit("the script has no quiet and build_progress functions")
    # As the script runs them.
    program = f"set -euo pipefail\n{functions}\nbuild_bench() {{ {body} }}\nquiet build_bench\necho DONE\n"
    return subprocess.run(["bash", "-c", program], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


def main():
    script = sys.argv[1]
    ok = run(script, NINJA_OK)
    lines = ok.stderr.splitlines()
    if ok.returncode != 0 or "DONE" not in ok.stdout or ok.stdout.strip() != "DONE":
        sys.exit(f"a good build prints nothing on stdout and goes on:\n{ok.stdout}{ok.stderr}")
    if not any(re.search(r"building the bench: 1 of 3  bench/front_panel_view\.cpp", l)
               for l in lines):
        sys.exit(f"the progress names the step and counts:\n{ok.stderr}")
    if "Re-checking" in ok.stderr:
        sys.exit(f"the glob check is no step to report:\n{ok.stderr}")

    quiet = run(script, NINJA_UP_TO_DATE)
    if quiet.returncode != 0 or quiet.stderr:
        sys.exit(f"an up-to-date tree says nothing:\n{quiet.stderr}")

    failed = run(script, NINJA_FAILS)
    if failed.returncode == 0 or "DONE" in failed.stdout:
        sys.exit("a failed build ends the command")
    for expected in ("building the bench failed", "error: expected primary-expression",
                     "FAILED: bench/CMakeFiles", "the whole log is in"):
        if expected not in failed.stderr:
            sys.exit(f"the failure shows {expected!r}:\n{failed.stderr}")
    log = re.search(r"the whole log is in (\S+)", failed.stderr).group(1)
    with open(log) as f:
        whole = f.read()
    os.remove(log)
    if "subcommand failed" not in whole:
        sys.exit("the log holds the whole output")
    return 0


if __name__ == "__main__":
    sys.exit(main())
