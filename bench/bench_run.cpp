#include "bench/bench_run.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "bench/front_panel_view.h"
#include "bench/held_button.h"
#include "bench/key_decoder.h"
#include "bench/panel_picture.h"
#include "bench/session_recorder.h"
#include "bench/stop_signals.h"
#include "bench/terminal_session.h"
#include "bench/terminal_writer.h"
#include "panel/flash_state.h"
#include "panel/screen_name.h"
#include "panel/state_directory.h"
#include "runner/console.h"
#include "sim/files/file_io.h"
#include "sim/files/vcd_trace.h"
#include "sim/user_input.h"

namespace corvane::bench {

namespace {

using Clock = std::chrono::steady_clock;
using sim::Ticks;

// The boot shows the main screen after about 6.5 s (splash, Flash/EE wait, four dots).
constexpr Ticks kBootTime = sim::TicksFromMillis(7000);
constexpr Ticks kBootLimit = sim::TicksFromMillis(15000);
// The interactive loop: frames on the terminal, and the share of wall time the simulation
// may take per frame before it is declared behind.
constexpr auto kFramePeriod = std::chrono::milliseconds(40);
constexpr auto kRunBudget = std::chrono::milliseconds(30);
// Slices of virtual time between which a held button can be let go.
constexpr Ticks kSlice = sim::TicksFromMillis(2);
constexpr auto kSavePeriod = std::chrono::seconds(1);
constexpr double kFastForward = 10;
// What p steps the probe through, after off; a typed voltage joins them as the last stop.
constexpr double kProbePresets[] = {0, 5, 12};
// [ and ] move the AD9833's master clock by this much, within the bounds.
constexpr double kMclkStepPpm = 10;
constexpr double kMclkLimitPpm = 2000;
// The longest probe voltage one can type, and the largest that makes sense at the input.
constexpr std::size_t kProbeEntryLength = 8;
// The longest console line one can type: longer than any line of the language needs.
constexpr std::size_t kConsoleEntryLength = 200;
constexpr std::size_t kFaultsShown = 5;
constexpr Ticks kFaultCheckSlice = sim::TicksFromMillis(10);
// The panel picture is drawn for a roomy terminal.
constexpr int kPictureColumns = kPanelPixels + kSidePanelWidth + 4;
constexpr int kPictureRows = kPanelPixels / 2 + 3;

bool MainScreenUp(sim::DisplayPanel &display) {
  return display.Row(4).find("Measurements") != std::string::npos &&
         display.Digits().find_first_not_of(' ') != std::string::npos;
}

class BenchRun {
 public:
  BenchRun(const BenchOptions &options, const panel::EngineChoice &choice)
      : options_(options),
        choice_(choice),
        // A recorded session must replay anywhere, so it starts from the factory cells.
        fresh_(options.fresh || !options.record.empty() || !options.snapshot.empty()),
        board_(sim::BoardOptions{options.display}),
        nominal_mclk_hz_(board_.dds().mclk_hz()) {}

  int Run() {
    if (const int failed = Prepare(); failed != 0) return failed;
    int status = 0;
    if (!options_.render_panel.empty()) {
      status = RenderPanel();
    } else if (isatty(STDOUT_FILENO) && isatty(STDIN_FILENO) &&
               TerminalTakesPanel(std::getenv("TERM"))) {
      status = Interactive();
    } else {
      status = TextMode();
    }
    if (trace_ && !FinishTrace()) status = status == 0 ? 1 : status;
    if (!SaveState(/*quiet=*/false)) status = status == 0 ? 1 : status;
    if (!WriteRecording()) status = status == 0 ? 1 : status;
    Report();
    // Stopped by a signal: the settings are saved, and the exit status says what ended it.
    if (StopSignal() != 0) return 128 + StopSignal();
    return status;
  }

 private:
  std::string Module() const { return DisplayModuleName(options_.display); }
  std::string FlashFile() const { return "flash-" + Module() + ".bin"; }

  // 0 when the run can go on, else the exit status: 2 for a file refused, 1 otherwise.
  int Prepare() {
    std::string error;
    if (auto dir = panel::OpenStateDirectory(&error)) {
      state_dir_ = *dir;
    } else {
      std::fprintf(stderr, "corvane: %s; the settings will not be kept\n", error.c_str());
    }
    if (!fresh_ && state_dir_) {
      // One bench per state file: a second one runs, but keeps nothing.
      long holder = 0;
      lock_ = panel::StateFileLock::TryAcquire(*state_dir_, FlashFile(), &holder, &error);
      if (!lock_.held()) {
        read_only_ = true;
        std::fprintf(stderr,
                     "corvane: %s; this bench runs read-only: its settings changes will not be "
                     "kept\n",
                     error.c_str());
      }
      std::vector<unsigned char> bytes;
      switch (panel::ReadStateFile(*state_dir_, FlashFile(), bytes, &error)) {
        case sim::ReadStatus::kOk:
          if (!panel::LoadSettings(board_.flash(), bytes)) {
            std::fprintf(stderr, "corvane: %s/%s is not a settings file; starting from factory\n",
                         state_dir_->c_str(), FlashFile().c_str());
          }
          break;
        case sim::ReadStatus::kMissing:
          break;
        case sim::ReadStatus::kRefused:
          std::fprintf(stderr, "corvane: %s\n", error.c_str());
          return 2;
      }
    }
    board_.flash().AddChangeListener([this](std::uint32_t address, std::uint32_t size) {
      if (panel::InSettings(address, size)) settings_changed_ = true;
    });
    if (!options_.vcd.empty()) {
      // Written aside and put in place when the run ends.
      if (!vcd_aside_.Open(options_.vcd, error)) {
        std::fprintf(stderr, "corvane: %s\n", error.c_str());
        return 1;
      }
      vcd_file_.open(vcd_aside_.writing_path(), std::ios::binary | std::ios::trunc);
      if (!vcd_file_) {
        std::fprintf(stderr, "corvane: cannot write %s\n", options_.vcd.c_str());
        return 1;
      }
      sim::VcdTrace::Options trace_options;
      std::string reason;
      trace_options.signals = options_.vcd_signals.empty()
                                  ? sim::VcdTrace::kDefaultSignals
                                  : sim::VcdTrace::ParseSignals(options_.vcd_signals, &reason)
                                        .value_or(sim::VcdTrace::kDefaultSignals);
      trace_.emplace(vcd_file_, board_.clock(), trace_options);
      trace_->Attach(board_);
    }
    engine_ = choice_.make(board_, &error);
    if (!engine_) {
      std::fprintf(stderr, "corvane: %s\n", error.c_str());
      return 1;
    }
    // A snapshot that is not this bench's is refused before anything runs.
    if (!options_.snapshot.empty() && !engine_->LoadSnapshotFile(options_.snapshot, error)) {
      std::fprintf(stderr, "corvane: %s\n", error.c_str());
      return 2;
    }
    return 0;
  }

  bool FinishTrace() {
    trace_->Finish();
    vcd_file_.close();
    std::string error = "cannot write " + options_.vcd;
    if (vcd_file_.fail() || !vcd_aside_.Commit(error)) {
      std::fprintf(stderr, "corvane: the trace was not written: %s\n", error.c_str());
      return false;
    }
    std::fprintf(stderr, "corvane: trace written: %s\n", options_.vcd.c_str());
    return true;
  }

  // --fresh runs leave the saved settings alone: they are for trying things out; a bench
  // that another one holds the lock against keeps nothing. While the panel owns the
  // terminal (`quiet`), an error goes into the panel's note, not over the picture.
  bool SaveState(bool quiet) {
    if (fresh_ || read_only_ || !state_dir_ || !settings_changed_) return true;
    std::string error;
    if (!panel::WriteStateFile(*state_dir_, FlashFile(), panel::SaveSettings(board_.flash()),
                               &error, &lock_)) {
      if (quiet) {
        note_ = "settings not saved: " + error;
      } else {
        std::fprintf(stderr, "corvane: %s\n", error.c_str());
      }
      return false;
    }
    settings_changed_ = false;
    return true;
  }

  // Whether the firmware can run on: an engine whose clock no longer moves has stopped
  // (the firmware returned from its entry, or the core is stuck) and would hang the bench.
  bool Running() const { return !stopped_ && board_.powered() && !StopRequested(); }

  void RunTo(Ticks t) {
    while (board_.clock().now() < t && Running()) {
      const Ticks before = board_.clock().now();
      // In slices, so that a firmware that faults without end is stopped soon.
      Ticks next = std::min(t, before + kFaultCheckSlice);
      if (trace_) {
        if (auto boundary = trace_->NextBoundary(board_.clock().now())) {
          next = std::min(next, *boundary);
        }
      }
      engine_->RunUntil(next);
      if (trace_) trace_->Poll();
      if (!trap_ && (trap_ = engine_->FaultReport())) note_ = *trap_;
      if (board_.clock().now() == before) {
        stopped_ = true;
        note_ = "the firmware stopped: time stands still";
      }
      if (board_.faults().total() >= sim::Board::kRunawayFaults) {
        stopped_ = true;
        note_ =
            "stopped: the firmware faulted " + std::to_string(board_.faults().total()) + " times";
      }
    }
  }

  // The w key: the bench as it is now, into the current directory, named by the build and
  // the virtual time (`./corvane run --snapshot FILE` starts from it again).
  void SaveSnapshot() {
    char name[96];
    std::snprintf(name, sizeof name, "corvane-%s-%.3fs.snap", DisplayModuleName(options_.display),
                  board_.clock().seconds());
    std::string error;
    note_ = engine_->SaveSnapshotFile(name, error) ? std::string("snapshot saved: ") + name
                                                   : "snapshot not saved: " + error;
  }

  void Boot() {
    RunTo(kBootTime);
    while (!MainScreenUp(board_.display()) && board_.clock().now() < kBootLimit && Running()) {
      RunTo(board_.clock().now() + sim::TicksFromMillis(250));
    }
  }

  int TextMode() {
    Boot();
    sim::DisplayPanel &display = board_.display();
    std::printf("engine: %s\n", choice_.label.c_str());
    std::printf("display: %s\n", sim::BuildLabel(options_.display));
    std::printf("virtual time: %.3f s\n", board_.clock().seconds());
    std::array<std::string, 8> rows;
    for (int row = 1; row <= 8; ++row) {
      rows[static_cast<std::size_t>(row - 1)] = display.Row(row);
      std::printf("row %d: |%s|\n", row, rows[static_cast<std::size_t>(row - 1)].c_str());
    }
    std::printf("digits: %s\n", panel::DigitsOrScreen(rows, display.Digits()).c_str());
    std::string png = options_.png;
    if (png.empty()) {
      if (!state_dir_) {
        std::fprintf(stderr, "corvane: no state directory for the PNG; give --png PATH\n");
        return 1;
      }
      png = *state_dir_ + "/display-" + Module() + ".png";
    }
    if (!board_.display().WritePng(png)) {
      std::fprintf(stderr, "corvane: cannot write %s\n", png.c_str());
      return 1;
    }
    std::printf("png: %s\n", png.c_str());
    std::fflush(stdout);
    // The text and the picture are there to look at either way, but a trap or a boot that
    // never reached the main screen is a failed run.
    if (trap_) {
      std::fprintf(stderr, "corvane: %s\n", trap_->c_str());
      return 1;
    }
    if (!MainScreenUp(display)) {
      std::fprintf(stderr, "corvane: the main screen did not come up%s\n",
                   stopped_ ? " (the firmware stopped)" : "");
      return 1;
    }
    return 0;
  }

  int RenderPanel() {
    Boot();
    FrontPanelView view = Snapshot(1, std::nullopt);
    const CellScreen screen =
        options_.panel_columns > 0
            ? ComposeFrontPanel(view, options_.panel_columns, options_.panel_rows,
                                ColourModeOfEnvironment() != ColourMode::kNone)
            : ComposeFrontPanel(view, kPictureColumns, kPictureRows);
    std::string error;
    if (!WritePicturePng(Rasterise(screen), options_.render_panel, &error)) {
      std::fprintf(stderr, "corvane: %s\n", error.c_str());
      return 1;
    }
    std::printf("panel: %s\n", options_.render_panel.c_str());
    return 0;
  }

  // A pixel as the glass shows it. The panel model gives the colour the controller holds;
  // how the controller's contrast setting makes it look belongs to the panel model too, and
  // once the model shows it, this is where the bench takes it.
  static Rgb GlassPixel(sim::DisplayPanel &display, int x, int y) { return display.pixel(x, y); }

  // `achieved`: the virtual seconds per wall second the simulation managed of late.
  FrontPanelView Snapshot(double speed, std::optional<double> achieved) {
    FrontPanelView view;
    sim::DisplayPanel &display = board_.display();
    view.display.reserve(static_cast<std::size_t>(kPanelPixels) * kPanelPixels);
    for (int y = 0; y < kPanelPixels; ++y) {
      for (int x = 0; x < kPanelPixels; ++x) view.display.push_back(GlassPixel(display, x, y));
    }
    view.engine = choice_.label;
    view.gdb = *choice_.gdb;
    view.build = sim::BuildLabel(options_.display);
    view.virtual_seconds = board_.clock().seconds();
    view.speed = speed;
    view.achieved = achieved;

    sim::AnalogBoard &analog = board_.analog();
    view.waveform = sim::Name(analog.output_wave());
    // The generator's output and the measuring input apart: the counter and the trace show
    // what the generator makes while the probe holds the input.
    view.counter_hz = analog.output_hz();
    view.square_path = analog.square_path();
    view.dac0_code = board_.dac().code();
    view.duty_cycle = analog.duty_cycle();
    view.sweep_running = board_.timer2().running();
    view.probe = analog.probe();
    view.mclk_hz = board_.dds().mclk_hz();
    view.mclk_offset_ppm = mclk_offset_ppm_;
    view.probe_entry = probe_entry_;
    view.console_entry = console_entry_;
    view.console_answer = console_answer_;

    // Two and a half periods of the output up to now, or a millisecond when it is still.
    const double hz = analog.output_hz();
    double span = hz > 0 ? 2.5 / hz : 1e-3;
    span = std::clamp(span, 2e-6, 1.0);
    const Ticks end = board_.clock().now();
    const Ticks ticks = std::max<Ticks>(1, sim::TicksFromSeconds(span));
    const Ticks begin = end > ticks ? end - ticks : 0;
    const int samples = kScopeColumns * kScopeOversample + 1;
    for (int i = 0; i < samples; ++i) {
      view.scope.push_back(analog.GeneratorVolts(begin + (end - begin) * i / (samples - 1)));
    }
    view.scope_seconds = sim::SecondsFromTicks(end - begin);

    for (int row = 1; row <= 8; ++row) view.rows[row - 1] = display.Row(row);
    view.digits = panel::DigitsOrScreen(view.rows, display.Digits());
    view.held = held_.held();
    view.note = note_;
    return view;
  }

  int Interactive() {
    TerminalSession terminal(STDIN_FILENO, STDOUT_FILENO);
    if (!terminal.ok()) {
      std::fprintf(stderr, "corvane: cannot take over the terminal\n");
      return 1;
    }
    if (state_dir_) {
      note_ = fresh_       ? "factory settings; the saved ones are left alone"
              : read_only_ ? "read-only: another bench holds the settings in " + *state_dir_
                           : "settings kept in " + *state_dir_;
    }
    if (!options_.record.empty()) note_ = "recording to " + options_.record;
    TerminalWriter writer(ColourModeOfEnvironment());
    const bool pixels = writer.mode() != ColourMode::kNone;
    KeyDecoder decoder;
    double speed = options_.speed;
    bool fast = false;
    bool behind = false;
    std::optional<double> achieved;
    // The pace the simulation really kept, measured over about a second of wall time while
    // it falls behind.
    auto pace_wall = Clock::now();
    Ticks pace_virtual = board_.clock().now();
    bool behind_in_pace = false;
    auto wall_origin = Clock::now();
    Ticks virtual_origin = board_.clock().now();
    auto last_frame = Clock::time_point{};
    auto last_save = Clock::now();
    std::optional<sim::Button> pressed;
    const auto port_reads = [this] { return board_.gpio().dat_reads(sim::Buttons::kPort); };
    const auto follow_keys = [&](Clock::time_point now) {
      const auto held = held_.Update(now, board_.clock().now(), port_reads());
      if (held != pressed) {
        pressed = held;
        const std::uint8_t mask = held ? sim::ButtonMask(*held) : 0;
        board_.buttons().HoldMask(mask);
        recorder_.Buttons(board_.clock().now(), mask);
      }
    };

    for (;;) {
      // Behind the wall clock, the simulation gets the time the wait for keys would take.
      const std::string bytes = terminal.ReadKeys(std::chrono::milliseconds(behind ? 0 : 5));
      std::vector<PanelKey> keys = decoder.Feed(bytes);
      // A lone Escape is the key once a wait for more has passed.
      if (bytes.empty() && decoder.pending() && !behind) keys = decoder.FlushPending();
      bool quit = false;
      for (const PanelKey &key : keys) {
        const auto now = Clock::now();
        // While a console line is typed every key is its text, but Ctrl-C, which still quits.
        if (console_entry_ && !(key.kind == PanelKey::Kind::kQuit && key.text == 0x03)) {
          if (TypeConsole(key)) {
            // The line ran the firmware on by itself: the pace goes on from there.
            wall_origin = Clock::now();
            virtual_origin = board_.clock().now();
          }
          continue;
        }
        if (probe_entry_ && key.kind != PanelKey::Kind::kQuit) {
          TypeProbe(key);
          continue;
        }
        if (probe_entry_ && key.text == 'q') {
          probe_entry_.reset();  // q while typing cancels the entry; Ctrl-C still quits
          continue;
        }
        switch (key.kind) {
          case PanelKey::Kind::kQuit:
            quit = true;
            break;
          case PanelKey::Kind::kRedraw:
            writer.Invalidate();
            break;
          case PanelKey::Kind::kFastForward:
            fast = !fast;
            achieved.reset();
            speed = fast ? options_.speed * kFastForward : options_.speed;
            wall_origin = now;
            virtual_origin = board_.clock().now();
            break;
          case PanelKey::Kind::kButton:
            held_.Press(key.button, now, board_.clock().now(), port_reads());
            break;
          case PanelKey::Kind::kProbeCycle:
            SetProbe(NextProbe());
            break;
          case PanelKey::Kind::kProbeType:
            probe_entry_ = "";
            break;
          case PanelKey::Kind::kConsole:
            console_entry_ = "";
            break;
          case PanelKey::Kind::kMclkDown:
          case PanelKey::Kind::kMclkUp:
            StepMclk(key.kind == PanelKey::Kind::kMclkUp ? 1 : -1);
            break;
          case PanelKey::Kind::kSnapshot:
            SaveSnapshot();
            break;
          case PanelKey::Kind::kChar:
          case PanelKey::Kind::kBackspace:
          case PanelKey::Kind::kEscape:
            break;
        }
      }
      if (quit || StopRequested()) break;

      // Virtual time follows the wall clock; when the firmware cannot keep up, the lag is
      // dropped rather than made up in a burst.
      const auto run_start = Clock::now();
      const double elapsed = std::chrono::duration<double>(run_start - wall_origin).count();
      const Ticks target = virtual_origin + sim::TicksFromSeconds(elapsed * speed);
      behind = false;
      while (board_.clock().now() < target && Running()) {
        follow_keys(Clock::now());
        RunTo(std::min(target, board_.clock().now() + kSlice));
        if (Clock::now() - run_start > kRunBudget) {
          behind = board_.clock().now() < target;
          break;
        }
      }
      follow_keys(Clock::now());
      if (behind) {
        wall_origin = Clock::now();
        virtual_origin = board_.clock().now();
        behind_in_pace = true;
      }
      if (const auto now = Clock::now(); now - pace_wall >= std::chrono::seconds(1)) {
        const double wall = std::chrono::duration<double>(now - pace_wall).count();
        const double pace = sim::SecondsFromTicks(board_.clock().now() - pace_virtual) / wall;
        achieved = behind_in_pace ? std::optional<double>(pace) : std::nullopt;
        pace_wall = now;
        pace_virtual = board_.clock().now();
        behind_in_pace = false;
      }

      const auto now = Clock::now();
      if (terminal.TakeResized()) writer.Invalidate();
      if (now - last_frame >= kFramePeriod) {
        last_frame = now;
        const TerminalSize size = terminal.size();
        terminal.Write(writer.Frame(
            ComposeFrontPanel(Snapshot(speed, achieved), size.columns, size.rows, pixels)));
      }
      if (settings_changed_ && now - last_save >= kSavePeriod) {
        last_save = now;
        SaveState(/*quiet=*/true);
      }
    }
    board_.buttons().ReleaseAll();
    recorder_.Buttons(board_.clock().now(), 0);
    return 0;
  }

  void SetProbe(std::optional<double> volts) {
    board_.analog().set_probe(volts);
    recorder_.Probe(board_.clock().now(), volts);
  }

  // The stop after the present one: off, the presets, the typed voltage, off again.
  std::optional<double> NextProbe() {
    std::vector<std::optional<double>> stops = {std::nullopt};
    for (const double v : kProbePresets) stops.push_back(v);
    if (typed_probe_) stops.push_back(*typed_probe_);
    const std::optional<double> now = board_.analog().probe();
    for (std::size_t i = 0; i < stops.size(); ++i) {
      if (stops[i] == now) return stops[(i + 1) % stops.size()];
    }
    return std::nullopt;
  }

  // A key while a probe voltage is typed: digits, a sign and a point go into it, Backspace
  // takes one back, Enter sets the voltage, Escape leaves it as it was.
  // A key of the console line; true when it ran the line.
  bool TypeConsole(const PanelKey &key) {
    std::string &entry = *console_entry_;
    if (key.kind == PanelKey::Kind::kEscape) {
      console_entry_.reset();
    } else if (key.kind == PanelKey::Kind::kBackspace) {
      if (!entry.empty()) entry.pop_back();
    } else if (key.kind == PanelKey::Kind::kButton && key.button == sim::Button::kSet &&
               (key.text == '\r' || key.text == '\n')) {
      const std::string line = entry;
      console_entry_.reset();
      if (line.find_first_not_of(' ') == std::string::npos) return false;
      const Ticks start = board_.clock().now();
      const runner::Console::Answer answer = runner::Console(*engine_).Run(line);
      console_answer_ = line + "\n" + answer.text;
      if (answer.text.rfind("not run:", 0) != 0)
        recorder_.Console(start, line, board_.clock().now());
      return true;
    } else if (key.text >= 0x20 && key.text < 0x7F && entry.size() < kConsoleEntryLength) {
      entry += key.text;
    }
    return false;
  }

  void TypeProbe(const PanelKey &key) {
    std::string &entry = *probe_entry_;
    if (key.kind == PanelKey::Kind::kEscape) {
      probe_entry_.reset();
    } else if (key.kind == PanelKey::Kind::kBackspace) {
      if (!entry.empty()) entry.pop_back();
    } else if (key.kind == PanelKey::Kind::kButton && key.button == sim::Button::kSet) {
      if (const std::optional<double> volts = sim::ProbeVolts(entry, sim::VoltUnit::kNone)) {
        typed_probe_ = *volts;
        SetProbe(*volts);
        probe_entry_.reset();
      }
    } else if (key.text != 0 && entry.size() < kProbeEntryLength &&
               (std::isdigit(static_cast<unsigned char>(key.text)) || key.text == '.' ||
                (key.text == '-' && entry.empty()))) {
      entry += key.text;
    }
  }

  void StepMclk(int direction) {
    mclk_offset_ppm_ =
        std::clamp(mclk_offset_ppm_ + direction * kMclkStepPpm, -kMclkLimitPpm, kMclkLimitPpm);
    const double hz = nominal_mclk_hz_ * (1 + mclk_offset_ppm_ * 1e-6);
    board_.dds().set_mclk_hz(hz);
    recorder_.Mclk(board_.clock().now(), hz);
  }

  bool WriteRecording() {
    if (options_.record.empty()) return true;
    sim::DisplayPanel &display = board_.display();
    std::array<std::string, 8> rows;
    for (int row = 1; row <= 8; ++row) rows[static_cast<std::size_t>(row - 1)] = display.Row(row);
    const std::string engine = options_.engine == EngineKind::kHost ? "host" : "emu";
    const std::string build = sim::DisplayMakerName(options_.display);
    const std::string text = recorder_.Scenario(
        {"A session at the front panel, recorded by `corvane run --record`: the buttons as they",
         "were held, the probe and the clock as they were set, at their virtual times. It started",
         "from the factory Flash/EE cells on the " + engine + " engine with the " + build +
             " display; replay it",
         "with: ./corvane scenario --engine " + engine + " --display " + build + " FILE"},
        board_.clock().now(), rows, display.Digits());
    // Written aside and renamed: a kill leaves the previous recording whole.
    std::string error;
    if (!sim::WriteFileAtomically(options_.record, text.data(), text.size(), error)) {
      std::fprintf(stderr, "corvane: %s\n", error.c_str());
      return false;
    }
    std::fprintf(stderr, "corvane: the session is in %s\n", options_.record.c_str());
    return true;
  }

  // The first few faults say what went wrong; the rest are its echo, counted.
  void Report() const {
    if (trap_ && isatty(STDOUT_FILENO) && isatty(STDIN_FILENO)) {
      std::fprintf(stderr, "corvane: %s\n", trap_->c_str());
    }
    const sim::BoundedLog<sim::BusFault> &faults = board_.faults();
    for (std::size_t i = 0; i < faults.size() && i < kFaultsShown; ++i) {
      std::fprintf(stderr, "corvane: %s\n", sim::Describe(faults[i]).c_str());
    }
    if (faults.total() > kFaultsShown) {
      std::fprintf(stderr, "corvane: %llu bus faults in all\n",
                   static_cast<unsigned long long>(faults.total()));
    }
  }

  const BenchOptions &options_;
  const panel::EngineChoice &choice_;
  const bool fresh_;
  // Torn down engine first, then the trace, then the board and the file they write to.
  sim::AtomicFile vcd_aside_;
  std::ofstream vcd_file_;
  sim::Board board_;
  std::optional<sim::VcdTrace> trace_;
  std::unique_ptr<sim::Engine> engine_;
  const double nominal_mclk_hz_;
  std::optional<std::string> state_dir_;
  panel::StateFileLock lock_;
  bool read_only_ = false;
  bool settings_changed_ = false;
  bool stopped_ = false;
  HeldButton held_;
  std::string note_;
  SessionRecorder recorder_;
  std::optional<std::string> probe_entry_;
  std::optional<std::string> console_entry_;
  std::string console_answer_;  // the last console line and what it gave
  std::optional<double> typed_probe_;
  double mclk_offset_ppm_ = 0;
  std::optional<std::string> trap_;  // the first trap the firmware took, as its report line
};

}  // namespace

int RunBench(const BenchOptions &options, const panel::EngineChoice &engine) {
  CatchStopSignals();
  return BenchRun(options, engine).Run();
}

}  // namespace corvane::bench
