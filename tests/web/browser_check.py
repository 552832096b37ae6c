#!/usr/bin/env python3
"""The web panel in a real browser: headless Chromium loads the page from a server started
here and works the instrument as a user would.

usage: browser_check.py CORVANE_WEB SCREENSHOT_DIR

Checks, in order, on one instrument: the boot on the canvas pixel for pixel against the
engine's own PNG of the display; a click on Mode changing the waveform on the canvas and in
the output panel; a held Up stepping the units digit; the Up key stepping the threshold;
the MCLK and probe keys;
the probe control driving the
voltage readout; a second tab seeing the same screen; a reload keeping the state; the power
switch cycling the unit with its Flash/EE kept; SIGTERM stopping the server with the
settings saved. Screenshots of both tabs go into SCREENSHOT_DIR. Exit 77 (skipped) without
Chromium.
"""
import json
import os
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Browser, DevToolsError, find_chromium  # noqa: E402
from web_server_process import WebServerProcess  # noqa: E402

# Helpers put into each page: the canvas read back at the centre of each display pixel,
# and the engine's PNG read from the server, both as 132 x 132 x RGB.
HELPERS = r"""
window.check = {
  shown() {
    const c = document.getElementById("display");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    const s = c.width / 132, out = new Uint8Array(132 * 132 * 3);
    for (let y = 0; y < 132; y++) for (let x = 0; x < 132; x++) {
      const i = (Math.floor((y + 0.5) * s) * c.width + Math.floor((x + 0.5) * s)) * 4;
      out.set([d[i], d[i + 1], d[i + 2]], (y * 132 + x) * 3);
    }
    return out;
  },
  async engine() {
    const response = await fetch("/display.png", {cache: "no-store"});
    const bitmap = await createImageBitmap(await response.blob(),
      {colorSpaceConversion: "none", premultiplyAlpha: "none"});
    const canvas = new OffscreenCanvas(132, 132);
    const context = canvas.getContext("2d");
    context.drawImage(bitmap, 0, 0);
    const d = context.getImageData(0, 0, 132, 132).data, out = new Uint8Array(132 * 132 * 3);
    for (let i = 0; i < 132 * 132; i++) out.set([d[4 * i], d[4 * i + 1], d[4 * i + 2]], 3 * i);
    return out;
  },
  async compare() {
    const shown = this.shown(), engine = await this.engine();
    let differing = 0;
    for (let i = 0; i < shown.length; i += 3) {
      if (shown[i] !== engine[i] || shown[i + 1] !== engine[i + 1] || shown[i + 2] !== engine[i + 2]) differing++;
    }
    const colours = new Set();
    for (let i = 0; i < shown.length; i += 3) colours.add((shown[i] << 16) | (shown[i + 1] << 8) | shown[i + 2]);
    return {differing, colours: colours.size};
  },
  // A digest of the shown display, or of the rows from y0 to y1.
  digest(y0 = 0, y1 = 132) {
    const shown = this.shown();
    let h = 2166136261;
    for (let i = y0 * 132 * 3; i < y1 * 132 * 3; i++) h = Math.imul(h ^ shown[i], 16777619) >>> 0;
    return h;
  },
  // Every text the digits reading takes from now on (a blink can be shorter than a poll).
  watchDigits() {
    this.digitsSeen = [];
    const element = document.getElementById("digits");
    new MutationObserver(() => this.digitsSeen.push(element.textContent))
      .observe(element, {childList: true, characterData: true, subtree: true});
  },
  choose(id, value) {
    const e = document.getElementById(id);
    e.value = value;
    e.dispatchEvent(new Event("change"));
  },
  centre(selector) {
    const r = document.querySelector(selector).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  },
};
true
"""


# The main screen with a first voltage readout: the main loop is polling the buttons. (The
# screen comes up before the power-up sequence sets up the button port, whose read takes a
# press held then as seen, as the unit would.)
MAIN_SCREEN = r"s.rows[3].includes('Measurements') && /\d\d\.\d\dv/.test(s.rows[4])"


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


class PanelTab:
    def __init__(self, browser, url):
        self.tab = browser.open_tab(url)
        self.ready()

    def ready(self):
        self.tab.wait("document.readyState === 'complete' && window.corvane && "
                      "window.corvane.status && window.corvane.frames > 0",
                      "the page to connect and show a frame")
        self.tab.eval(HELPERS)

    def status(self, field):
        return self.tab.eval(f"window.corvane.status.{field}")

    def wait_status(self, condition, what, timeout=30):
        return self.tab.wait(f"(() => {{ const s = window.corvane.status; return {condition}; }})()",
                             what, timeout)

    def pace(self, speed):
        self.tab.eval(f"check.choose('pace', '{speed}')")
        self.wait_status(f"s.speed === {speed}", f"the pace to become {speed}")
        # Frames go out before the status that follows them: the canvas is up to date now.

    def press(self, button):
        x, y = self.tab.eval(f"check.centre('[data-button={button}]')")
        self.tab.mouse("mouseMoved", x, y)
        self.tab.mouse("mousePressed", x, y)
        self.wait_status(f"s.held.includes('{button}')", f"{button} to be held")

    def release(self, button):
        x, y = self.tab.eval(f"check.centre('[data-button={button}]')")
        self.tab.mouse("mouseReleased", x, y)
        self.wait_status(f"!s.held.includes('{button}')", f"{button} to be let go")

    def click(self, button):
        """A quick click: the server holds the button until the firmware has seen it. (A
        click held while the status comes back could outlast Mode's own wait at a high
        pace, and the firmware would take it twice, as the unit would.)"""
        x, y = self.tab.eval(f"check.centre('[data-button={button}]')")
        self.tab.mouse("mouseMoved", x, y)
        self.tab.mouse("mousePressed", x, y)
        self.tab.mouse("mouseReleased", x, y)

    def compare_with_engine(self, what, settle=5):
        # The canvas follows the engine a frame or two behind: a paused bench's last frame
        # may still be on its way to this tab.
        deadline = time.monotonic() + settle
        while True:
            result = self.tab.eval("check.compare()")
            if result["differing"] == 0 or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        expect(result["differing"] == 0,
               f"{what}: {result['differing']} of 17424 canvas pixels differ from the engine's PNG")
        return result


def check_boot(tab, speed):
    started, frames = time.monotonic(), tab.tab.eval("window.corvane.frames")
    tab.wait_status(MAIN_SCREEN + " && s.digits === '0001000'",
                    "the main screen after the boot", timeout=90)
    # A figure for the log, not a condition: how often the canvas was redrawn while the
    # boot drew the screen.
    frames = tab.tab.eval("window.corvane.frames") - frames
    busiest = tab.tab.eval("(() => { const t = window.corvane.frameTimes; let most = 0; "
                           "for (let i = 0, j = 0; j < t.length; j++) { "
                           "while (t[j] - t[i] >= 1000) i++; most = Math.max(most, j - i + 1); } "
                           "return most; })()")
    print(f"   the boot: {frames} frames in {time.monotonic() - started:.1f} s, "
          f"at most {busiest} in a second")
    tab.pace(0)
    result = tab.compare_with_engine("the boot")
    expect(result["colours"] >= 2, f"the canvas shows {result['colours']} colours: no picture")
    tab.pace(speed)


def check_mode(tab):
    expect(tab.status("waveform") == "sine", "the boot leaves a sine")
    top_before = tab.tab.eval("check.digest(0, 16)")
    tab.click("mode")
    tab.wait_status("s.waveform === 'square' && s.rows[0].includes('square')",
                    "Mode to give the square wave")
    tab.tab.wait("document.getElementById('waveform').textContent === 'square' && "
                 "document.getElementById('path').textContent.startsWith('square')",
                 "the output panel to show the square wave")
    tab.tab.wait(f"check.digest(0, 16) !== {top_before}", "row 1 of the canvas to change")


def check_held_up(tab):
    tab.tab.eval("check.watchDigits()")
    tab.click("set")
    tab.tab.wait("check.digitsSeen.some((d) => d[6] === ' ')",
                 "the units digit to blank for the edit")
    tab.press("up")
    digit = tab.wait_status("'3456789'.includes(s.digits[6]) && s.digits[6]",
                            "the held Up to step the units digit", timeout=30)
    tab.release("up")
    tab.click("set")
    digits = tab.wait_status("/^000100[1-9]$/.test(s.digits) && s.digits",
                             "the edit to end with the new frequency")
    expect(digits[6] >= digit, f"the digit went back from {digit} to {digits[6]}")
    expect(int(digits[6]) >= 3, f"a held Up stepped only to {digits}")
    hz = 1000 + int(digits[6])
    tab.wait_status(f"Math.abs(s.counter_hz - {hz}) < 0.5", f"the counter to read {hz} Hz")


def check_keyboard_up(tab):
    # On the main screen Up steps the square wave's threshold; the key holds the button.
    dac0 = tab.status("dac0")
    tab.tab.key("keyDown", "ArrowUp", "ArrowUp", 38)
    tab.wait_status("s.held.includes('up')", "the Up key to hold Up")
    tab.wait_status(f"s.dac0 !== {dac0}", "the held key to step the threshold")
    tab.tab.key("keyUp", "ArrowUp", "ArrowUp", 38)
    tab.wait_status("!s.held.includes('up')", "the Up key to let go")
    tab.tab.wait("document.getElementById('threshold').textContent.includes("
                 "'0x' + window.corvane.status.dac0.toString(16).toUpperCase().padStart(3, '0'))",
                 "the output panel to show the new threshold")


def check_keyboard_bench_keys(tab):
    # The terminal panel's bench keys: ] and [ trim the MCLK by 10 ppm, p steps the probe.
    def tap(key, code, key_code):
        tab.tab.key("keyDown", key, code, key_code)
        tab.tab.key("keyUp", key, code, key_code)
    hz = tab.status("counter_hz")
    tap("]", "BracketRight", 221)
    tap("]", "BracketRight", 221)
    tab.wait_status("s.mclk_ppm === 20", "two ] to trim the MCLK by 20 ppm")
    tab.wait_status(f"Math.abs(s.counter_hz / {hz} - 1 - 20e-6) < 2e-6",
                    "the counter to read the trimmed clock")
    tap("[", "BracketLeft", 219)
    tab.wait_status("s.mclk_ppm === 10", "[ to take 10 ppm off")
    tap("p", "KeyP", 80)
    tab.wait_status("s.probe === 0", "p to put the probe at 0 V")
    tap("p", "KeyP", 80)
    tab.wait_status("s.probe === 5", "p to step the probe to 5 V")
    tab.tab.eval("check.choose('probe-mode', 'off')")
    tab.tab.eval("check.choose('mclk-ppm', '0')")
    tab.wait_status("s.probe === null && s.mclk_ppm === 0", "the controls to go back")


def check_probe(tab):
    # The square wave reads 0 V at its minimum; 5 V on the probe holds the output there.
    reading = ("s.rows.map((row) => row.match(/(\\d\\d\\.\\d\\d)v +(Max|Min)/))"
               ".filter((m) => m).map((m) => Number(m[1]))")
    tab.wait_status(f"(() => {{ const v = {reading}; return v.length === 2 && v[1] < 1; }})()",
                    "the square wave's readout with its minimum near 0 V", timeout=40)
    tab.tab.eval("check.choose('probe-mode', '5')")
    tab.wait_status("s.probe === 5", "the probe to take 5 V")
    # The output block keeps the generator's output apart from the probe on the input.
    tab.tab.wait("document.getElementById('probe-reading').textContent.startsWith('+5.00 V')",
                 "the probe's reading in the output block")
    counter = tab.tab.eval("document.getElementById('counter').textContent")
    # (The MCLK trim of the step before moves it a little.)
    expect(counter.endswith(" kHz") and abs(float(counter.split()[0]) - 1) < 0.01,
           f"with the probe on, the counter reads {counter!r}, not the generator's 1 kHz")
    trace = tab.status("scope")
    expect(max(trace) - min(trace) > 10, "with the probe on, the scope shows no square wave")
    # The factory calibration reads within a few hundredths.
    tab.wait_status(f"(() => {{ const v = {reading}; return v.length === 2 && "
                    "v.every((x) => Math.abs(x - 5) < 0.1); })()",
                    "the voltage readout to show 5 V as Max and Min", timeout=40)
    tab.tab.eval("check.choose('probe-mode', 'off')")
    tab.wait_status("s.probe === null", "the probe to come off")


def check_layout(tab):
    # Each button shows its keyboard key; at 1280 x 800 the keys and the power switch are in
    # view without scrolling.
    for button, key in [("up", "\u2191"), ("set", "Enter"), ("mode", "m"), ("cal", "c")]:
        shown = tab.tab.eval(f"(() => {{ const k = document.querySelector("
                             f"'[data-button={button}] kbd'); return k && k.offsetHeight > 0 "
                             f"? k.textContent : null; }})()")
        expect(shown == key, f"the {button} button shows {shown!r} for its key, not {key!r}")
    tab.tab.command("Emulation.setDeviceMetricsOverride",
                    {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
    try:
        tab.tab.wait("(() => { const bottom = (s) => document.querySelector(s)"
                     ".getBoundingClientRect().bottom; return innerHeight === 800 && "
                     "bottom('label.power') <= 800 && bottom('[data-button=down]') <= 800 && "
                     "bottom('[data-button=cal]') <= 800; })()",
                     "the power switch and the keys in view at 1280 x 800")
    finally:
        tab.tab.command("Emulation.clearDeviceMetricsOverride")


def check_trace_note(tab):
    # On a steady screen the default trace (the AD9833 link and P1.2) has no edges: the page
    # says so, and the trace it hands out has indeed none.
    tab.pace(1)
    tab.tab.eval("check.choose('vcd-seconds', '1'); document.getElementById('vcd-seconds')"
                 ".dispatchEvent(new Event('input'))")
    tab.tab.wait("!document.getElementById('vcd-note').hidden",
                 "the note that the trace has no edges", timeout=40)
    vcd = tab.tab.eval("fetch(document.getElementById('save-vcd').href).then((r) => r.text())")
    body = vcd.split("$enddefinitions $end", 1)[1]
    stamps = [line for line in body.splitlines() if line.startswith("#")]
    expect(len(stamps) <= 2, f"the note says no edges, the trace has {len(stamps)} time stamps")
    # Mode sends the AD9833 new words: the last second has edges again.
    waveform = tab.status("waveform")
    tab.click("mode")
    tab.wait_status(f"s.waveform !== '{waveform}'", "Mode to change the waveform")
    tab.tab.wait("document.getElementById('vcd-note').hidden",
                 "the note to go once the AD9833 link moved")


def check_console(tab):
    # Scenario lines typed into the console, each answered at once in the status and the log.
    def line(text, answer):
        count = tab.status("console_count")
        tab.tab.eval("(() => { const c = document.getElementById('console'); c.value = "
                     f"{json.dumps(text)}; c.dispatchEvent(new KeyboardEvent('keydown', "
                     "{key: 'Enter'})); })()")
        tab.wait_status(f"s.console_count === {count + 1}", f"the answer to {text!r}")
        got = tab.status("console_answer")
        expect(answer in got, f"the console answered {text!r} with {got!r}")
        tab.tab.wait(f"document.getElementById('console-log').textContent.includes("
                     f"{json.dumps(text)})", "the line in the console's log")

    line("wait ready", "ready after ")
    line('expect row 4 ~ "Measurements"', "held (at ")
    line('expect row 1 ~ "nothing"', 'expected row 1 containing "nothing"')
    line("wiat 1s", "not run: unknown command")


def check_second_tab(browser, url, first):
    second = PanelTab(browser, url)
    first.wait_status("s.tabs === 2", "the first tab to count two tabs")
    first.pace(0)
    second.wait_status("s.speed === 0", "the second tab to see the pause")
    first.compare_with_engine("the first tab")
    second.compare_with_engine("the second tab")
    deadline = time.monotonic() + 5
    while True:
        a, b = first.tab.eval("check.digest()"), second.tab.eval("check.digest()")
        if a == b or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    expect(a == b, "the two tabs show different screens")
    expect(first.status("digits") == second.status("digits"), "the tabs read different digits")
    return second


def check_reload(tab):
    digits, waveform = tab.status("digits"), tab.status("waveform")
    tab.tab.reload()
    tab.ready()
    expect(tab.status("digits") == digits, "the reload lost the digits")
    expect(tab.status("waveform") == waveform, "the reload lost the waveform")
    expect(tab.status("speed") == 0, "the reload lost the pause")
    tab.compare_with_engine("after the reload")


def check_power_cycle(tab):
    tab.pace(10)
    tab.tab.eval("document.querySelector('label.power').click()")
    tab.wait_status("!s.power", "the unit to switch off")
    tab.tab.wait("check.shown().every((v) => v === 0)", "the canvas to go black")
    tab.tab.eval("document.querySelector('label.power').click()")
    tab.wait_status("s.power", "the unit to switch on")
    tab.wait_status(MAIN_SCREEN + " && s.digits === '0001000' && s.waveform === 'sine'",
                    "a fresh boot after the power cycle", timeout=90)


def read_power_count(path):
    with open(path, "rb") as f:
        data = f.read()
    expect(len(data) == 2048, f"{path}: {len(data)} bytes, not a settings file")
    return struct.unpack("<H", data[:2])[0]


def main():
    web, screenshots = sys.argv[1], sys.argv[2]
    chromium = find_chromium()
    if not chromium:
        print("skipped: no Chromium (apt-get install chromium)")
        return 77
    speed = 3
    with tempfile.TemporaryDirectory() as state_home:
        server = WebServerProcess(web, state_home, ["--speed", str(speed)])
        browser = Browser(chromium)
        tabs = []
        step = "opening the page"
        try:
            first = PanelTab(browser, server.url)
            tabs.append(first)
            for step, run in [
                ("the boot on the canvas", lambda: check_boot(first, speed)),
                ("Mode changes the waveform", lambda: check_mode(first)),
                ("a held Up steps a digit", lambda: check_held_up(first)),
                ("the keyboard's Up steps the threshold", lambda: check_keyboard_up(first)),
                ("the bench keys trim the MCLK and step the probe",
                 lambda: check_keyboard_bench_keys(first)),
                ("the probe drives the voltage readout", lambda: check_probe(first)),
                ("the keys and the power switch in view", lambda: check_layout(first)),
                ("the trace says when it has no edges", lambda: check_trace_note(first)),
                ("the console runs scenario lines", lambda: check_console(first)),
                ("two tabs see the same screen", lambda: tabs.append(
                    check_second_tab(browser, server.url, first))),
                ("a reload keeps the state", lambda: check_reload(first)),
                ("the power switch cycles the unit", lambda: check_power_cycle(first)),
            ]:
                started = time.monotonic()
                run()
                print(f"ok: {step} ({time.monotonic() - started:.1f} s)")
            step = "a second server on the same settings"
            second_server = WebServerProcess(web, state_home, ["--speed", "1"])
            second_status = second_server.stop()
            expect("read-only" in second_server.note,
                   f"a second server on a held settings file says {second_server.note!r}")
            expect(second_status == 0, f"the second server ended with {second_status}")
            print(f"ok: {step} runs read-only ({second_server.note.split(': ', 1)[1]})")
            step = "the screenshots"
            # At the power cycle's pace of 10, a click whose release is late by a few wall
            # milliseconds on a busy machine is a press long enough for Mode to step twice.
            first.pace(1)
            first.click("mode")
            first.wait_status("s.waveform === 'square'", "the square wave for the screenshot")
            first.tab.screenshot(os.path.join(screenshots, "web-panel.png"))
            tabs[1].tab.screenshot(os.path.join(screenshots, "web-panel-second-tab.png"))
            print(f"screenshots: {screenshots}/web-panel.png, web-panel-second-tab.png")
        except (Failure, DevToolsError) as failure:
            for i, tab in enumerate(tabs):
                try:
                    tab.tab.screenshot(os.path.join(screenshots, f"web-failure-tab{i + 1}.png"))
                except DevToolsError:
                    pass
            print(f"FAIL: {step}: {failure}\n--- server log ---\n{server.log_text()}")
            return 1
        finally:
            browser.close()
            status = server.stop()
        expect(status == 0, f"SIGTERM: exit status {status}\n{server.log_text()}")
        count = read_power_count(server.settings_file())
        expect(count == 2, f"the settings file counts {count} power-ups, not 2 (boot and cycle)")
        print("ok: SIGTERM stops the server with the settings saved (2 power-ups counted)")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"FAIL: {failure}")
        sys.exit(1)
