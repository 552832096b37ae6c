// The last seconds of the instrument's traced signals, kept in memory so that the panel can
// hand out a value-change dump of "the last N seconds" at any moment.
//
// The pins of the trace (the display link on P0.4, P0.5, P3.4, P3.5 and the path select
// P1.2) move up to a few million times a virtual second while the firmware draws, so they
// are kept packed: one byte of the five levels and the time since the previous change as a
// variable-length number, about two bytes a change, in chunks of kChunkBytes. The AD9833
// link's bytes (a few ten thousand a second during a sweep) are kept as the SPI master
// reports them, in blocks of kSpiBlock. Whatever is older than kKeptSeconds, or beyond
// kMaxBytes of pin changes, is dropped a chunk (or block) at a time.
//
// A chunk or block that is full is never changed again, so a window hands out the full ones
// shared, and copies only the last of each (at most a chunk and a block): taking a window
// costs the instrument's thread next to nothing, and the download that writes it out keeps
// what it needs alive however long it takes.
//
// The dump itself is written by the bench's own VcdTrace from a replay of the kept changes,
// so it has the same signals, names and form as `--vcd`.
#ifndef CORVANE_WEB_SIGNAL_RECORDER_H
#define CORVANE_WEB_SIGNAL_RECORDER_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "sim/clock.h"
#include "sim/files/vcd_trace.h"
#include "sim/peripherals/spi_master.h"

namespace corvane::sim {
class Board;
}

namespace corvane::web {

class SignalRecorder {
 public:
  static constexpr double kKeptSeconds = 10;
  static constexpr std::size_t kChunkBytes = 1 << 20;
  static constexpr std::size_t kMaxBytes = 64 * kChunkBytes;
  static constexpr std::size_t kMaxSpiBytes = 1 << 20;
  static constexpr std::size_t kSpiBlock = 4096;

  // The five traced pins as one byte.
  enum Pin : std::uint8_t { kLcdClk = 1, kLcdCs = 2, kLcdData = 4, kLcdRst = 8, kP12 = 16 };

  struct Chunk {
    sim::Ticks start = 0;  // the levels below held from here
    std::uint8_t levels = 0;
    sim::Ticks last = 0;  // time of the last change in `bytes`
    std::uint8_t last_levels = 0;
    std::vector<std::uint8_t> bytes;
  };

  using SpiBlock = std::vector<sim::SpiByte>;

  // What was kept between two times, to be written out away from the instrument: the chunks
  // and blocks that cover it (SPI bytes outside [from, to] are left out when written).
  struct Window {
    sim::Ticks from = 0;
    sim::Ticks to = 0;
    std::vector<std::shared_ptr<const Chunk>> chunks;
    std::vector<std::shared_ptr<const SpiBlock>> spi;
  };

  // The sizes are the defaults above but for tests, which need small chunks to see them go.
  explicit SignalRecorder(std::size_t chunk_bytes = kChunkBytes, std::size_t max_bytes = kMaxBytes)
      : chunk_bytes_(chunk_bytes), max_bytes_(max_bytes) {}

  // Listens to the board's GPIO and SPI master from now on; the board must outlive the
  // recorder's listening (the recorder is made per board).
  void Attach(sim::Board &board);

  // The inputs, as the board's listeners deliver them (`now` the board's time).
  void OnGpio(int port, std::uint8_t port_levels, sim::Ticks now);
  void OnSpiByte(const sim::SpiByte &byte);

  // The first time still kept.
  sim::Ticks kept_from() const;
  // When the AD9833 link (an SPI byte began) or P1.2 last moved; nullopt when neither has
  // since recording began. A steady screen moves neither: a trace of them shows no edges.
  std::optional<sim::Ticks> last_output_change() const;
  std::size_t bytes_kept() const { return bytes_kept_; }

  // The last `seconds` up to `now`, or as much of it as is kept.
  Window Extract(double seconds, sim::Ticks now) const;

  // The dump of a window, as `--vcd` writes a run, of the signals chosen.
  static void WriteVcd(const Window &window, std::ostream &out,
                       sim::VcdTrace::SignalSet signals = sim::VcdTrace::kAllSignals);

 private:
  void Record(std::uint8_t levels, sim::Ticks now);
  void Trim(sim::Ticks now);

  std::size_t chunk_bytes_;
  std::size_t max_bytes_;
  std::uint8_t levels_ = 0;
  sim::Ticks origin_ = 0;  // when recording began
  std::deque<std::shared_ptr<Chunk>> chunks_;
  std::size_t bytes_kept_ = 0;
  std::deque<std::shared_ptr<SpiBlock>> spi_;
  std::size_t spi_bytes_ = 0;
  std::optional<sim::Ticks> last_path_change_;  // P1.2
};

}  // namespace corvane::web

#endif
