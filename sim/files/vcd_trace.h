// A value-change dump (VCD, nanosecond timescale) of the instrument's pins and links, for
// GTKWave and for sigrok's protocol decoders:
//
//   lcd_clk, lcd_cs, lcd_data, lcd_rst   the display link, P0.4, P0.5, P3.5, P3.4, as the pins
//                                        move (decode: spi, wordsize 9, cpol 1, cpha 1)
//   dds_sclk, dds_mosi, dds_fsync        the AD9833 link, drawn from each byte the SPI master
//                                        sends to the pins: eight clock periods at the byte's
//                                        bit rate, FSYNC low across each 16-bit word as the
//                                        board frames them (decode: spi, wordsize 16, cpol 1,
//                                        cpha 0)
//   p1_2                                 the output path select
//
// sigrok: `sigrok-cli -I vcd:compress=10000 -i trace.vcd -P spi:clk=lcd_clk:mosi=lcd_data:
// cs=lcd_cs:wordsize=9:cpol=1:cpha=1 -A spi=mosi-data`; without compress, sigrok fills every
// nanosecond of the idle gaps and takes seconds per tenth of a second of trace.
//
// Which of them a trace records is the caller's choice (ParseSignals: groups lcd, dds and
// p1_2, or single names). The command lines record the AD9833 link and p1_2 unless told
// otherwise (kDefaultSignals): the display link is left out unless asked for: its clock moves
// millions of times a second while the display is drawn, some 35 MB of trace per second of an idle
// main screen, against kilobytes for the rest.
//
// The trace records only inside its window [from, to) and while it is on, so that a long run
// gives a small file. Times are those of the board's clock plus an offset: a scenario that
// power-cycles continues the same file from a new process, whose clock starts again at 0.
//
// Use: construct on an open stream, Attach to the board before the firmware runs, call
// Finish when the run ends (the destructor does it too).
#ifndef CORVANE_SIM_FILES_VCD_TRACE_H
#define CORVANE_SIM_FILES_VCD_TRACE_H

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "sim/clock.h"
#include "sim/peripherals/spi_master.h"

namespace corvane::sim {

class Board;

class VcdTrace {
 public:
  enum Signal { kLcdClk, kLcdCs, kLcdData, kLcdRst, kDdsSclk, kDdsMosi, kDdsFsync, kP12, kCount };
  // A set of signals, bit 1 << Signal for each.
  using SignalSet = std::uint32_t;
  static constexpr SignalSet kAllSignals = (1u << kCount) - 1;
  // What the command lines record without --vcd-signals.
  static constexpr SignalSet kDefaultSignals =
      1u << kDdsSclk | 1u << kDdsMosi | 1u << kDdsFsync | 1u << kP12;

  // "lcd,dds,p1_2", "dds_mosi,p1_2", "all": the set, or nullopt with `error` set.
  static std::optional<SignalSet> ParseSignals(std::string_view list, std::string *error);
  static const char *SignalName(Signal signal);

  struct Options {
    std::uint64_t from_ns = 0;
    std::uint64_t to_ns = std::numeric_limits<std::uint64_t>::max();
    // Trace time of the board's tick 0. With `append` the header is already in the file
    // (an earlier process wrote it) and this run continues it.
    std::uint64_t offset_ns = 0;
    bool append = false;
    SignalSet signals = kAllSignals;
  };

  VcdTrace(std::ostream &out, const Clock &clock, const Options &options);
  VcdTrace(std::ostream &out, const Clock &clock) : VcdTrace(out, clock, Options{}) {}
  ~VcdTrace();
  VcdTrace(const VcdTrace &) = delete;
  VcdTrace &operator=(const VcdTrace &) = delete;

  // Listens to the board's GPIO and SPI master and takes the pins' present levels.
  void Attach(Board &board);

  // The inputs, as the board's listeners deliver them.
  void OnGpio(int port, std::uint8_t levels);
  void OnSpiByte(const SpiByte &byte);

  // `trace on` / `trace off`, from the clock's present time.
  void set_enabled(bool on);
  bool enabled() const { return enabled_; }

  // The first board time after `t` at which the window opens or closes, so that a runner can
  // stop there and call Poll: the trace then starts and ends on time even when no pin moves.
  std::optional<Ticks> NextBoundary(Ticks t) const;
  void Poll();

  // Writes what is pending and the closing timestamp; nothing is recorded after it.
  void Finish();
  bool finished() const { return finished_; }

  // Trace time of the clock's present time.
  std::uint64_t NowNs() const { return NsFromTicks(clock_.now()); }

 private:
  struct Edge {
    Signal signal;
    bool level;
  };

  std::uint64_t NsFromTicks(double ticks) const;
  void WriteHeader();
  bool Recording(std::uint64_t ns) const;
  void Queue(std::uint64_t ns, Signal signal, bool level);
  // Applies every queued edge up to `ns` and writes those inside the recorded spans.
  void Flush(std::uint64_t ns);
  void Apply(std::uint64_t ns);
  void Set(std::uint64_t ns, Signal signal, bool level);
  void WriteTime(std::uint64_t ns);
  bool Traced(int signal) const { return (options_.signals >> signal) & 1; }

  std::ostream &out_;
  const Clock &clock_;
  Options options_;
  bool enabled_ = true;
  bool recording_ = false;
  bool finished_ = false;
  bool dumped_ = false;
  std::optional<std::uint64_t> written_time_;
  std::uint64_t last_ns_ = 0;  // the latest time applied
  std::multimap<std::uint64_t, Edge> pending_;
  std::array<bool, kCount> level_{};
  std::array<int, kCount> written_{};  // -1: not yet written in this file
};

}  // namespace corvane::sim

#endif
