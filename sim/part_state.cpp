/*
 * Implements section framing and the bounds-checked reads of a snapshot. Begin writes a name and a
 * zero length, which End overwrites once the contents are in. When reading, a failure stays in
 * ok_, and Finish passes a section's failure on to its parent.
 */
#include "sim/part_state.h"

namespace corvane::sim {

std::size_t StateWriter::Begin(std::string_view name) {
  Text(name);
  const std::size_t at = bytes_.size();
  U64(0);
  return at;
}

void StateWriter::End(std::size_t begun) {
  // begun is the offset of the 8-byte length field, which is not counted: begun 10 with 30 bytes
  // in all gives 12.
  const std::uint64_t length = bytes_.size() - begun - 8;
  for (int i = 0; i < 8; ++i) bytes_[begun + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

std::uint64_t StateReader::Little(int n) {
  if (!ok_ || remaining() < static_cast<std::size_t>(n)) {
    ok_ = false;
    return 0;
  }
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= std::uint64_t{p_[i]} << (8 * i);
  p_ += n;
  return v;
}

void StateReader::Bytes(void *data, std::size_t size) {
  if (!ok_ || remaining() < size) {
    ok_ = false;
    std::memset(data, 0, size);
    return;
  }
  std::memcpy(data, p_, size);
  p_ += size;
}

std::string StateReader::Text(std::size_t longest) {
  const std::uint32_t size = U32();
  if (!ok_ || size > longest || size > remaining()) {
    ok_ = false;
    return {};
  }
  std::string text(reinterpret_cast<const char *>(p_), size);
  p_ += size;
  return text;
}

std::size_t StateReader::Count(std::size_t entry_bytes) {
  const std::uint64_t count = U64();
  // Dividing avoids count * entry_bytes, which could wrap around and pass the check.
  if (!ok_ || (entry_bytes > 0 && count > remaining() / entry_bytes)) {
    ok_ = false;
    return 0;
  }
  return static_cast<std::size_t>(count);
}

StateReader StateReader::Section(std::string_view name) {
  const std::string found = Text(64);
  const std::uint64_t length = U64();
  if (!ok_ || found != name || length > remaining()) {
    ok_ = false;
    StateReader failed(p_, 0);
    failed.ok_ = false;
    return failed;
  }
  StateReader section(p_, static_cast<std::size_t>(length));
  // The parent skips the whole section now, however much of it the caller reads.
  p_ += length;
  return section;
}

void StateReader::Finish(const StateReader &section) {
  // Unread bytes fail as well, so a part that reads fewer fields than were written is noticed.
  if (!section.ok() || !section.at_end()) ok_ = false;
}

}  // namespace corvane::sim
