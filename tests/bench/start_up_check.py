#!/usr/bin/env python3
"""The corvane script's start: the packages are asked of dpkg once and remembered until dpkg's
record changes, and `scenario` (as `run`, `web`, `report`, `soak`) builds only when a file of
the source tree is newer than the last good build. The script runs in a copy of a small tree
with stand-ins for dpkg-query, apt-get, cmake and the scenario runner, each of which logs its
calls.

usage: start_up_check.py CORVANE_SCRIPT
"""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

STAND_INS = {
    # Every package is installed but the ones listed in ../missing.
    "dpkg-query": """#!/bin/sh
echo "dpkg-query $*" >>"$CALLS"
for p in $(cat "$TREE/missing" 2>/dev/null); do [ "$3" = "$p" ] && exit 1; done
printf 'install ok installed'
""",
    "apt-get": """#!/bin/sh
echo "apt-get $*" >>"$CALLS"
: >"$TREE/missing"
""",
    # A build that fails while ../fail exists.
    "cmake": """#!/bin/sh
echo "cmake $*" >>"$CALLS"
[ -f "$TREE/fail" ] && { echo 'FAILED: x.o'; exit 1; }
exit 0
""",
}
RUNNER = """#!/bin/sh
echo "runner $*" >>"$CALLS"
"""


def write_executable(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class Tree:
    def __init__(self, script, base):
        self.root = os.path.join(base, "tree")
        self.calls = os.path.join(base, "calls")
        self.record = os.path.join(base, "dpkg-status")
        bin_dir = os.path.join(base, "bin")
        os.makedirs(bin_dir)
        for name, text in STAND_INS.items():
            write_executable(os.path.join(bin_dir, name), text)
        os.makedirs(os.path.join(self.root, "app"))
        # The list of display builds, which names the images the bench needs.
        os.makedirs(os.path.join(self.root, "display"))
        shutil.copyfile(os.path.join(os.path.dirname(os.path.abspath(script)), "display",
                                     "display_builds.h"),
                        os.path.join(self.root, "display", "display_builds.h"))
        os.makedirs(os.path.join(self.root, "build", "arm"))
        os.makedirs(os.path.join(self.root, "build", "bench", "runner"))
        with open(script) as f:
            text = f.read()
        if "dpkg_record=/var/lib/dpkg/status" not in text:
            sys.exit("the script names no dpkg_record to stand in for")
        text = text.replace("dpkg_record=/var/lib/dpkg/status", f"dpkg_record={self.record}")
        write_executable(os.path.join(self.root, "corvane"), text)
        self.touch("app/main.cpp")
        for image in self.images():
            self.touch(f"build/arm/{image}.bin")
        self.touch("build/arm/build.ninja")
        self.touch("build/bench/build.ninja")
        write_executable(os.path.join(self.root, "build/bench/runner/corvane-scenario"), RUNNER)
        self.touch(self.record, time.time() - 200)
        self.env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", CALLS=self.calls,
                        TREE=base, CORVANE_JOBS="1")
        self.env.pop("TMPDIR", None)

    def images(self):
        """The ARM images of the display builds the tree's list names."""
        with open(os.path.join(self.root, "display", "display_builds.h")) as f:
            return re.findall(r'^ *X\(.*"([^"]+)"\)', f.read(), re.M)

    def touch(self, path, when=None):
        path = os.path.join(self.root, path)
        with open(path, "a"):
            pass
        if when is not None:
            os.utime(path, (when, when))

    def edit(self, path):
        """Changes `path` after the last run: the marks that run left are made older, so
        that no coarse file clock can give both the same time."""
        now = time.time()
        for mark in ("build/packages-installed", "build/bench/corvane-built"):
            if os.path.exists(os.path.join(self.root, mark)):
                self.touch(mark, now - 100)
        self.touch(path, now - 50)

    def scenario(self):
        """Runs `corvane scenario x.scn`: its exit code and the stand-ins' calls."""
        if os.path.exists(self.calls):
            os.remove(self.calls)
        done = subprocess.run([os.path.join(self.root, "corvane"), "scenario", "x.scn"],
                              env=self.env, cwd=self.root, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
        calls = []
        if os.path.exists(self.calls):
            with open(self.calls) as f:
                calls = f.read().splitlines()
        self.stderr = done.stderr
        return done.returncode, calls

    def logs_named(self):
        return [line.split("the whole log is in ", 1)[1].strip()
                for line in self.stderr.splitlines() if "the whole log is in " in line]


def count(calls, program):
    return sum(1 for c in calls if c.startswith(program + " "))


def expect(condition, what, calls):
    if not condition:
        sys.exit(f"{what}; the calls were:\n" + "\n".join(calls))


def main():
    script = os.path.abspath(sys.argv[1])
    base = tempfile.mkdtemp(prefix="corvane-start-up-")
    try:
        tree = Tree(script, base)

        code, calls = tree.scenario()
        expect(code == 0 and calls[-1:] == ["runner x.scn"], "the first run ends in the runner",
               calls)
        expect(count(calls, "dpkg-query") > 10, "the first run asks dpkg for every package",
               calls)
        expect(count(calls, "cmake") == 2, "the first run builds the ARM images and the bench",
               calls)

        code, calls = tree.scenario()
        expect(code == 0 and calls == ["runner x.scn"],
               "with nothing changed the runner starts at once", calls)

        tree.edit("app/main.cpp")
        code, calls = tree.scenario()
        expect(count(calls, "cmake") == 2 and count(calls, "dpkg-query") == 0,
               "an edited source builds again, without asking dpkg", calls)
        code, calls = tree.scenario()
        expect(calls == ["runner x.scn"], "and only once", calls)

        tree.edit("app/new_module.cpp")
        code, calls = tree.scenario()
        expect(count(calls, "cmake") == 2, "a new source builds again", calls)

        # dpkg changed something (here: a package went): everything is asked again, and the
        # missing package installed.
        with open(os.path.join(base, "missing"), "w") as f:
            f.write("libpng-dev\n")
        tree.edit(tree.record)
        code, calls = tree.scenario()
        expect(count(calls, "dpkg-query") > 10, "a change in dpkg's record asks dpkg again",
               calls)
        expect(any(c.startswith("apt-get install") and "libpng-dev" in c for c in calls),
               "the missing package is installed", calls)
        expect(count(calls, "cmake") == 2, "new packages build again", calls)
        code, calls = tree.scenario()
        expect(calls == ["runner x.scn"], "after the install nothing is asked again", calls)

        # A failed build leaves no mark: the next run builds again.
        open(os.path.join(base, "fail"), "w").close()
        tree.edit("app/main.cpp")
        code, calls = tree.scenario()
        expect(code != 0 and "runner x.scn" not in calls, "a failed build stops the command",
               calls)
        for log in tree.logs_named():
            os.remove(log)
        os.remove(os.path.join(base, "fail"))
        code, calls = tree.scenario()
        expect(code == 0 and count(calls, "cmake") == 2, "after a failure the build runs again",
               calls)
        leftovers = [n for n in os.listdir(os.path.join(tree.root, "build"))
                     if n.startswith("corvane-built")]
        expect(not leftovers, f"no marks are left behind: {leftovers}", calls)

        # Without the images the bench cannot run, whatever the mark says.
        os.remove(os.path.join(tree.root, "build/arm/corvane.bin"))
        code, calls = tree.scenario()
        expect(count(calls, "cmake") == 2, "a missing image builds again", calls)
    finally:
        shutil.rmtree(base)
    return 0


if __name__ == "__main__":
    sys.exit(main())
