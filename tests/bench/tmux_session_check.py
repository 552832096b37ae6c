#!/usr/bin/env python3
"""The front panel in a real terminal (tmux): boot at fast-forward, Mode to square, Set and
a digit change, quit; then the terminal must be as it was before.

usage: tmux_session_check.py BENCH [OPTIONS...]      exits 77 (skipped) without tmux
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
# Generous: the CI machine may be slow and busy; nothing here waits when things go well.
TIMEOUT = 120


class Pane:
    def __init__(self, socket):
        self.socket = socket

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, check=True).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "bench")

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "bench", *keys)

    def wait_for(self, *texts):
        deadline = time.monotonic() + TIMEOUT
        while True:
            screen = self.screen()
            if all(t in screen for t in texts):
                return screen
            if time.monotonic() > deadline:
                sys.exit(f"gave up waiting for {texts!r}; the pane shows:\n{screen}")
            time.sleep(0.1)

    def flag(self, name):
        return self.tmux("display-message", "-p", "-t", "bench", "#{%s}" % name).strip()


def main():
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        return SKIPPED
    bench, options = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as state_home:
        command = " ".join(shlex.quote(a) for a in [bench, *options])
        script = (f"export XDG_STATE_HOME={shlex.quote(state_home)}; before=$(stty -g); "
                  f"{command}; status=$?; after=$(stty -g); "
                  '[ "$before" = "$after" ] && echo TTY-RESTORED; '
                  'echo "BENCH-EXITED $status"; exec sleep 600')
        pane = Pane(f"corvane-bench-test-{os.getpid()}")
        pane.tmux("-f", "/dev/null", "new-session", "-d", "-s", "bench", "-x", "200", "-y", "72",
                  "sh", "-c", script)
        try:
            pane.wait_for("CORVANE  DDS function generator")
            pane.keys("f")  # fast-forward through the boot's waits
            pane.wait_for("digits     0001000", "1 |     sine       |", "10x")
            assert pane.flag("alternate_on") == "1", "the panel runs on the alternate screen"

            pane.keys("m")
            pane.wait_for("1 |    square      |", "waveform   square",
                          "path       square (comparator)", "held       -")

            # Set opens the edit, Up steps the units digit, Set again puts it on the output.
            # Typed in one go, as a user might: each key is held until the firmware saw it.
            pane.keys("Enter")
            pane.keys("Up")
            pane.keys("Enter")
            pane.wait_for("digits     0001001", "held       -", "counter    1.00")

            pane.keys("q")
            screen = pane.wait_for("BENCH-EXITED")
            assert "BENCH-EXITED 0" in screen, screen
            assert "TTY-RESTORED" in screen, "echo and canonical mode restored:\n" + screen
            assert "CORVANE" not in screen, "the alternate screen was left:\n" + screen
            assert pane.flag("alternate_on") == "0", "the alternate screen was left"
            assert pane.flag("cursor_flag") == "1", "the cursor shows again"
        finally:
            subprocess.run(["tmux", "-L", pane.socket, "kill-server"], stderr=subprocess.DEVNULL)
    return 0


if __name__ == "__main__":
    sys.exit(main())
