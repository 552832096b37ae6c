#include "web/signal_recorder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "sim/board.h"
#include "sim/vcd_trace.h"

namespace corvane::web {

namespace {

struct PinPlace {
  int port;
  int pin;
  std::uint8_t bit;
};
constexpr std::array<PinPlace, 5> kPlaces = {{
    {0, 4, SignalRecorder::kLcdClk},
    {0, 5, SignalRecorder::kLcdCs},
    {3, 5, SignalRecorder::kLcdData},
    {3, 4, SignalRecorder::kLcdRst},
    {1, 2, SignalRecorder::kP12},
}};

bool Traced(int port) { return port == 0 || port == 1 || port == 3; }

// The traced pins of `port` as the port's level byte (the others read 0).
std::uint8_t PortLevels(int port, std::uint8_t levels) {
  std::uint8_t out = 0;
  for (const PinPlace &p : kPlaces) {
    if (p.port == port && (levels & p.bit) != 0) out = static_cast<std::uint8_t>(out | 1u << p.pin);
  }
  return out;
}

sim::Ticks Span(double seconds) { return sim::TicksFromSeconds(std::max(0.0, seconds)); }

std::uint64_t Nanoseconds(sim::Ticks t) {
  return static_cast<std::uint64_t>(
      std::llround(static_cast<double>(t) * 1e9 / static_cast<double>(sim::kMasterHz)));
}

// Walks the changes of a chunk in order.
class ChunkReader {
 public:
  explicit ChunkReader(const SignalRecorder::Chunk &chunk)
      : bytes_(chunk.bytes), time_(chunk.start), levels_(chunk.levels) {}

  bool Next() {
    if (at_ >= bytes_.size()) return false;
    levels_ = bytes_[at_++];
    sim::Ticks delta = 0;
    for (int shift = 0; at_ < bytes_.size(); shift += 7) {
      const std::uint8_t b = bytes_[at_++];
      delta |= static_cast<sim::Ticks>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) break;
    }
    time_ += delta;
    return true;
  }
  sim::Ticks time() const { return time_; }
  std::uint8_t levels() const { return levels_; }

 private:
  const std::vector<std::uint8_t> &bytes_;
  std::size_t at_ = 0;
  sim::Ticks time_;
  std::uint8_t levels_;
};

}  // namespace

void SignalRecorder::Attach(sim::Board &board) {
  levels_ = 0;
  for (const PinPlace &p : kPlaces) {
    if (board.gpio().pin(p.port, p.pin)) levels_ = static_cast<std::uint8_t>(levels_ | p.bit);
  }
  origin_ = board.clock().now();
  const sim::Clock &clock = board.clock();
  board.gpio().AddListener(
      [this, &clock](int port, std::uint8_t levels) { OnGpio(port, levels, clock.now()); });
  board.spi().AddByteListener([this](const sim::SpiByte &byte) { OnSpiByte(byte); });
}

void SignalRecorder::OnGpio(int port, std::uint8_t port_levels, sim::Ticks now) {
  if (!Traced(port)) return;
  std::uint8_t levels = levels_;
  for (const PinPlace &p : kPlaces) {
    if (p.port != port) continue;
    levels =
        static_cast<std::uint8_t>((port_levels >> p.pin) & 1 ? levels | p.bit : levels & ~p.bit);
  }
  if (levels == levels_) return;
  if ((levels ^ levels_) & kP12) last_path_change_ = now;
  Record(levels, now);
  levels_ = levels;
}

void SignalRecorder::Record(std::uint8_t levels, sim::Ticks now) {
  if (chunks_.empty() || chunks_.back().bytes.size() + 12 > chunk_bytes_) {
    Chunk chunk;
    chunk.start = chunks_.empty() ? origin_ : chunks_.back().last;
    chunk.levels = chunks_.empty() ? levels_ : chunks_.back().last_levels;
    chunk.last = chunk.start;
    chunk.last_levels = chunk.levels;
    chunk.bytes.reserve(chunk_bytes_);
    chunks_.push_back(std::move(chunk));
    bytes_kept_ += chunk_bytes_;
    Trim(now);
  }
  Chunk &chunk = chunks_.back();
  chunk.bytes.push_back(levels);
  sim::Ticks delta = now > chunk.last ? now - chunk.last : 0;
  do {
    const auto low = static_cast<std::uint8_t>(delta & 0x7F);
    delta >>= 7;
    chunk.bytes.push_back(delta != 0 ? static_cast<std::uint8_t>(low | 0x80) : low);
  } while (delta != 0);
  chunk.last = std::max(chunk.last, now);
  chunk.last_levels = levels;
}

std::optional<sim::Ticks> SignalRecorder::last_output_change() const {
  std::optional<sim::Ticks> last = last_path_change_;
  if (!spi_.empty() && (!last || spi_.back().start > *last)) last = spi_.back().start;
  return last;
}

void SignalRecorder::OnSpiByte(const sim::SpiByte &byte) {
  spi_.push_back(byte);
  Trim(byte.start);
}

// A chunk goes once the next one starts before the kept span: nothing of it is needed.
void SignalRecorder::Trim(sim::Ticks now) {
  const sim::Ticks span = Span(kKeptSeconds);
  const sim::Ticks oldest = now > span ? now - span : 0;
  while (chunks_.size() > 1 && (bytes_kept_ > max_bytes_ || chunks_[1].start <= oldest)) {
    chunks_.pop_front();
    bytes_kept_ -= chunk_bytes_;
  }
  const sim::Ticks pins_from = kept_from();
  while (!spi_.empty() &&
         (spi_.size() > kMaxSpiBytes || spi_.front().start < std::max(oldest, pins_from))) {
    spi_.pop_front();
  }
}

sim::Ticks SignalRecorder::kept_from() const {
  return chunks_.empty() ? origin_ : chunks_.front().start;
}

SignalRecorder::Window SignalRecorder::Extract(double seconds, sim::Ticks now) const {
  Window window;
  const sim::Ticks span = Span(seconds);
  window.to = now;
  window.from = std::max(kept_from(), now > span ? now - span : 0);
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    const bool ends_before = i + 1 < chunks_.size() && chunks_[i + 1].start <= window.from;
    if (!ends_before) window.chunks.push_back(chunks_[i]);
  }
  if (window.chunks.empty()) {
    // Nothing moved since recording began: the present levels held throughout.
    Chunk still;
    still.start = window.from;
    still.levels = levels_;
    window.chunks.push_back(still);
  }
  for (const sim::SpiByte &byte : spi_) {
    if (byte.start >= window.from && byte.start <= now) window.spi.push_back(byte);
  }
  return window;
}

void SignalRecorder::WriteVcd(const Window &window, std::ostream &out,
                              sim::VcdTrace::SignalSet signals) {
  sim::Clock clock;
  clock.AdvanceTo(window.from);
  sim::VcdTrace::Options options;
  // The levels at `from` are set just before the recorded span opens, so that the dump
  // starts with them rather than with the trace's defaults.
  options.from_ns = Nanoseconds(window.from) + 1;
  options.signals = signals;
  sim::VcdTrace trace(out, clock, options);

  std::uint8_t levels = window.chunks.front().levels;
  std::size_t chunk = 0;
  std::optional<ChunkReader> reader;
  reader.emplace(window.chunks[chunk]);
  bool have_change = false;
  const auto advance = [&]() {
    for (;;) {
      if (reader->Next()) return true;
      if (++chunk >= window.chunks.size()) return false;
      reader.emplace(window.chunks[chunk]);
    }
  };
  have_change = advance();
  // Up to `from`: only the levels count.
  while (have_change && reader->time() <= window.from) {
    levels = reader->levels();
    have_change = advance();
  }
  for (const int port : {0, 1, 3}) trace.OnGpio(port, PortLevels(port, levels));

  std::size_t next_spi = 0;
  while (have_change || next_spi < window.spi.size()) {
    const bool pin_first = have_change && (next_spi >= window.spi.size() ||
                                           reader->time() <= window.spi[next_spi].start);
    if (pin_first) {
      if (reader->time() > window.to) break;
      clock.AdvanceTo(reader->time());
      const std::uint8_t changed = levels ^ reader->levels();
      levels = reader->levels();
      for (const int port : {0, 1, 3}) {
        if (PortLevels(port, changed) != 0) trace.OnGpio(port, PortLevels(port, levels));
      }
      have_change = advance();
    } else {
      const sim::SpiByte &byte = window.spi[next_spi++];
      clock.AdvanceTo(byte.start);
      trace.OnSpiByte(byte);
    }
  }
  clock.AdvanceTo(window.to);
  trace.Finish();
}

}  // namespace corvane::web
