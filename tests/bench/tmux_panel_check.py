#!/usr/bin/env python3
"""The front panel in a real terminal (tmux), one check per run:

  sizes     80 x 24, 100 x 30 and 200 x 70, each with and without 24-bit colour: the screen
            text whole, the colours in the form the terminal announced; and no colour at all
  resize    200 x 70 -> 80 x 24 -> 60 x 20 (too small: a message) -> 200 x 70, one process
  taps      bursts of Up taps in the frequency edit: every tap one step
  probe     the voltage calibration with the probe keys: the cells stored from 0 V and 11.5 V
  record    a session recorded with --record, replayed by the scenario runner to the same
            final screen

usage: tmux_panel_check.py BENCH CHECK      exits 77 (skipped) without tmux
"""
import itertools
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
# Generous: the CI machine may be slow and busy; nothing here waits when things go well.
TIMEOUT = 120
SCREEN_ROW = re.compile(r"([1-8]) \|(.{16})\|")
PANES = itertools.count()


class Pane:
    def __init__(self, bench, state_home, columns, rows, env="", options=()):
        self.socket = f"corvane-panel-{os.getpid()}-{next(PANES)}"
        command = " ".join(shlex.quote(a) for a in [bench, "--engine", "host", *options])
        script = (f"export XDG_STATE_HOME={shlex.quote(state_home)} {env}; {command}; "
                  'echo "BENCH-EXITED $?"; exec sleep 600')
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "bench", "-x", str(columns),
                  "-y", str(rows), "sh", "-c", script)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, check=True).stdout

    def screen(self, escapes=False):
        return self.tmux("capture-pane", "-p", *(["-e"] if escapes else []), "-t", "bench")

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "bench", *keys)

    def resize(self, columns, rows):
        self.tmux("resize-window", "-t", "bench", "-x", str(columns), "-y", str(rows))

    def wait_for(self, *texts, check=None):
        deadline = time.monotonic() + TIMEOUT
        while True:
            screen = self.screen()
            if all(t in screen for t in texts) and (check is None or check(screen)):
                return screen
            if time.monotonic() > deadline:
                sys.exit(f"gave up waiting for {texts!r}; the pane shows:\n{screen}")
            time.sleep(0.05)

    def quit(self):
        self.keys("q")
        screen = self.wait_for("BENCH-EXITED")
        if "BENCH-EXITED 0" not in screen:
            sys.exit("the bench did not end cleanly:\n" + screen)

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], stderr=subprocess.DEVNULL)


def screen_text_whole(screen):
    """All eight rows of the screen text, each with its 16 cells between the bars."""
    return sorted({m.group(1) for m in SCREEN_ROW.finditer(screen)}) == list("12345678")


def boot(pane):
    pane.wait_for("SCREEN TEXT")
    pane.keys("f")  # fast-forward through the boot's waits
    pane.wait_for("digits     0001000", "|  Measurements  |")


def check_sizes(bench, state_home):
    for columns, rows in ((80, 24), (100, 30), (200, 70)):
        for colour in ("truecolor", None):
            env = ("COLORTERM=truecolor TERM=xterm-256color" if colour else
                   "TERM=xterm-256color; unset COLORTERM")
            pane = Pane(bench, state_home, columns, rows, env, ["--fresh"])
            try:
                where = f"{columns} x {rows}, {colour or '256 colours'}"
                pane.wait_for("KEYS", check=screen_text_whole)
                escapes = pane.screen(escapes=True)
                if colour and ";2;" not in escapes:
                    sys.exit(f"{where}: no 24-bit colour")
                if not colour and (";2;" in escapes or "38;5;" not in escapes):
                    sys.exit(f"{where}: not the 256-colour palette")
                pane.quit()
            finally:
                pane.close()
    # No colour at all: the display as its text rows in a frame, no colour sequences.
    pane = Pane(bench, state_home, 80, 24, "NO_COLOR=1; unset COLORTERM", ["--fresh"])
    try:
        framed = lambda s: len(re.findall(r"^\|.{16}\|", s, re.M)) == 8
        screen = pane.wait_for("KEYS", "+----------------+", check=framed)
        if re.search(r"\x1b\[[0-9;]*[34]8;", pane.screen(escapes=True)):
            sys.exit("colour sent to a terminal without colour:\n" + screen)
        pane.quit()
    finally:
        pane.close()
    # A terminal without capabilities: the plain lines that a pipe gets, in ASCII.
    pane = Pane(bench, state_home, 80, 24, "TERM=dumb; unset COLORTERM", ["--fresh"])
    try:
        screen = pane.wait_for("BENCH-EXITED 0", "row 4: |  Measurements  |", "digits: ")
        if "KEYS" in screen or not screen.isascii():
            sys.exit("a dumb terminal got the panel:\n" + screen)
    finally:
        pane.close()


def panel_column(screen):
    """The column the live panel starts in: where its heading stands."""
    for line in screen.splitlines():
        at = line.find("KEYS")
        if at >= 0:
            return at
    return -1


def check_resize(bench, state_home):
    pane = Pane(bench, state_home, 200, 70, "COLORTERM=truecolor", ["--fresh"])
    try:
        # The display at full size: 132 columns and its bezel before the panel.
        pane.wait_for("KEYS", check=lambda s: panel_column(s) == 135 and screen_text_whole(s))
        pane.resize(80, 24)
        pane.wait_for("KEYS", check=lambda s: panel_column(s) == 47 and screen_text_whole(s))
        pane.resize(60, 20)
        pane.wait_for("The terminal is 60 x 20.", "needs at least 80 x 24")
        pane.resize(200, 70)
        pane.wait_for("KEYS", check=lambda s: panel_column(s) == 135 and screen_text_whole(s))
        pane.quit()
    finally:
        pane.close()


def check_taps(bench, state_home):
    pane = Pane(bench, state_home, 200, 70, "", ["--fresh"])
    try:
        boot(pane)
        # Five taps in one go, faster than the edit's 150 ms per step: five steps.
        pane.keys("Enter")
        pane.keys("Up", "Up", "Up", "Up", "Up")
        pane.keys("Enter")
        pane.wait_for("digits     0001005", "held       -")
        # Three taps 40 ms apart, as quick fingers make them: three steps, no hold. The server
        # itself spaces them, so that a busy machine does not stretch the gaps.
        pane.keys("Enter")
        burst = []
        for _ in range(3):
            burst += ["send-keys", "-t", "bench", "Up", ";", "run-shell", "sleep 0.04", ";"]
        pane.tmux(*burst[:-1])
        pane.keys("Enter")
        pane.wait_for("digits     0001008", "held       -")
        pane.quit()
    finally:
        pane.close()


def cell(settings, address):
    return struct.unpack_from("<H", settings, address - 0x8F000)[0]


def check_probe(bench, state_home):
    pane = Pane(bench, state_home, 200, 70)
    try:
        boot(pane)
        pane.keys("c")
        pane.wait_for("|>LcdContrast    |")
        pane.keys("Down")
        pane.wait_for("|>Measurements   |")
        pane.keys("Enter")
        pane.wait_for("|    set low     |")
        pane.keys("p")  # off -> 0 V
        pane.wait_for("probe      +0.00 V on input")
        pane.keys("Enter")
        pane.wait_for("|    set high    |")
        # A reference of 11.5 V, typed in (a 12 V source under load): the cells then differ
        # from the factory's and still lie within what the front end can give.
        pane.keys("v")
        pane.wait_for("probe volts: _")
        pane.keys("1", "1", ".", "5", "Enter")
        pane.wait_for("probe      +11.50 V on input")
        pane.keys("Enter")
        pane.wait_for("|    complete    |")
        pane.keys("c")
        pane.wait_for("|  Measurements  |", "digits     0001000")
        pane.quit()
    finally:
        pane.close()
    with open(os.path.join(state_home, "corvane", "flash-velisca.bin"), "rb") as f:
        settings = f.read()
    ground, high, step = (cell(settings, a) for a in (0x8F600, 0x8F602, 0x8F604))
    # The factory cells are the codes at 0 V and 12 V, 2231 and 304: 11.5 V lies 11.5/12 of
    # the way.
    if ground != 2231:
        sys.exit(f"GROUND {ground}: not the code at 0 V")
    if abs(high - (2231 - 11.5 * (2231 - 304) / 12)) > 3:
        sys.exit(f"TWELVEVOLT {high}: not the code at 11.5 V")
    if step != (0x4B00000 // (ground - high)) & 0xFFFF:
        sys.exit(f"STEP {step}: not the scale of the two readings")


def check_record(bench, state_home):
    recording = os.path.join(state_home, "session.scn")
    pane = Pane(bench, state_home, 200, 70, "", ["--record", recording])
    try:
        boot(pane)
        pane.keys("m")
        pane.wait_for("|    square      |")
        pane.keys("Enter", "Up", "Up", "Enter")
        pane.wait_for("digits     0001002", "held       -")
        pane.keys("p", "]", "]")
        pane.wait_for("probe      +0.00 V", "+20 ppm")
        pane.quit()
    finally:
        pane.close()
    with open(recording) as f:
        text = f.read()
    for expected in ("hold mode", "hold set", "hold up", "probe 0V", "mclk ",
                     'expect row 1 "    square      "', 'expect digits "0001002"'):
        if expected not in text:
            sys.exit(f"the recording lacks {expected!r}:\n{text}")
    runner = os.path.join(os.path.dirname(bench), os.pardir, "runner", "corvane-scenario")
    replay = subprocess.run([runner, "--engine", "host", recording], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    if replay.returncode != 0 or "ok   " not in replay.stdout:
        sys.exit(f"the replay did not end on the recorded screen:\n{replay.stdout}\n{text}")


def check_console(bench, state_home):
    # Scenario lines typed at the running bench with ':', each answered at once: an action,
    # a wait until the firmware waits for a button, an expectation held and one failed.
    pane = Pane(bench, state_home, 200, 70)
    try:
        boot(pane)

        def line(text, *answer):
            pane.keys(":")
            pane.wait_for(": _")
            pane.keys("-l", text)
            pane.keys("Enter")
            return pane.wait_for("= " + text, *answer)

        line('expect digits "0001000"', "= held (at ")
        line("press mode", "= done (at ")
        line("wait ready", "= ready after ")
        line('expect row 1 ~ "square"', "= held (at ")
        screen = line('expect row 1 ~ "sine"', '=   expected row 1 containing "sine"',
                      '=      found row 1 "    square      " (at ')
        if "|    square      |" not in screen:
            sys.exit("the console's Mode did not reach the firmware:\n" + screen)
        line("power-cycle", "= not run: power-cycle ends the power-up")
        line("wiat 1s", "= not run: unknown command")
        # q is text while a line is typed, Esc drops the line, and the panel goes on.
        pane.keys(":", "q")
        pane.wait_for(": q_")
        pane.keys("Escape")
        deadline = time.monotonic() + TIMEOUT
        while "Enter runs it" in pane.screen():
            if time.monotonic() > deadline:
                sys.exit("Esc did not drop the console line:\n" + pane.screen())
            time.sleep(0.05)
        pane.quit()
    finally:
        pane.close()


CHECKS = {"sizes": check_sizes, "resize": check_resize, "taps": check_taps,
          "probe": check_probe, "record": check_record, "console": check_console}


def main():
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        return SKIPPED
    bench, check = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as state_home:
        CHECKS[check](bench, state_home)
    return 0


if __name__ == "__main__":
    sys.exit(main())
