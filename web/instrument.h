// The one instrument a web panel server runs: the board of the display build with its saved
// Flash/EE settings and an engine running the firmware on it, paced against the wall clock,
// worked by the commands of every tab and published to all of them through a PanelFeed.
//
// Threads: Run() owns the board and the engine and is the only thread that touches them;
// the server's threads hand commands and requests over through Post and the Request
// functions, which may be called from any thread.
//
// Buttons: see TabButtons.
//
// Power: switching off saves the settings pages and takes the board down; switching on
// builds a new board with those pages, as a power cycle of the unit keeps its Flash/EE.
#ifndef CORVANE_WEB_INSTRUMENT_H
#define CORVANE_WEB_INSTRUMENT_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "panel/engine_choice.h"
#include "sim/board.h"
#include "web/panel_feed.h"
#include "web/panel_protocol.h"
#include "web/panel_status.h"
#include "web/settings_store.h"
#include "web/signal_recorder.h"
#include "web/tab_buttons.h"

namespace corvane::web {

struct InstrumentOptions {
  sim::DisplayKind display = sim::kShippedDisplay;
  bool fresh = false;
  double speed = 1;  // virtual seconds per wall second at start
};

class Instrument {
 public:
  Instrument(const InstrumentOptions &options, panel::EngineChoice engine, PanelFeed &feed);
  ~Instrument();
  Instrument(const Instrument &) = delete;
  Instrument &operator=(const Instrument &) = delete;

  // Reads the saved settings and switches the unit on; false with `error` set when the
  // settings file is refused (state_refused()) or the engine cannot be made.
  bool Start(std::string *error);
  bool state_refused() const { return state_refused_; }

  // Runs the instrument until `stop` is set, then saves the settings. Returns 0, or 1 when
  // the last save failed.
  int Run(const std::atomic<bool> &stop);

  // From any thread.
  void Post(int tab, const PanelCommand &command);
  void TabOpened(int tab);
  void TabClosed(int tab);  // lets go of the tab's buttons
  // The display as a PNG (black while the unit is off).
  std::future<std::vector<unsigned char>> RequestPng();
  // A snapshot file of the whole bench as it is now (emu/snapshot.h), or the one-line reason
  // there is none (the unit is off, the engine takes none).
  struct SnapshotReply {
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  std::future<SnapshotReply> RequestSnapshot();
  // The bench as a snapshot file's bytes hold it: empty when done, else the one-line reason
  // nothing changed. From then on the settings file is left alone: the cells are the
  // snapshot's, not this unit's.
  std::future<std::string> LoadSnapshot(std::vector<std::uint8_t> bytes);
  // What the trace recorder kept of the last `seconds`; nullopt while the unit is off.
  std::future<std::optional<SignalRecorder::Window>> RequestTrace(double seconds);

  const std::string &settings_note() const { return settings_.note(); }
  bool keeps_settings() const { return settings_.keeps_changes(); }

 private:
  using WallClock = std::chrono::steady_clock;

  struct Unit;
  struct TabCommand {
    int tab;
    PanelCommand command;
  };
  struct TabEvent {
    int tab;
    bool opened;
  };
  struct PngRequest {
    std::shared_ptr<std::promise<std::vector<unsigned char>>> reply;
  };
  struct TraceRequest {
    double seconds;
    std::shared_ptr<std::promise<std::optional<SignalRecorder::Window>>> reply;
  };
  struct SnapshotRequest {
    std::shared_ptr<std::promise<SnapshotReply>> reply;
  };
  struct SnapshotLoad {
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<std::promise<std::string>> reply;
  };
  using Message =
      std::variant<TabCommand, TabEvent, PngRequest, TraceRequest, SnapshotRequest, SnapshotLoad>;

  void Enqueue(Message message);
  void HandleMessages();
  void Handle(const TabCommand &command);
  void Press(int tab, sim::Button button, bool down);
  void ReleaseTab(int tab);
  void UpdateButtons();
  void SetPace(double speed);
  void RunConsoleLine(const std::string &line);
  bool PowerOn(std::string *error);
  void PowerOff();
  bool Running() const;
  void RunTo(sim::Ticks t);
  bool RunPaced();
  void SampleSweep();
  std::vector<sim::Rgb> DisplayPixels() const;
  void PublishDisplay(bool force);
  void PublishStatus();
  void SaveIfChanged(bool force);
  std::string Load(const std::vector<std::uint8_t> &bytes);

  InstrumentOptions options_;
  panel::EngineChoice engine_choice_;
  PanelFeed &feed_;
  SettingsStore settings_;

  std::mutex inbox_mutex_;
  std::condition_variable inbox_changed_;
  std::deque<Message> inbox_;
  bool stopping_ = false;

  std::unique_ptr<Unit> unit_;
  std::optional<std::vector<unsigned char>> flash_pages_;  // kept while the unit is off
  bool settings_changed_ = false;
  bool from_snapshot_ = false;  // a snapshot was loaded: its cells are not to be saved
  bool state_refused_ = false;
  std::string save_error_;

  TabButtons buttons_;
  std::uint8_t applied_ = 0;  // the buttons the board holds

  std::optional<double> probe_volts_;
  std::string console_line_;
  std::string console_answer_;
  int console_count_ = 0;
  double mclk_ppm_ = 0;

  // Pace.
  double speed_;
  WallClock::time_point wall_origin_;
  sim::Ticks virtual_origin_ = 0;
  WallClock::time_point pace_wall_;
  sim::Ticks pace_virtual_ = 0;
  double pace_ = 0;
  bool behind_ = false;
  bool behind_in_window_ = false;

  // The output frequency during a sweep, sampled as the run goes.
  struct SweepSample {
    sim::Ticks when;
    double hz;
  };
  std::deque<SweepSample> sweep_;

  std::string last_display_;
  WallClock::time_point last_display_check_{};
  WallClock::time_point last_status_{};
  WallClock::time_point last_save_{};
};

}  // namespace corvane::web

#endif
