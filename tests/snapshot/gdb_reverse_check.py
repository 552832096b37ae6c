#!/usr/bin/env python3
"""Reverse execution under a real gdb-multiarch, in batch mode, on the emulated image.

Each session starts the scenario worker from the booted snapshot with --gdb 0 --gdb-wait and
runs GDB with the image's .elf; the scenario must still pass when GDB lets it go on, so that
going back and forward again ends where the run without GDB ends.

- reverse-step out of a function back into its caller, with the registers and the
  instruction count a forward run has at that instruction;
- reverse-continue to a watchpoint on a global that a button press changed, the value as it
  was before, and forward again through the same write;
- reverse across an FIQ of a running sweep: from one FiqHandler back to the one before, and
  back out of the FIQ into the code it interrupted, then forward to the same moment;
- back over a Flash/EE write (the contrast cell) and forward again.

usage: gdb_reverse_check.py WORKER DISPLAY ELF GDB BOOTED SCENARIO_DIR WORK_DIR
"""
import os
import re
import subprocess
import sys

TIMEOUT = 120  # seconds: a hang fails the test instead of stopping the suite


def session(args, name, commands):
    worker, display, elf, gdb, booted, scenarios, work = args
    scenario = os.path.join(scenarios, name + ".scn")
    proc = subprocess.Popen([worker, "--display", display, "--snapshot", booted, "--gdb", "0",
                             "--gdb-wait", scenario],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = proc.stderr.readline()
    found = re.search(r"127\.0\.0\.1:(\d+)", line)
    if not found:
        proc.kill()
        return "", "the worker did not say its port: %r" % line
    script = os.path.join(work, name + "-%d.gdb" % os.getpid())
    with open(script, "w") as f:
        f.write("set pagination off\nset confirm off\nfile %s\ntarget remote :%s\n"
                % (elf, found.group(1)))
        f.write("\n".join(commands) + "\n")
    gdb_run = subprocess.Popen([gdb, "-batch", "-nx", "-x", script], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
    try:
        output, _ = gdb_run.communicate(timeout=TIMEOUT)
        result, errors = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        gdb_run.kill()
        proc.kill()
        return "", "timed out"
    if proc.returncode != 0 or not result.startswith("ok "):
        return output, "the scenario failed: " + result + errors
    return output, None


def registers(output, which):
    """The `info registers` lines after the which-th `core:` line of monitor history."""
    return re.findall(r"^(r\d+|sp|lr|pc|cpsr)\s+(0x[0-9a-f]+)", output, re.M)


def instructions(output):
    return re.findall(r"^core: ([0-9.]+) s, instruction (\d+)", output, re.M)


def check(failures, name, output, error, patterns):
    missing = [p for p in patterns if not re.search(p, output, re.M)]
    if error or missing:
        failures.append("%s: %s%s\n--- GDB's output ---\n%s" % (
            name, error or "", "".join("\nGDB's output lacks /%s/" % p for p in missing), output))
        return False
    return True


def main():
    args = sys.argv[1:8]
    os.makedirs(args[6], exist_ok=True)
    failures = []
    regs = "info registers r0 r1 r2 r3 r4 r5 r6 r7 sp lr pc cpsr"

    # Back out of SetFrequency into SetButton, which called it on the second Set; then a
    # forward run from the snapshot to the first time that instruction runs must have the same
    # registers at the same instruction count.
    output, error = session(args, "frequency", [
        "break corvane::SetFrequency", "continue", "reverse-step", "bt 1", regs,
        "monitor history", "delete", "continue"])
    if check(failures, "reverse-step", output, error, [
            r"Breakpoint 1, corvane::SetFrequency \(\)",
            r"^#0  corvane::SetButton \(\) at .*frequency\.cpp:\d+",
            r"exited normally"]):
        back_regs, back_count = registers(output, 0), instructions(output)
        pc = dict(back_regs).get("pc")
        output, error = session(args, "frequency", [
            "break *" + pc, "continue", regs, "monitor history", "delete", "continue"])
        if check(failures, "forward to the same instruction", output, error, [r"exited normally"]):
            if registers(output, 0) != back_regs or instructions(output) != back_count:
                failures.append("reverse-step: the registers or count differ from a forward run\n"
                                "back:    %s %s\nforward: %s %s" % (
                                    back_regs, back_count, registers(output, 0),
                                    instructions(output)))

    # The second Mode press made mode 2; backwards the watchpoint stops before that store,
    # mode still 1; forwards again the same store makes it 2.
    # (Held at the reset vector, there is no history yet to go back in.)
    output, error = session(args, "frequency", [
        "reverse-stepi", "watch corvane::globals.mode", "continue", "continue", "print corvane::globals.mode",
        "reverse-continue", "print corvane::globals.mode", "continue",
        "print corvane::globals.mode", "delete", "continue"])
    check(failures, "reverse-continue to a watchpoint", output, error, [
        r"No more reverse-execution history",
        r"^\$1 = 2 '\\002'",
        r"Old value = 2 '\\002'\nNew value = 1 '\\001'",
        r"^\$2 = 1 '\\001'",
        r"Old value = 1 '\\001'\nNew value = 2 '\\002'(?![\s\S]*Old value = 2)",
        r"^\$3 = 2 '\\002'",
        r"exited normally"])

    # Two FIQs of the sweep; back from the second to the first, then out of the FIQ into the
    # User-mode code it came between; forward again to the second at the same moment.
    output, error = session(args, "sweep", [
        "break FiqHandler", "continue", "continue", "monitor history", "reverse-continue",
        "monitor history", "p/x $cpsr & 0x1f",
        *["reverse-stepi\np/x $cpsr & 0x1f"] * 6,
        "continue", "continue", "monitor history", "delete", "continue"])
    if check(failures, "reverse across an FIQ", output, error, [
            r"^Breakpoint 1, corvane::FiqHandler \(\)", r"= 0x11$", r"= 0x10$", r"exited normally"]):
        times = instructions(output)
        if len(times) != 3 or times[0] != times[2] or not times[1][1] < times[0][1] or \
                not float(times[1][0]) < float(times[0][0]):
            failures.append("reverse across an FIQ: the moments were %s\n%s" % (times, output))

    # StoreCells writes the new contrast (24) into its Flash/EE page; back over the call the
    # cell holds the factory 23 again, and forward the scenario finds 24.
    output, error = session(args, "contrast", [
        "break corvane::StoreCells", "continue", "finish", "x/hx 0x8F400", "reverse-next",
        "x/hx 0x8F400", "delete", "continue"])
    check(failures, "back over a Flash/EE write", output, error, [
        r"^0x8f400:\s+0x0018\n[\s\S]*^0x8f400:\s+0x0017$", r"exited normally"])

    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
