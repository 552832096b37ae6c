// The Corvane front panel in the browser: draws what the server sends over the panel socket
// and sends back the buttons, keys and bench controls. See web/panel_protocol.h for the
// messages.
"use strict";

(function () {
  const SIZE = 132;
  const FRAME_TAG = 0x44; // 'D'
  const KEYS = {
    ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right",
    Enter: "set", m: "mode", s: "sweep", c: "cal",
  };
  // As the terminal panel: p steps the probe through these and a typed voltage; [ and ]
  // move the MCLK trim.
  const PROBE_STEPS = ["off", "0", "5", "12"];
  const MCLK_STEP = 10, MCLK_LIMIT = 2000, PROBE_LIMIT = 30;

  // What the page has seen, for the console and for tests.
  const panel = { frames: 0, frameTimes: [], status: null, connected: false, errors: [] };
  window.corvane = panel;

  const $ = (id) => document.getElementById(id);
  const display = $("display");
  const scope = $("scope");
  const offscreen = document.createElement("canvas");
  offscreen.width = SIZE;
  offscreen.height = SIZE;
  const offscreenContext = offscreen.getContext("2d");
  const picture = offscreenContext.createImageData(SIZE, SIZE);

  let socket = null;
  let retry = 250;
  let lastPace = 1;
  let mclkWanted = null; // the trim the keys asked for, until the status shows it

  // The display at an integer scale of its own pixels, never smoothed, as large as the window
  // takes with the rest of the unit (its keys) still in view.
  function fitDisplay() {
    const unit = document.querySelector(".unit");
    const around = unit.offsetHeight - display.offsetHeight +
      document.querySelector("header").offsetHeight + 24;
    const room = Math.min(window.innerWidth - 80, window.innerHeight - around);
    const scale = Math.max(2, Math.min(5, Math.floor(room / SIZE)));
    const ratio = Math.max(1, Math.round(window.devicePixelRatio || 1));
    display.style.width = display.style.height = SIZE * scale + "px";
    display.width = display.height = SIZE * scale * ratio;
    drawDisplay();
  }

  function drawDisplay() {
    const context = display.getContext("2d");
    context.imageSmoothingEnabled = false;
    context.drawImage(offscreen, 0, 0, display.width, display.height);
  }

  function onFrame(bytes) {
    if (bytes.length !== 1 + SIZE * SIZE * 3 || bytes[0] !== FRAME_TAG) return;
    const out = picture.data;
    for (let i = 0, j = 1; i < out.length; i += 4, j += 3) {
      out[i] = bytes[j];
      out[i + 1] = bytes[j + 1];
      out[i + 2] = bytes[j + 2];
      out[i + 3] = 255;
    }
    offscreenContext.putImageData(picture, 0, 0);
    drawDisplay();
    panel.frames++;
    panel.frameTimes.push(performance.now());
    if (panel.frameTimes.length > 600) panel.frameTimes.shift();
  }

  function frequencyText(hz) {
    if (hz >= 1e6) return (hz / 1e6).toFixed(6) + " MHz";
    if (hz >= 1e3) return (hz / 1e3).toFixed(4) + " kHz";
    return hz.toFixed(3) + " Hz";
  }

  function spanText(seconds) {
    if (seconds >= 1) return seconds.toFixed(2) + " s";
    if (seconds >= 1e-3) return (seconds * 1e3).toFixed(2) + " ms";
    return (seconds * 1e6).toFixed(2) + " us";
  }

  function setText(id, text) {
    const element = $(id);
    if (element.textContent !== text) element.textContent = text;
  }

  function showNotice(text) {
    const notice = $("notice");
    notice.hidden = !text;
    if (text) setText("notice", text);
  }

  function onStatus(s) {
    panel.status = s;
    setText("waveform", s.power ? s.waveform : "-");
    setText("counter", s.power ? frequencyText(s.counter_hz) : "-");
    // The generator's output above, the measuring input apart: the probe holds the input.
    setText("probe-reading", s.probe === null ? "off (the input is the output)"
      : (s.probe >= 0 ? "+" : "") + s.probe.toFixed(2) + " V on the input (the readout reads it)");
    setText("path", s.path === "square" ? "square (comparator)" : "direct DDS");
    const dac = s.dac0.toString(16).toUpperCase().padStart(3, "0");
    setText("threshold", "DAC0 0x" + dac + " (" + s.dac0 + " of 4095)");
    setText("duty", s.path === "square" ? (s.duty * 100).toFixed(1) + " %" : "-");
    setText("sweep", s.sweep ? "running (Timer2)" : "stopped");
    setText("time", s.time.toFixed(3) + " s" + (s.power ? "" : " (switched off)"));
    const kept = s.speed === 0 ? "paused" : s.pace.toFixed(2) + "x of " + s.speed + "x";
    setText("pace-kept", kept);
    $("pace-kept").classList.toggle("behind", s.behind);
    setText("rows", s.rows.map((row, i) => i + 1 + " |" + row + "|").join("\n"));
    setText("digits", s.digits || "-");
    setText("engine", "engine: " + s.engine + ", build: " + s.build + ", tabs watching: " + s.tabs);
    setText("state", s.state);
    $("power").checked = s.power;
    setText("power-label", s.power ? "power on" : "power off");
    for (const key of document.querySelectorAll(".key")) {
      key.classList.toggle("held", s.held.includes(key.dataset.button));
    }
    setText("vcd-kept", s.power ? "(of " + s.vcd_seconds.toFixed(1) + ")" : "");
    showConsole(s);
    traceNote(s);
    syncControl("pace", String(s.speed));
    if (mclkWanted === s.mclk_ppm) mclkWanted = null;
    if (document.activeElement !== $("mclk-ppm")) syncControl("mclk-ppm", String(s.mclk_ppm));
    if (document.activeElement !== $("mclk")) syncControl("mclk", String(s.mclk_ppm));
    syncProbe(s.probe);

    let notice = "";
    if (!panel.connected) notice = "not connected to the instrument";
    else if (s.stopped) notice = "the firmware stopped: time stands still";
    else if (!s.state_kept && (s.state.includes("read-only") || s.state.startsWith("cannot write")))
      notice = s.state;
    else if (s.behind) notice = "falling behind: the simulation keeps " + s.pace.toFixed(2) +
      "x of the " + s.speed + "x asked for";
    showNotice(notice);
    drawScope(s);
  }

  function syncControl(id, value) {
    const element = $(id);
    if (element.tagName === "SELECT" && ![...element.options].some((o) => o.value === value)) {
      const option = document.createElement("option");
      option.value = option.textContent = value;
      element.appendChild(option);
    }
    if (element.value !== value) element.value = value;
  }

  function syncProbe(volts, force) {
    const mode = $("probe-mode");
    const custom = $("probe-volts");
    if (document.activeElement === custom && !force) return;
    if (volts === null) {
      if (mode.value !== "off") mode.value = "off";
    } else if (PROBE_STEPS.includes(String(volts)) && mode.value !== "custom") {
      mode.value = String(volts);
    } else {
      mode.value = "custom";
      custom.value = String(volts);
    }
    custom.hidden = $("probe-unit").hidden = mode.value !== "custom";
  }

  function drawScope(s) {
    const context = scope.getContext("2d");
    const w = scope.width, h = scope.height;
    context.fillStyle = "#0c1e12";
    context.fillRect(0, 0, w, h);
    context.strokeStyle = "#1c3a26";
    context.lineWidth = 1;
    for (let i = 1; i < 10; i++) {
      context.beginPath();
      context.moveTo((i * w) / 10 + 0.5, 0);
      context.lineTo((i * w) / 10 + 0.5, h);
      context.stroke();
    }
    for (let i = 1; i < 4; i++) {
      context.beginPath();
      context.moveTo(0, (i * h) / 4 + 0.5);
      context.lineTo(w, (i * h) / 4 + 0.5);
      context.stroke();
    }
    const samples = s.power ? s.scope : [];
    setText("scope-span", samples.length ? spanText(s.scope_seconds) +
      (s.scope_kind === "sweep" ? " of sweep: frequency against time" : "") : "");
    if (!samples.length) {
      setText("scope-legend", "");
      return;
    }
    let low = Math.min(...samples), high = Math.max(...samples);
    const peakLow = low, peakHigh = high;
    // A flat output stays a flat line: never less than this range over the full height.
    const least = s.scope_kind === "sweep" ? Math.max(1, high * 0.001) : 0.2;
    const middle = (low + high) / 2;
    const range = Math.max(high - low, least) * 1.1;
    low = middle - range / 2;
    context.strokeStyle = "#50f078";
    context.lineWidth = 1.5;
    context.beginPath();
    samples.forEach((v, i) => {
      const x = (i / (samples.length - 1)) * (w - 1);
      const y = h - 1 - ((v - low) / range) * (h - 1);
      if (i === 0) context.moveTo(x, y);
      else context.lineTo(x, y);
    });
    context.stroke();
    setText("scope-legend", s.scope_kind === "sweep"
      ? frequencyText(peakLow) + " to " + frequencyText(peakHigh)
      : (peakHigh >= 0 ? "+" : "") + peakHigh.toFixed(2) + " V max   " +
        (peakLow >= 0 ? "+" : "") + peakLow.toFixed(2) + " V min");
  }

  function send(text) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
  }

  function connect() {
    const scheme = location.protocol === "https:" ? "wss://" : "ws://";
    socket = new WebSocket(scheme + location.host + "/panel");
    socket.binaryType = "arraybuffer";
    socket.onopen = () => {
      panel.connected = true;
      retry = 250;
      showNotice("");
    };
    socket.onmessage = (event) => {
      if (event.data instanceof ArrayBuffer) {
        onFrame(new Uint8Array(event.data));
        return;
      }
      let message;
      try {
        message = JSON.parse(event.data);
      } catch (e) {
        return;
      }
      if (message.type === "status") onStatus(message);
      else if (message.type === "error") {
        panel.errors.push(message.message);
        setText("message", "refused: " + message.message);
      }
    };
    socket.onclose = () => {
      panel.connected = false;
      showNotice("not connected to the instrument: trying again");
      setTimeout(connect, retry);
      retry = Math.min(retry * 2, 4000);
    };
  }

  // Buttons: held for as long as the pointer is down on them.
  for (const key of document.querySelectorAll(".key")) {
    const button = key.dataset.button;
    let down = false;
    const release = () => {
      if (!down) return;
      down = false;
      send("release " + button);
    };
    key.addEventListener("pointerdown", (event) => {
      if (event.button !== 0) return;
      key.setPointerCapture(event.pointerId);
      down = true;
      send("press " + button);
      event.preventDefault();
    });
    key.addEventListener("pointerup", release);
    key.addEventListener("pointercancel", release);
    key.addEventListener("lostpointercapture", release);
    key.addEventListener("keydown", (event) => {
      // Space and Enter on a focused key would click it; the panel's own keys act instead.
      if (event.key === " " || event.key === "Enter") event.preventDefault();
    });
  }

  // The terminal panel's keys; a held key holds its button.
  const keysDown = new Set();
  function typing(event) {
    const t = event.target;
    return t && (t.tagName === "INPUT" || t.tagName === "SELECT") && t.type !== "checkbox";
  }
  window.addEventListener("keydown", (event) => {
    if (typing(event) || event.ctrlKey || event.altKey || event.metaKey) return;
    const button = KEYS[event.key];
    if (button) {
      event.preventDefault();
      if (!event.repeat && !keysDown.has(button)) {
        keysDown.add(button);
        send("press " + button);
      }
    } else if (event.key === "f" && !event.repeat) {
      const pace = Number($("pace").value);
      if (pace === 10) send("pace " + (lastPace !== 10 ? lastPace : 1));
      else {
        lastPace = pace;
        send("pace 10");
      }
    } else if (event.key === "p" && !event.repeat) {
      const steps = PROBE_STEPS.slice();
      if ($("probe-volts").value !== "" && !steps.includes($("probe-volts").value)) {
        steps.push($("probe-volts").value);
      }
      const current = panel.status && panel.status.probe !== null ? String(panel.status.probe) : "off";
      send("probe " + steps[(steps.indexOf(current) + 1) % steps.length]);
    } else if (event.key === "v" && !event.repeat) {
      event.preventDefault();
      $("probe-mode").value = "custom";
      $("probe-volts").hidden = $("probe-unit").hidden = false;
      $("probe-volts").focus();
      $("probe-volts").select();
    } else if (event.key === ":" && !event.repeat) {
      event.preventDefault();
      $("console").focus();
    } else if (event.key === "[" || event.key === "]") {
      // Steps typed faster than the status comes back add up.
      const base = mclkWanted !== null ? mclkWanted : panel.status ? panel.status.mclk_ppm : 0;
      const step = event.key === "]" ? MCLK_STEP : -MCLK_STEP;
      mclkWanted = Math.max(-MCLK_LIMIT, Math.min(MCLK_LIMIT, base + step));
      send("mclk " + mclkWanted);
    }
  });
  window.addEventListener("keyup", (event) => {
    const button = KEYS[event.key];
    if (button && keysDown.delete(button)) send("release " + button);
  });
  window.addEventListener("blur", () => {
    keysDown.clear();
    send("release all");
  });

  // Bench controls.
  $("probe-mode").addEventListener("change", () => {
    const mode = $("probe-mode").value;
    $("probe-volts").hidden = $("probe-unit").hidden = mode !== "custom";
    if (mode === "custom") send("probe " + (Number($("probe-volts").value) || 0));
    else send("probe " + mode);
  });
  $("probe-volts").addEventListener("keydown", (event) => {
    // Enter takes the typed voltage and gives the keys back to the panel; Escape drops it.
    if (event.key === "Enter" || event.key === "Escape") {
      if (event.key === "Escape") syncProbe(panel.status ? panel.status.probe : null, true);
      $("probe-volts").blur();
    }
  });
  $("probe-volts").addEventListener("change", () => {
    const volts = Math.max(-PROBE_LIMIT, Math.min(PROBE_LIMIT, Number($("probe-volts").value) || 0));
    send("probe " + volts);
  });
  $("mclk").addEventListener("input", () => {
    $("mclk-ppm").value = $("mclk").value;
    send("mclk " + $("mclk").value);
  });
  $("mclk-ppm").addEventListener("change", () => {
    const ppm = Math.max(-MCLK_LIMIT, Math.min(MCLK_LIMIT, Math.round(Number($("mclk-ppm").value) || 0)));
    send("mclk " + ppm);
  });
  $("pace").addEventListener("change", () => send("pace " + $("pace").value));
  $("power").addEventListener("change", () => send($("power").checked ? "power on" : "power off"));
  function traceLink() {
    const seconds = Math.max(0.1, Math.min(10, Number($("vcd-seconds").value) || 1));
    const signals = [];
    if ($("vcd-dds").checked) signals.push("dds", "p1_2");
    if ($("vcd-lcd").checked) signals.push("lcd");
    if (!signals.length) signals.push("p1_2");
    $("save-vcd").href = "trace.vcd?seconds=" + seconds + "&signals=" + signals.join(",");
    $("save-vcd").download = "corvane-last-" + seconds + "s.vcd";
  }
  // The console: the last lines run (by any tab) with their answers, newest last, as they
  // can be pasted into a scenario file.
  const consoleLog = [];
  let consoleSeen = 0;
  function showConsole(s) {
    if (!s.console_count || s.console_count === consoleSeen) return;
    consoleSeen = s.console_count;
    consoleLog.push(s.console_line + "\n  = " + s.console_answer.split("\n").join("\n  = "));
    if (consoleLog.length > 8) consoleLog.shift();
    setText("console-log", consoleLog.join("\n"));
    panel.console = {line: s.console_line, answer: s.console_answer, count: s.console_count};
  }
  $("console").addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      const line = $("console").value.trim();
      if (line) send("console " + line);
      $("console").value = "";
      event.preventDefault();
    } else if (event.key === "Escape") {
      $("console").value = "";
      $("console").blur();
    }
  });

  // Says so when the trace asked for would have no edges: the AD9833 link and P1.2 move only
  // when the output changes, so a steady screen gives them none.
  function traceNote(s) {
    const seconds = Math.max(0.1, Math.min(10, Number($("vcd-seconds").value) || 1));
    const quiet = s && s.power && !$("vcd-lcd").checked && s.vcd_quiet_seconds >= seconds;
    $("vcd-note").hidden = !quiet;
    if (quiet) {
      setText("vcd-note", "no edges in the last " + seconds + " s: the AD9833 link and P1.2 have " +
        "not moved for " + s.vcd_quiet_seconds.toFixed(1) + " s (they move when the output " +
        "changes); take more seconds, or the display link");
    }
  }
  for (const id of ["vcd-seconds", "vcd-dds", "vcd-lcd"]) {
    $(id).addEventListener("input", () => {
      traceLink();
      traceNote(panel.status);
    });
  }
  // A snapshot of the whole bench, named by its virtual time; and one loaded from a file.
  $("save-snapshot").addEventListener("click", () => {
    $("save-snapshot").download = "corvane-" + (panel.status ? panel.status.time.toFixed(3) : "0") + "s.snap";
  });
  $("load-snapshot").addEventListener("click", () => $("snapshot-file").click());
  $("snapshot-file").addEventListener("change", async () => {
    const file = $("snapshot-file").files[0];
    if (!file) return;
    $("snapshot-note").textContent = "loading " + file.name;
    try {
      const response = await fetch("snapshot.snap", {
        method: "POST", headers: {"Content-Type": "application/octet-stream"}, body: file});
      $("snapshot-note").textContent = response.ok ? "loaded " + file.name : (await response.text()).trim();
    } catch (error) {
      $("snapshot-note").textContent = "not loaded: " + error;
    }
    $("snapshot-file").value = "";
  });
  $("save-png").addEventListener("click", () => {
    $("save-png").download = "corvane-display-" + (panel.status ? panel.status.time.toFixed(3) : "0") + "s.png";
  });

  window.addEventListener("resize", fitDisplay);
  fitDisplay();
  connect();
})();
