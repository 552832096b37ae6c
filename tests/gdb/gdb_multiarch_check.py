#!/usr/bin/env python3
"""Real gdb-multiarch sessions against the scenario runner's GDB server on the emulated image.

Each case starts the emulated scenario worker with --gdb 0 --gdb-wait (the core held at reset
until GDB attaches), runs gdb-multiarch in batch mode with the image's .elf, and checks GDB's
output and the scenario's result: the scenario's timed expectations must hold after the
session, however long GDB held the core.

Ctrl-C: GDB's own interrupt, sent the moment GDB asks the target to continue (a relay between
GDB and the server sees the request), so nothing here waits on the wall clock.

usage: gdb_multiarch_check.py WORKER DISPLAY ELF GDB SCENARIO_DIR WORK_DIR
"""
import os
import re
import signal
import socket
import subprocess
import sys
import threading

TIMEOUT = 120  # seconds: a hang fails the test instead of stopping the suite


class Relay:
    """Forwards one GDB connection to the server and interrupts GDB on its first continue."""

    def __init__(self, server_port):
        self.server_port = server_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.gdb = None
        self.gdb_started = threading.Event()
        self.interrupted = threading.Event()
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        client, _ = self.listener.accept()
        server = socket.create_connection(("127.0.0.1", self.server_port))

        def pump(source, sink, watch):
            seen = b""
            while True:
                try:
                    data = source.recv(4096)
                    if not data:
                        sink.close()
                        return
                    sink.sendall(data)
                except OSError:  # the other side is gone: so is this one
                    return
                if watch and not self.interrupted.is_set():
                    seen = (seen + data)[-64:]
                    if b"$vCont;c" in seen or b"$c#" in seen:
                        self.interrupted.set()
                        self.gdb_started.wait()
                        self.gdb.send_signal(signal.SIGINT)

        threading.Thread(target=pump, args=(server, client, False), daemon=True).start()
        pump(client, server, True)


def run_case(name, work, worker, display, elf, gdb, scenario, commands, expected,
             interrupt=False):
    proc = subprocess.Popen([worker, "--display", display, "--gdb", "0", "--gdb-wait", scenario],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = proc.stderr.readline()
    found = re.search(r"127\.0\.0\.1:(\d+)", line)
    if not found:
        proc.kill()
        return ["%s: the worker did not say its port: %r" % (name, line)]
    port = int(found.group(1))
    relay = Relay(port) if interrupt else None
    script = os.path.join(work, name + ".gdb")
    with open(script, "w") as f:
        f.write("set pagination off\nset confirm off\nfile %s\ntarget remote :%d\n"
                % (elf, relay.port if relay else port))
        f.write("\n".join(commands) + "\n")
    args = [gdb, "-batch", "-nx", "-x", script]
    session = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if relay:
        relay.gdb = session
        relay.gdb_started.set()
    try:
        output, _ = session.communicate(timeout=TIMEOUT)
        result, errors = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        session.kill()
        proc.kill()
        return ["%s: timed out" % name]
    failures = []
    for pattern in expected:
        if not re.search(pattern, output, re.MULTILINE):
            failures.append("%s: GDB's output lacks /%s/" % (name, pattern))
    if proc.returncode != 0 or not result.startswith("ok "):
        failures.append("%s: the scenario failed: %s%s" % (name, result, errors))
    if failures:
        failures.append("--- GDB's output of %s ---\n%s" % (name, output))
    return failures


def main():
    worker, display, elf, gdb, scenarios, work = sys.argv[1:7]
    os.makedirs(work, exist_ok=True)
    boot = os.path.join(scenarios, "boot.scn")
    cursor = os.path.join(scenarios, "cursor.scn")
    sweep = os.path.join(scenarios, "sweep.scn")
    press = os.path.join(scenarios, "monitor_press.scn")
    cases = [
        # A function reached at power-up, the stack, a global, a Flash/EE cell, source steps.
        ("power-up", boot, [
            "info registers pc cpsr",
            "break corvane::Initialization",
            "continue",
            "bt",
            "print corvane::globals.mode",
            "x/2hx 0x8F200",
            "p/x $cpsr & 0x3f",
            "next",
            "next",
            "info line *$pc",
            "continue",
        ], [
            r"^pc\s+0x0\s",                             # held at the reset vector
            r"^cpsr\s+0xd3\s",                          # Supervisor, IRQ and FIQ masked
            # With or without the pc: a frame's code may be inlined into its caller's.
            r"Breakpoint 1, (?:0x[0-9a-f]+ in )?corvane::Initialization \(\)",
            r"^#0  (?:0x[0-9a-f]+ in )?corvane::Initialization \(\) at .*power_up\.cpp:\d+",
            # C_Entry is the outermost frame: nothing below it, no "0x00000000 in ?? ()".
            r"^#1  (?:.* in )?corvane::C_Entry \(\) at .*spine\.cpp:\d+\n(?!#2)",
            r"^\$1 = 0 '\\000'",                        # mode: sine
            r"^0x8f200:\s+0x9442\s+0x0003",              # the factory multiplier cell
            r"^\$2 = 0x30",                             # User mode, Thumb state
            r"Line \d+ of \".*power_up\.cpp\"",
            r"exited normally",
        ]),
        # Ctrl-C while the core runs, the halted machine looked at, and on.
        ("interrupt", boot, [
            "continue",
            "monitor time",
            "x/16xw 0x10000",
            "info registers",
            "monitor screen",
            "monitor output",
            "monitor time",
            "continue",
        ], [
            r"received signal SIGINT",
            r"^virtual time: (\d+\.\d+) s \(\d+ master clock ticks\)\n(?:.*\n)*virtual time: \1 s",
            r"^row 1: \|.*\|$",
            r"^waveform: ",
            r"exited normally",
        ], True),
        # A watchpoint on the cursor that a button changes, and a read watchpoint.
        ("watchpoint", cursor, [
            "hbreak corvane::SetButton",
            "continue",
            "delete",
            "watch corvane::globals.pnt",
            "continue",
            "bt 1",
            "delete",
            "rwatch corvane::globals.pnt",
            "continue",
            "delete",
            "continue",
        ], [
            r"Hardware assisted breakpoint 1 at 0x[0-9a-f]+: file .*frequency\.cpp",
            r"Breakpoint 1, corvane::SetButton \(\)",
            r"Hardware watchpoint 2: corvane::globals.pnt\s+Old value = 0 '\\000'\s+New value = 1 '\\001'",
            r"^#0  (?:0x[0-9a-f]+ in )?corvane::SetButton \(\) at .*frequency\.cpp:\d+",
            r"Hardware read watchpoint 3: corvane::globals.pnt\s+Value = 1 '\\001'",
            r"exited normally",
        ]),
        # A button pressed from GDB reaches the firmware, and is let go on time.
        ("monitor-press", press, [
            "break corvane::Measurements",
            "continue",
            "delete",
            "monitor press set 50ms",
            "hbreak corvane::SetButton",
            "continue",
            "bt 1",
            "delete",
            "continue",
        ], [
            r"^pressing set for 0\.050000 s once the core runs on; held: set",
            r"Breakpoint 2, corvane::SetButton \(\)",
            r"^#0  corvane::SetButton \(\)",
            r"exited normally",
        ]),
        # Into the FIQ from its vector across the ARM-to-Thumb change, and out of it again.
        ("fiq", sweep, [
            "break *0x1c",
            "continue",
            "p/x $cpsr & 0x3f",
            "delete",
            "set $n = 0",
            "while $pc != (unsigned) FiqHandler && $n < 10\n stepi\n set $n = $n + 1\nend",
            "info symbol $pc",
            "p/x $cpsr & 0x3f",
            "bt",
            "finish",
            "set $n = 0",
            "while ($cpsr & 0x1f) == 0x11 && $n < 20\n stepi\n set $n = $n + 1\nend",
            "p/x $cpsr & 0x3f",
            "continue",
        ], [
            r"Breakpoint 1, 0x0000001c in fiq_entry \(\)|Breakpoint 1, fiq_entry \(\)",
            r"^\$1 = 0x11",                             # FIQ mode, ARM state
            r"^FiqHandler in section \.text",
            r"^\$2 = 0x31",                             # FIQ mode, Thumb state
            r"^#0  corvane::FiqHandler \(\) at .*sweep_tick\.cpp:\d+",
            r"^#1  0x0000002c in fiq_entry \(\)",
            r"FiqHandler \(\) at .*\n.*\n(?:.*\n)*?fiq_entry \(\) at .*init\.S:\d+",  # finish
            r"^\$3 = 0x30",                             # back in User mode, Thumb
            r"exited normally",
        ]),
    ]
    only = os.environ.get("CORVANE_GDB_CASE")
    failures = []
    ran = 0
    for name, scenario, commands, expected, *interrupt in cases:
        if only and name != only:
            continue
        ran += 1
        failures += run_case(name, work, worker, display, elf, gdb, scenario, commands, expected,
                             bool(interrupt and interrupt[0]))
    for f in failures:
        print(f)
    if failures:
        sys.exit(1)
    print("%d GDB sessions as expected" % ran)


if __name__ == "__main__":
    main()
