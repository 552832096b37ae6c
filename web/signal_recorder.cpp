/*
 * Records the level changes of a few port pins and the SPI bytes of a running board, and replays a
 * chosen span of them as a VCD trace. Attach registers the listeners that feed OnGpio and
 * OnSpiByte; pin changes are packed into chunks, SPI bytes are gathered in blocks, and Trim drops
 * the oldest of both. Extract gathers a Window that shares the full chunks and blocks and copies
 * the growing ones, and WriteVcd works from that window alone. A chunk or block must therefore
 * stay unchanged once a newer one follows it.
 */
#include "web/signal_recorder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "sim/board.h"
#include "sim/files/vcd_trace.h"

namespace corvane::web {

namespace {

struct PinPlace {
  int port;
  int pin;
  std::uint8_t bit;
};
// Ties each traced pin to its bit in the packed level byte. A pin on a further port also needs
// that port in Traced and in the port lists of WriteVcd.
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
    // With kLcdData and kLcdRst set, port 3 comes out as 0x20 | 0x10 = 0x30.
    if (p.port == port && (levels & p.bit) != 0) out = static_cast<std::uint8_t>(out | 1u << p.pin);
  }
  return out;
}

// A negative span counts as zero, and so does NaN, because std::max returns its first argument
// when the comparison is false.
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

  // Decodes one entry: a byte with the new levels, then the ticks since the previous entry, seven
  // bits to a byte, lowest first, with the high bit set while more follow. 300 ticks are stored as
  // 0xAC 0x02, read back as 0x2C + (2 << 7).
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
  // A reference, so the chunk must outlive the reader.
  const std::vector<std::uint8_t> &bytes_;
  std::size_t at_ = 0;
  sim::Ticks time_;
  std::uint8_t levels_;
};

}  // namespace

// The listeners hold `this` and a reference to the board's clock, so the recorder must stay in
// place for as long as the board can call them. The pins are read first so that the first
// notification is compared with the levels the board really has.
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

// Merges one port's byte into the packed levels and leaves the bits of other ports alone. A
// notification that moves no traced pin ends at the comparison and takes no space.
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
  // Record must run before levels_ is updated: the first chunk takes its opening levels from there
  // and would otherwise open with the new ones.
  Record(levels, now);
  levels_ = levels;
}

void SignalRecorder::Record(std::uint8_t levels, sim::Ticks now) {
  // An entry is one level byte and a delta of at most ten bytes for 64 bits, so twelve free bytes
  // hold any entry and none is split between chunks.
  if (chunks_.empty() || chunks_.back()->bytes.size() + 12 > chunk_bytes_) {
    auto chunk = std::make_shared<Chunk>();
    // A new chunk opens with the time and levels of the previous chunk's last entry, so it can be
    // decoded without the chunks before it.
    chunk->start = chunks_.empty() ? origin_ : chunks_.back()->last;
    chunk->levels = chunks_.empty() ? levels_ : chunks_.back()->last_levels;
    chunk->last = chunk->start;
    chunk->last_levels = chunk->levels;
    chunk->bytes.reserve(chunk_bytes_);
    chunks_.push_back(std::move(chunk));
    // Counts the reserved size, not the bytes used; Trim subtracts the same amount.
    bytes_kept_ += chunk_bytes_;
    Trim(now);
  }
  Chunk &chunk = *chunks_.back();
  chunk.bytes.push_back(levels);
  sim::Ticks delta = now > chunk.last ? now - chunk.last : 0;
  // The loop runs at least once, so a zero delta still writes its byte. Without it the reader
  // would take the next entry's levels for the delta.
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
  // The newest block is never empty, since OnSpiByte fills it as soon as it is added, so back() is
  // valid here.
  if (!spi_.empty() && (!last || spi_.back()->back().start > *last)) {
    last = spi_.back()->back().start;
  }
  return last;
}

void SignalRecorder::OnSpiByte(const sim::SpiByte &byte) {
  if (spi_.empty() || spi_.back()->size() >= kSpiBlock) {
    spi_.push_back(std::make_shared<SpiBlock>());
    spi_.back()->reserve(kSpiBlock);
  }
  spi_.back()->push_back(byte);
  ++spi_bytes_;
  Trim(byte.start);
}

// A chunk goes once the next one starts before the kept span: nothing of it is needed.
void SignalRecorder::Trim(sim::Ticks now) {
  const sim::Ticks span = Span(kKeptSeconds);
  const sim::Ticks oldest = now > span ? now - span : 0;
  // The newest chunk always stays, as Record is about to write to it. The byte limit can drop
  // chunks that are still inside the kept span, and kept_from() then moves forward.
  while (chunks_.size() > 1 && (bytes_kept_ > max_bytes_ || chunks_[1]->start <= oldest)) {
    chunks_.pop_front();
    bytes_kept_ -= chunk_bytes_;
  }
  // A block goes once all of it is older than what is kept, or the rest is enough.
  const sim::Ticks spi_from = std::max(oldest, kept_from());
  // This follows the chunk loop because spi_from depends on the chunks that are left.
  while (spi_.size() > 1 && (spi_bytes_ - spi_.front()->size() >= kMaxSpiBytes ||
                             spi_.front()->back().start < spi_from)) {
    spi_bytes_ -= spi_.front()->size();
    spi_.pop_front();
  }
}

sim::Ticks SignalRecorder::kept_from() const {
  return chunks_.empty() ? origin_ : chunks_.front()->start;
}

SignalRecorder::Window SignalRecorder::Extract(double seconds, sim::Ticks now) const {
  Window window;
  const sim::Ticks span = Span(seconds);
  window.to = now;
  // Asking for more than is kept gives a shorter window rather than an error.
  window.from = std::max(kept_from(), now > span ? now - span : 0);
  // The full chunks and blocks are shared as they are; the last of each, still growing, is
  // copied.
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    // A chunk covers the time up to the next one's start. With starts at 0, 100 and 200 and `from`
    // at 150, the first is skipped and the second kept. The last chunk is never skipped.
    const bool ends_before = i + 1 < chunks_.size() && chunks_[i + 1]->start <= window.from;
    if (ends_before) continue;
    if (i + 1 < chunks_.size()) {
      window.chunks.push_back(chunks_[i]);
    } else {
      window.chunks.push_back(std::make_shared<const Chunk>(*chunks_[i]));
    }
  }
  if (window.chunks.empty()) {
    // Nothing moved since recording began: the present levels held throughout.
    auto still = std::make_shared<Chunk>();
    still->start = window.from;
    still->levels = levels_;
    window.chunks.push_back(std::move(still));
  }
  for (std::size_t i = 0; i < spi_.size(); ++i) {
    // A block that straddles `from` is taken whole; WriteVcd passes over its earlier bytes.
    if (spi_[i]->back().start < window.from) continue;
    if (i + 1 < spi_.size()) {
      window.spi.push_back(spi_[i]);
    } else {
      window.spi.push_back(std::make_shared<const SpiBlock>(*spi_[i]));
    }
  }
  return window;
}

// Merges two time-ordered streams, pin changes and SPI bytes, into the trace, moving a clock of
// its own to each recorded time. The window needs at least one chunk, which Extract guarantees.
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

  std::uint8_t levels = window.chunks.front()->levels;
  std::size_t chunk = 0;
  std::optional<ChunkReader> reader;
  reader.emplace(*window.chunks[chunk]);
  bool have_change = false;
  // Steps to the next change, moving on to the following chunk when one runs out; false means the
  // window has no more.
  const auto advance = [&]() {
    for (;;) {
      if (reader->Next()) return true;
      if (++chunk >= window.chunks.size()) return false;
      reader.emplace(*window.chunks[chunk]);
    }
  };
  have_change = advance();
  // Up to `from`: only the levels count.
  while (have_change && reader->time() <= window.from) {
    levels = reader->levels();
    have_change = advance();
  }
  for (const int port : {0, 1, 3}) trace.OnGpio(port, PortLevels(port, levels));

  // The SPI bytes of the window's span, in order across the blocks.
  std::size_t block = 0, in_block = 0;
  // Returns the current byte without stepping past it, so the caller must increase in_block before
  // asking for the next.
  const auto next_spi = [&]() -> const sim::SpiByte * {
    for (; block < window.spi.size(); ++block, in_block = 0) {
      const SpiBlock &bytes = *window.spi[block];
      while (in_block < bytes.size()) {
        const sim::SpiByte &byte = bytes[in_block];
        if (byte.start > window.to) return nullptr;
        if (byte.start >= window.from) return &byte;
        ++in_block;
      }
    }
    return nullptr;
  };
  const sim::SpiByte *spi = next_spi();
  while (have_change || spi != nullptr) {
    // On equal times the pin change goes first, so a level set at the very tick a byte starts is
    // in the trace before that byte.
    const bool pin_first = have_change && (spi == nullptr || reader->time() <= spi->start);
    if (pin_first) {
      // Stopping here loses no SPI byte of the window: any that is left starts no earlier than
      // this change.
      if (reader->time() > window.to) break;
      clock.AdvanceTo(reader->time());
      const std::uint8_t changed = levels ^ reader->levels();
      levels = reader->levels();
      for (const int port : {0, 1, 3}) {
        // Ports with no changed traced pin are not reported again.
        if (PortLevels(port, changed) != 0) trace.OnGpio(port, PortLevels(port, levels));
      }
      have_change = advance();
    } else {
      clock.AdvanceTo(spi->start);
      trace.OnSpiByte(*spi);
      ++in_block;
      spi = next_spi();
    }
  }
  // Moves the clock to the end of the window even if the last event came earlier, so that Finish
  // sees the full span.
  clock.AdvanceTo(window.to);
  trace.Finish();
}

}  // namespace corvane::web
