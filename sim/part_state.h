// The state of the board's parts, saved and restored whole: what a snapshot of the bench is
// made of (emu/snapshot.h). Each part writes every field that decides what it does next and
// reads them back in the same order; the board walks its parts in one fixed order
// (Board::SaveState), each in a section of its own that is checked by name and length.
//
// What a part leaves out, and why:
// - Wiring: the clock, the GPIO and the chips a model is connected to, listeners and
//   watchers. They are the board's construction, the same in every process of one build.
// - Caches: whatever a model keeps to answer faster (the ADC's line of the DDS's phase) is
//   dropped on restore and built again when asked.
// - Event logs (the display's frames, the AD9833's words, the SPI bytes, the Flash/EE
//   commands): records of what happened, for tests and tools, of up to megabytes. A snapshot
//   keeps only their counts: after a restore a log starts empty and goes on numbering from
//   the count it had, so that a mark taken before still finds what comes after it.
// - Fault logs are kept whole: they are short, and they decide whether a run passed.
//
// Numbers are written little-endian whatever the host, doubles bit for bit, so that a
// snapshot restores to the same bits on any machine.
#ifndef CORVANE_SIM_PART_STATE_H
#define CORVANE_SIM_PART_STATE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sim/bounded_log.h"

namespace corvane::sim {

class StateWriter {
 public:
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void U16(std::uint16_t v) { Little(v, 2); }
  void U32(std::uint32_t v) { Little(v, 4); }
  void U64(std::uint64_t v) { Little(v, 8); }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F64(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    U64(bits);
  }
  void Bytes(const void *data, std::size_t size) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  void Text(std::string_view text) {
    U32(static_cast<std::uint32_t>(text.size()));
    Bytes(text.data(), text.size());
  }

  // A section: its name, then its length, filled in by End.
  std::size_t Begin(std::string_view name);
  void End(std::size_t begun);

  const std::vector<std::uint8_t> &bytes() const { return bytes_; }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }
  void Reserve(std::size_t size) { bytes_.reserve(size); }

 private:
  void Little(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t> bytes_;
};

// Reads what a StateWriter wrote. Reading past the end, or a section of another name or
// length, makes the reader fail: every later read gives 0 and ok() stays false, so a part
// reads on without a check after each field and the caller checks once at the end.
class StateReader {
 public:
  StateReader(const std::uint8_t *data, std::size_t size) : p_(data), end_(data + size) {}
  explicit StateReader(const std::vector<std::uint8_t> &bytes)
      : StateReader(bytes.data(), bytes.size()) {}

  std::uint8_t U8() { return static_cast<std::uint8_t>(Little(1)); }
  bool Bool() { return U8() != 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Little(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Little(4)); }
  std::uint64_t U64() { return Little(8); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  double F64() {
    const std::uint64_t bits = U64();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  void Bytes(void *data, std::size_t size);
  std::string Text(std::size_t longest = 4096);
  // A count of entries that each take at least `entry_bytes`: more than the rest of the
  // input could hold fails the reader (so that a damaged count cannot ask for gigabytes).
  std::size_t Count(std::size_t entry_bytes);

  // The section `name` that StateWriter::Begin started: a reader of exactly its bytes, which
  // the caller reads and then hands to Finish. A missing section or another name fails both.
  StateReader Section(std::string_view name);
  // Checks that `section` was read whole and without failing; fails this reader otherwise.
  void Finish(const StateReader &section);

  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }
  bool at_end() const { return p_ == end_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

 private:
  std::uint64_t Little(int n);
  const std::uint8_t *p_;
  const std::uint8_t *end_;
  bool ok_ = true;
};

// A part of the board whose state a snapshot holds.
class PartState {
 public:
  virtual void SaveState(StateWriter &out) const = 0;
  // Reads what SaveState wrote. On a reader that fails part of the way the part may be
  // left half restored: the caller restores a saved copy of the whole board then.
  virtual void RestoreState(StateReader &in) = 0;

 protected:
  ~PartState() = default;
};

// An event log in a snapshot: its count only (see above).
template <typename T>
void SaveLogCount(StateWriter &out, const BoundedLog<T> &log) {
  out.U64(log.total());
}
template <typename T>
void RestoreLogCount(StateReader &in, BoundedLog<T> &log) {
  log.RestartAt(in.U64());
}

// A fault log in a snapshot: its count and every entry it holds.
template <typename T, typename WriteEntry>
void SaveLog(StateWriter &out, const BoundedLog<T> &log, WriteEntry write) {
  out.U64(log.total());
  out.U64(log.size());
  for (const T &entry : log) write(out, entry);
}
template <typename T, typename ReadEntry>
void RestoreLog(StateReader &in, BoundedLog<T> &log, ReadEntry read) {
  const std::uint64_t total = in.U64();
  const std::size_t held = in.Count(1);
  if (held > log.capacity() || held > total) in.Fail();
  if (!in.ok()) return;
  log.RestartAt(total - held);
  for (std::size_t i = 0; i < held && in.ok(); ++i) log.push_back(read(in));
}

}  // namespace corvane::sim

#endif
