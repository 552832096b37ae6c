#include "web/instrument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panel/flash_state.h"
#include "panel/screen_name.h"
#include "runner/console.h"
#include "sim/files/png_image.h"

namespace corvane::web {

namespace {

using sim::Ticks;

// Slices of virtual time between which buttons and the wall clock are looked at again.
constexpr Ticks kSlice = sim::TicksFromMillis(2);
// The display is looked at this often and sent when it changed: 60 frames a second.
constexpr auto kDisplayPeriod = std::chrono::microseconds(16667);
// What each display period keeps back from the simulation for publishing and the commands:
// the simulation that has not caught up by then is behind.
constexpr auto kPublishReserve = std::chrono::milliseconds(2);
constexpr auto kStatusPeriod = std::chrono::milliseconds(50);
constexpr auto kSavePeriod = std::chrono::seconds(1);
constexpr auto kPaceWindow = std::chrono::seconds(1);
// The share of the pace asked for below which the simulation is behind, and the one it must
// keep again to be caught up.
constexpr double kBehindBelow = 0.95;
constexpr double kCaughtUpAt = 0.99;
// The scope: 2.5 periods of the output, or during a sweep the last seconds of frequency.
constexpr int kScopeSamples = 400;
constexpr double kSweepSeconds = 5;
// How many slices a console line waits at most for the clicks before it to be seen.
constexpr int kConsoleSettleSteps = 500;

}  // namespace

// One power-on of the unit. Torn down engine first, then the recorder, then the board.
struct Instrument::Unit {
  explicit Unit(const sim::BoardOptions &options) : board(options) {}
  // Members are destroyed in reverse order of declaration, so this order must stay: the recorder
  // is attached to the board and the engine is made from it.
  sim::Board board;
  SignalRecorder recorder;
  std::unique_ptr<sim::Engine> engine;
  // Set by RunTo and not cleared again; a new power-on builds a new Unit and so starts afresh.
  bool stopped = false;  // the engine's clock no longer moves
};

Instrument::Instrument(const InstrumentOptions &options, panel::EngineChoice engine,
                       PanelFeed &feed)
    : options_(options),
      engine_choice_(std::move(engine)),
      feed_(feed),
      settings_(options.display, options.fresh),
      speed_(options.speed) {}

// Defaulted here, where Unit is a complete type, because unique_ptr needs that to delete it.
Instrument::~Instrument() = default;

bool Instrument::Start(std::string *error) {
  if (!settings_.Open()) {
    state_refused_ = true;
    *error = settings_.note();
    return false;
  }
  flash_pages_ = settings_.saved();
  return PowerOn(error);
}

bool Instrument::PowerOn(std::string *error) {
  if (unit_) return true;
  sim::BoardOptions board_options;
  board_options.display = options_.display;
  auto unit = std::make_unique<Unit>(board_options);
  if (flash_pages_) panel::LoadSettings(unit->board.flash(), *flash_pages_);
  unit->board.flash().AddChangeListener([this](std::uint32_t address, std::uint32_t size) {
    if (panel::InSettings(address, size)) settings_changed_ = true;
  });
  unit->board.dds().set_mclk_hz(sim::Ad9833::kDefaultMclkHz * (1 + mclk_ppm_ * 1e-6));
  unit->board.analog().set_probe(probe_volts_);
  unit->recorder.Attach(unit->board);
  unit->engine = engine_choice_.make(unit->board, error);
  if (!unit->engine) return false;
  unit_ = std::move(unit);
  applied_ = 0;
  buttons_.Reset();
  sweep_.clear();
  UpdateButtons();
  wall_origin_ = pace_wall_ = WallClock::now();
  virtual_origin_ = pace_virtual_ = 0;
  return true;
}

void Instrument::PowerOff() {
  if (!unit_) return;
  flash_pages_ = panel::SaveSettings(unit_->board.flash());
  SaveIfChanged(true);
  unit_.reset();
  buttons_.Reset();
  applied_ = 0;
  settings_changed_ = false;
  sweep_.clear();
}

bool Instrument::Running() const { return unit_ && !unit_->stopped && unit_->board.powered(); }

void Instrument::Enqueue(Message message) {
  {
    std::lock_guard<std::mutex> lock(inbox_mutex_);
    // Tested under the lock that Run takes to set stopping_. A message therefore either gets in
    // before that and is met by Run's last HandleMessages, or is turned away here; a request
    // cannot fall between the two. Commands and tab events turned away are dropped.
    if (!stopping_) {
      inbox_.push_back(std::move(message));
      inbox_changed_.notify_one();
      return;
    }
  }
  // Stopped: a request gets its (empty) answer at once, so that no server thread waits.
  if (auto *png = std::get_if<PngRequest>(&message)) png->reply->set_value({});
  if (auto *trace = std::get_if<TraceRequest>(&message)) trace->reply->set_value(std::nullopt);
}

void Instrument::Post(int tab, const PanelCommand &command) { Enqueue(TabCommand{tab, command}); }
void Instrument::TabOpened(int tab) { Enqueue(TabEvent{tab, true}); }
void Instrument::TabClosed(int tab) { Enqueue(TabEvent{tab, false}); }

std::future<std::vector<unsigned char>> Instrument::RequestPng() {
  auto reply = std::make_shared<std::promise<std::vector<unsigned char>>>();
  // Must come before Enqueue, since reply is moved into the message and is null afterwards.
  auto future = reply->get_future();
  Enqueue(PngRequest{std::move(reply)});
  return future;
}

std::future<Instrument::SnapshotReply> Instrument::RequestSnapshot() {
  auto reply = std::make_shared<std::promise<SnapshotReply>>();
  auto future = reply->get_future();
  Enqueue(SnapshotRequest{std::move(reply)});
  return future;
}

std::future<std::string> Instrument::LoadSnapshot(std::vector<std::uint8_t> bytes) {
  auto reply = std::make_shared<std::promise<std::string>>();
  auto future = reply->get_future();
  Enqueue(SnapshotLoad{std::move(bytes), std::move(reply)});
  return future;
}

// After a load the bench is the snapshot's: the pace starts again from its moment, and the
// probe and clock the panel shows are the ones it holds; the tabs' buttons are let go.
std::string Instrument::Load(const std::vector<std::uint8_t> &bytes) {
  if (!unit_) return "the unit is off";
  std::string error;
  if (!unit_->engine->RestoreSnapshot(bytes, error)) return error;
  from_snapshot_ = true;
  unit_->stopped = false;
  sim::Board &board = unit_->board;
  probe_volts_ = board.analog().probe();
  mclk_ppm_ = (board.dds().mclk_hz() / sim::Ad9833::kDefaultMclkHz - 1) * 1e6;
  buttons_.Reset();
  applied_ = board.buttons().held();
  sweep_.clear();
  SetPace(speed_);
  PublishDisplay(true);
  return "";
}

std::future<std::optional<SignalRecorder::Window>> Instrument::RequestTrace(double seconds) {
  auto reply = std::make_shared<std::promise<std::optional<SignalRecorder::Window>>>();
  auto future = reply->get_future();
  Enqueue(TraceRequest{seconds, std::move(reply)});
  return future;
}

void Instrument::HandleMessages() {
  std::deque<Message> messages;
  {
    std::lock_guard<std::mutex> lock(inbox_mutex_);
    messages.swap(inbox_);
  }
  bool changed = false;
  for (Message &message : messages) {
    if (auto *command = std::get_if<TabCommand>(&message)) {
      Handle(*command);
      changed = true;
    } else if (auto *event = std::get_if<TabEvent>(&message)) {
      if (event->opened) {
        buttons_.AddTab(event->tab);
      } else {
        buttons_.RemoveTab(event->tab);
        UpdateButtons();
      }
      changed = true;
    } else if (auto *png = std::get_if<PngRequest>(&message)) {
      png->reply->set_value(
          sim::EncodePng(sim::DisplayPanel::kSize, sim::DisplayPanel::kSize, DisplayPixels()));
    } else if (auto *request = std::get_if<SnapshotRequest>(&message)) {
      SnapshotReply reply;
      if (!unit_) {
        reply.error = "the unit is off";
      } else {
        unit_->engine->TakeSnapshot(reply.bytes, reply.error);
      }
      request->reply->set_value(std::move(reply));
    } else if (auto *load = std::get_if<SnapshotLoad>(&message)) {
      load->reply->set_value(Load(load->bytes));
      changed = true;
    } else if (auto *trace = std::get_if<TraceRequest>(&message)) {
      std::optional<SignalRecorder::Window> window;
      if (unit_) window = unit_->recorder.Extract(trace->seconds, unit_->board.clock().now());
      trace->reply->set_value(std::move(window));
    }
  }
  if (changed) PublishStatus();
}

void Instrument::Handle(const TabCommand &message) {
  const int tab = message.tab;
  std::visit(
      [&](const auto &command) {
        using T = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<T, PressCommand>) {
          Press(tab, command.button, command.down);
        } else if constexpr (std::is_same_v<T, ReleaseAllCommand>) {
          ReleaseTab(tab);
        } else if constexpr (std::is_same_v<T, ProbeCommand>) {
          probe_volts_ = command.volts;
          if (unit_) unit_->board.analog().set_probe(probe_volts_);
        } else if constexpr (std::is_same_v<T, MclkCommand>) {
          mclk_ppm_ = command.ppm;
          if (unit_) {
            unit_->board.dds().set_mclk_hz(sim::Ad9833::kDefaultMclkHz * (1 + mclk_ppm_ * 1e-6));
          }
        } else if constexpr (std::is_same_v<T, PaceCommand>) {
          SetPace(command.speed);
        } else if constexpr (std::is_same_v<T, ConsoleCommand>) {
          RunConsoleLine(command.line);
        } else if constexpr (std::is_same_v<T, PowerCommand>) {
          std::string error;
          if (command.on && !PowerOn(&error)) {
            std::fprintf(stderr, "corvane web: cannot switch on: %s\n", error.c_str());
          } else if (!command.on) {
            PowerOff();
          }
          PublishDisplay(true);
        }
      },
      message.command);
}

void Instrument::Press(int tab, sim::Button button, bool down) {
  if (!unit_) return;
  buttons_.Press(tab, button, down, unit_->board.clock().now(),
                 unit_->board.gpio().dat_reads(sim::Buttons::kPort));
  UpdateButtons();
}

void Instrument::ReleaseTab(int tab) {
  buttons_.ReleaseTab(tab);
  UpdateButtons();
}

// The mask is worked out from the present virtual time and port reading, which is why RunPaced
// calls this between slices and not just after a command. The board is touched only when the mask
// differs from applied_.
void Instrument::UpdateButtons() {
  if (!unit_) return;
  const std::uint8_t held = buttons_.Update(unit_->board.clock().now(),
                                            unit_->board.gpio().dat_reads(sim::Buttons::kPort));
  if (held != applied_) unit_->board.buttons().HoldMask(held);
  applied_ = held;
}

// A console line runs the firmware on by itself (a wait, a press): the pace then goes on from
// where it left the clock.
void Instrument::RunConsoleLine(const std::string &line) {
  console_line_ = line;
  ++console_count_;
  if (!unit_ || unit_->stopped) {
    console_answer_ = unit_ ? "not run: the firmware stopped" : "not run: the unit is off";
  } else {
    // A click still held until the firmware has seen it is let go first, as the run would
    // have let it go; a button a tab holds down stays held for the line.
    for (int i = 0; i < kConsoleSettleSteps && applied_ != 0 && Running(); ++i) {
      RunTo(unit_->board.clock().now() + kSlice);
      UpdateButtons();
    }
    console_answer_ = runner::Console(*unit_->engine).Run(line).text;
    SetPace(speed_);
    PublishDisplay(true);
  }
  PublishStatus();
}

void Instrument::SetPace(double speed) {
  speed_ = speed;
  wall_origin_ = WallClock::now();
  virtual_origin_ = unit_ ? unit_->board.clock().now() : 0;
  behind_ = false;
  // The pace kept is measured afresh at the new pace.
  behind_in_window_ = false;
  pace_wall_ = wall_origin_;
  pace_virtual_ = virtual_origin_;
}

void Instrument::RunTo(Ticks t) {
  sim::Board &board = unit_->board;
  while (board.clock().now() < t && Running()) {
    const Ticks before = board.clock().now();
    unit_->engine->RunUntil(t);
    // RunUntil may return short of t, and the loop then calls it again. A call that does not move
    // the clock at all would repeat for ever, so it marks the unit stopped, which makes Running
    // false and ends the loop.
    if (board.clock().now() == before) {
      unit_->stopped = true;
      std::fprintf(stderr, "corvane web: the firmware stopped: time stands still\n");
    }
  }
}

// Virtual time follows the wall clock at the pace asked for; when the firmware cannot keep
// up, the lag is dropped rather than made up in a burst.
// True when it fell behind.
bool Instrument::RunPaced() {
  if (!Running() || speed_ <= 0) return false;
  sim::Board &board = unit_->board;
  const auto start = WallClock::now();
  // About 14.7 ms after the last display check, when Run is ready for the next one, but at least 2
  // ms from now, so that a pass starting late still gets time to simulate.
  const auto deadline =
      std::max(start + kPublishReserve, last_display_check_ + kDisplayPeriod - kPublishReserve);
  const double elapsed = std::chrono::duration<double>(start - wall_origin_).count();
  // At speed 0.5, 4 s of wall time after the origin puts the target 2 s of virtual time past it.
  const Ticks target = virtual_origin_ + sim::TicksFromSeconds(elapsed * speed_);
  bool behind = false;
  while (board.clock().now() < target && Running()) {
    UpdateButtons();
    RunTo(std::min(target, board.clock().now() + kSlice));
    SampleSweep();
    // Looked at after the slice, so a pass with time owed runs at least one slice even when the
    // deadline has gone.
    if (WallClock::now() >= deadline) {
      behind = board.clock().now() < target;
      break;
    }
  }
  UpdateButtons();
  if (behind) {
    // The lag beyond a couple of display periods is dropped, so that the simulation never
    // runs a burst to make up for it, yet always has the next slice to run.
    const auto now = WallClock::now();
    const double wall = std::chrono::duration<double>(now - wall_origin_).count();
    const Ticks due = virtual_origin_ + sim::TicksFromSeconds(wall * speed_);
    // At speed 1 this is about 33 ms. If 100 ms are owed, the virtual origin moves back by about
    // 67 ms and later targets move with it, leaving 33 ms to catch up.
    const Ticks keep =
        sim::TicksFromSeconds(std::chrono::duration<double>(kDisplayPeriod).count() * 2 * speed_);
    if (due > board.clock().now() + keep) virtual_origin_ -= due - (board.clock().now() + keep);
    // Remembered until Run closes its one-second window, so the published flag holds steady
    // instead of flickering from pass to pass.
    behind_in_window_ = true;
  }
  return behind;
}

void Instrument::SampleSweep() {
  sim::Board &board = unit_->board;
  const Ticks now = board.clock().now();
  // Timer 2 running is what marks a sweep. Clearing once it is seen stopped keeps the old sweep's
  // samples out of the next plot.
  if (!board.timer2().running()) {
    sweep_.clear();
    return;
  }
  sweep_.push_back({now, board.analog().output_hz()});
  const Ticks span = sim::TicksFromSeconds(kSweepSeconds);
  while (!sweep_.empty() && sweep_.front().when + span < now) sweep_.pop_front();
}

std::vector<sim::Rgb> Instrument::DisplayPixels() const {
  constexpr int kSize = sim::DisplayPanel::kSize;
  std::vector<sim::Rgb> pixels(static_cast<std::size_t>(kSize) * kSize, sim::Rgb{0, 0, 0});
  if (!unit_) return pixels;
  const sim::DisplayPanel &display = unit_->board.display();
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x)
      pixels[static_cast<std::size_t>(y) * kSize + x] = display.pixel(x, y);
  }
  return pixels;
}

void Instrument::PublishDisplay(bool force) {
  const std::vector<sim::Rgb> pixels = DisplayPixels();
  std::string frame;
  // One tag byte, then red, green and blue for each pixel, row by row.
  frame.reserve(1 + pixels.size() * 3);
  frame.push_back(static_cast<char>(kDisplayFrameTag));
  for (const sim::Rgb &p : pixels) {
    frame.push_back(static_cast<char>(p.r));
    frame.push_back(static_cast<char>(p.g));
    frame.push_back(static_cast<char>(p.b));
  }
  // Publishing raises the feed's sequence number and wakes the senders, so an unchanged frame ends
  // here unless forced.
  if (!force && frame == last_display_) return;
  last_display_ = frame;
  feed_.PublishDisplay(std::move(frame));
}

void Instrument::PublishStatus() {
  PanelStatus s;
  s.engine = engine_choice_.label;
  if (!engine_choice_.gdb->empty()) s.engine += ", GDB on " + *engine_choice_.gdb;
  s.build = sim::BuildLabel(options_.display);
  s.state = settings_.note();
  // A save that failed keeps nothing until one succeeds again.
  s.state_kept = settings_.keeps_changes() && save_error_.empty();
  if (!save_error_.empty()) s.state = save_error_;
  s.power = unit_ != nullptr;
  s.speed = speed_;
  s.pace = pace_;
  s.behind = behind_;
  s.probe_volts = probe_volts_;
  s.console_line = console_line_;
  s.console_answer = console_answer_;
  s.console_count = console_count_;
  s.mclk_ppm = mclk_ppm_;
  s.held = unit_ ? applied_ : 0;
  s.tabs = buttons_.tabs();
  if (unit_) {
    sim::Board &board = unit_->board;
    s.stopped = unit_->stopped;
    s.virtual_seconds = board.clock().seconds();
    sim::AnalogBoard &analog = board.analog();
    s.waveform = sim::Name(analog.output_wave());
    // The generator's output apart from the measuring input: the counter and the trace show
    // what the generator makes while the probe holds the input (shown as the probe).
    s.counter_hz = analog.output_hz();
    s.square_path = analog.square_path();
    s.dac0_code = board.dac().code();
    s.duty_cycle = analog.duty_cycle();
    s.sweep_running = board.timer2().running();
    const Ticks end = board.clock().now();
    if (s.sweep_running && sweep_.size() >= 2) {
      s.scope_sweep = true;
      const Ticks begin = sweep_.front().when;
      s.scope_seconds = sim::SecondsFromTicks(end - begin);
      // The latest sample at or before each point of the plot.
      std::size_t at = 0;
      for (int i = 0; i < kScopeSamples; ++i) {
        const Ticks t = begin + (end - begin) * static_cast<Ticks>(i) / (kScopeSamples - 1);
        while (at + 1 < sweep_.size() && sweep_[at + 1].when <= t) ++at;
        s.scope.push_back(sweep_[at].hz);
      }
    } else {
      const double hz = analog.output_hz();
      const double span = std::clamp(hz > 0 ? 2.5 / hz : 1e-3, 2e-6, 1.0);
      const Ticks ticks = std::max<Ticks>(1, sim::TicksFromSeconds(span));
      const Ticks begin = end > ticks ? end - ticks : 0;
      s.scope_seconds = sim::SecondsFromTicks(end - begin);
      for (int i = 0; i < kScopeSamples; ++i) {
        s.scope.push_back(analog.GeneratorVolts(begin + (end - begin) * static_cast<Ticks>(i) /
                                                            (kScopeSamples - 1)));
      }
    }
    sim::DisplayPanel &display = board.display();
    for (int row = 1; row <= 8; ++row) s.rows[static_cast<std::size_t>(row - 1)] = display.Row(row);
    s.digits = panel::DigitsOrScreen(s.rows, display.Digits());
    s.vcd_seconds = std::min(SignalRecorder::kKeptSeconds,
                             sim::SecondsFromTicks(end - unit_->recorder.kept_from()));
    const std::optional<Ticks> moved = unit_->recorder.last_output_change();
    s.vcd_quiet_seconds =
        std::min(s.vcd_seconds,
                 moved && *moved <= end ? sim::SecondsFromTicks(end - *moved) : s.vcd_seconds);
  }
  feed_.PublishStatus(StatusJson(s));
  last_status_ = WallClock::now();
}

void Instrument::SaveIfChanged(bool force) {
  if (!unit_ || !settings_changed_ || from_snapshot_) return;
  const auto now = WallClock::now();
  if (!force && now - last_save_ < kSavePeriod) return;
  last_save_ = now;
  std::string error;
  if (settings_.Save(unit_->board.flash(), &error)) {
    settings_changed_ = false;
    save_error_.clear();
  } else if (error != save_error_) {
    save_error_ = error;
    std::fprintf(stderr, "corvane web: %s\n", error.c_str());
  }
}

int Instrument::Run(const std::atomic<bool> &stop) {
  PublishDisplay(true);
  PublishStatus();
  while (!stop.load()) {
    HandleMessages();
    const bool behind = RunPaced();

    const auto now = WallClock::now();
    if (now - pace_wall_ >= kPaceWindow) {
      const double wall = std::chrono::duration<double>(now - pace_wall_).count();
      const Ticks virtual_now = unit_ ? unit_->board.clock().now() : 0;
      pace_ = virtual_now >= pace_virtual_
                  ? sim::SecondsFromTicks(virtual_now - pace_virtual_) / wall
                  : 0;
      // One measure for both the figure and the notice: the pace kept over the window, which
      // must fall clearly below the pace asked for to start the notice and come back nearly
      // to it to end it, so that it neither flickers nor says "behind" beside "1.00x".
      if (!Running() || speed_ <= 0) {
        behind_ = false;
      } else if (!behind_) {
        behind_ = behind_in_window_ && pace_ < speed_ * kBehindBelow;
      } else {
        behind_ = pace_ < speed_ * kCaughtUpAt;
      }
      behind_in_window_ = false;
      pace_wall_ = now;
      pace_virtual_ = virtual_now;
    }
    if (now >= last_display_check_ + kDisplayPeriod - kPublishReserve) {
      last_display_check_ = now;
      PublishDisplay(false);
    }
    if (now - last_status_ >= kStatusPeriod) PublishStatus();
    SaveIfChanged(false);

    if (behind) continue;
    // Caught up: wait until the next slice of virtual time is due (after falling behind
    // that is at once), the next display period or a command, whichever comes first.
    auto wake = last_display_check_ + kDisplayPeriod;
    if (Running() && speed_ > 0) {
      const Ticks ahead = unit_->board.clock().now() + kSlice - virtual_origin_;
      const auto due =
          wall_origin_ + std::chrono::duration_cast<WallClock::duration>(
                             std::chrono::duration<double>(sim::SecondsFromTicks(ahead) / speed_));
      wake = std::min(wake, due);
    }
    std::unique_lock<std::mutex> lock(inbox_mutex_);
    inbox_changed_.wait_until(lock, wake, [&] { return !inbox_.empty() || stop.load(); });
  }
  if (unit_) flash_pages_ = panel::SaveSettings(unit_->board.flash());
  SaveIfChanged(true);
  // Requests still waiting get their answer, and later ones get theirs at once, so that no
  // server thread waits for ever.
  {
    std::lock_guard<std::mutex> lock(inbox_mutex_);
    stopping_ = true;
  }
  HandleMessages();
  return save_error_.empty() ? 0 : 1;
}

}  // namespace corvane::web
