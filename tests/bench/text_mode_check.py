#!/usr/bin/env python3
"""`./corvane run` without a terminal: the boot's screen as text, a PNG of the display,
and the Flash/EE settings kept in the state directory from one run to the next.

usage: text_mode_check.py BENCH [--thorough] [OPTIONS...]

--thorough also boots twice more: the count goes on, --png and --fresh.
"""
import os
import struct
import subprocess
import sys
import tempfile


def run(bench, options, state_home):
    env = dict(os.environ, XDG_STATE_HOME=state_home)
    result = subprocess.run([bench, *options], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            timeout=600)
    if result.returncode != 0:
        sys.exit(f"exit status {result.returncode}\n{result.stdout}\n{result.stderr}")
    fields = {}
    for line in result.stdout.splitlines():
        key, _, value = line.partition(": ")
        fields[key] = value
    return fields, result.stdout


def expect(condition, message, output):
    if not condition:
        sys.exit(f"{message}\n--- output ---\n{output}")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def power_cycles(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != 2048:
        sys.exit(f"{path}: {len(data)} bytes, not a settings file")
    return struct.unpack("<H", data[:2])[0]


def main():
    bench = sys.argv[1]
    thorough = "--thorough" in sys.argv[2:]
    options = [a for a in sys.argv[2:] if a != "--thorough"]
    module = "ormidan" if "philips" in options else "velisca"
    with tempfile.TemporaryDirectory() as state_home:
        fields, output = run(bench, options, state_home)
        expect(fields.get("row 1") == "|     sine       |", "row 1 shows the mode", output)
        expect(fields.get("digits") == "0001000", "the digits show 1000 Hz", output)
        expect(fields.get("row 3", "").endswith("Hz|"), "row 3 ends in Hz", output)
        expect(fields.get("row 4") == "|  Measurements  |", "row 4 is the heading", output)
        for row, label in ((5, "Max"), (6, "Pk-Pk"), (7, "Min")):
            expect(label in fields.get(f"row {row}", ""), f"row {row} has {label}", output)

        state = os.path.join(state_home, "corvane")
        png = fields.get("png", "")
        expect(png == os.path.join(state, f"display-{module}.png"), "PNG in the state dir", output)
        expect(png_size(png) == (132, 132), "the PNG is the panel's 132 x 132", output)
        expect(os.stat(state).st_mode & 0o777 == 0o700, "state dir private", output)

        # Every boot counts a power cycle, and the count outlives the process.
        settings = os.path.join(state, f"flash-{module}.bin")
        expect(power_cycles(settings) == 1, "first boot counted", output)
        if not thorough:
            return
        own_png = os.path.join(state_home, "picture.png")
        trace = os.path.join(state_home, "boot.vcd")
        fields, output = run(bench, [*options, "--png", own_png, "--vcd", trace,
                                     "--vcd-signals", "lcd,dds"], state_home)
        expect(power_cycles(settings) == 2, "second boot counted on top", output)
        expect(fields.get("png") == own_png and png_size(own_png) == (132, 132), "--png", output)
        with open(trace) as f:
            head = f.read(4096)
        expect(head.startswith("$version") and "dds_sclk" in head and "lcd_clk" in head
               and "p1_2" not in head, "--vcd writes a trace of the links asked for", head)
        run(bench, [*options, "--fresh"], state_home)
        expect(power_cycles(settings) == 2, "--fresh leaves the saved settings", output)


if __name__ == "__main__":
    main()
