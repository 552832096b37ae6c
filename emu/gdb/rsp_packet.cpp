/*
 * Converts between payload bytes and the packets that carry them, and picks packets,
 * acknowledgements and interrupts out of a received byte stream. Outgoing data goes through
 * FramePacket, which escapes first and then sums the escaped bytes. Incoming bytes go through
 * PacketReader::Feed, which collects the still-encoded payload, checks its sum and then has
 * DecodePayload undo escapes and runs. The reader keeps its state between calls, so a packet may
 * arrive in pieces, and one reader must get the bytes of one connection in order.
 */
#include "emu/gdb/rsp_packet.h"

namespace corvane::emu::gdb {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool NeedsEscape(char c) { return c == '#' || c == '$' || c == '}' || c == '*'; }

}  // namespace

// The sum is taken modulo 256 over the bytes as they travel, escapes included: "OK" is 0x4f + 0x4b
// = 0x9a, framed as "$OK#9a".
std::uint8_t Checksum(std::string_view raw_payload) {
  unsigned sum = 0;
  for (char c : raw_payload) sum += static_cast<unsigned char>(c);
  return static_cast<std::uint8_t>(sum);
}

std::string EscapeBinary(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (char c : data) {
    if (NeedsEscape(c)) {
      out += '}';
      // Flipping bit 5 gives a byte that needs no escape itself: '#' (0x23) goes out as '}' and
      // 0x03.
      out += static_cast<char>(c ^ 0x20);
    } else {
      out += c;
    }
  }
  return out;
}

std::string FramePacket(std::string_view payload) {
  const std::string raw = EscapeBinary(payload);
  const std::uint8_t sum = Checksum(raw);
  std::string packet = "$" + raw + "#";
  packet += kDigits[sum >> 4];
  packet += kDigits[sum & 15];
  return packet;
}

std::optional<std::string> DecodePayload(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '}') {
      if (++i == raw.size()) return std::nullopt;
      out += static_cast<char>(raw[i] ^ 0x20);
    } else if (c == '*') {
      // The count byte is the number of extra copies plus 29, printable, never '#' or '$'.
      if (out.empty() || ++i == raw.size()) return std::nullopt;
      // A space (32) stands for 3 extra copies, so '0', '*', ' ' decodes to "0000".
      const int count = static_cast<unsigned char>(raw[i]) - 29;
      if (count < 3 || raw[i] > 126) return std::nullopt;
      // One count byte can ask for up to 97 copies (126 - 29), so the size is checked before the
      // run is added.
      if (out.size() + static_cast<std::size_t>(count) > kMaxPayload * 2) return std::nullopt;
      out.append(static_cast<std::size_t>(count), out.back());
    } else {
      out += c;
    }
  }
  return out;
}

std::string HexBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // A negative char would give a negative index into kDigits, hence the unsigned value.
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::optional<std::string> BytesOfHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high << 4 | low);
  }
  return out;
}

// The lowest byte comes first whatever the host's own byte order: 0x12345678 gives "78563412",
// which WordOfHex turns back.
std::string HexWord(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return HexBytes(bytes);
}

std::optional<std::uint32_t> WordOfHex(std::string_view hex) {
  if (hex.size() != 8) return std::nullopt;
  const std::optional<std::string> bytes = BytesOfHex(hex);
  if (!bytes) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= std::uint32_t{static_cast<unsigned char>((*bytes)[i])} << (8 * i);
  return value;
}

std::optional<std::uint64_t> ParseHexNumber(std::string_view text) {
  // Sixteen digits fill the 64 bits exactly, so the shift below cannot push any digit out.
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<unsigned>(d);
  }
  return value;
}

void PacketReader::Reset() {
  state_ = State::kIdle;
  raw_.clear();
  too_long_ = false;
}

// Appends to `events` without clearing it, in the order the bytes complete them.
void PacketReader::Feed(std::string_view bytes, std::vector<Event> &events) {
  for (char c : bytes) {
    switch (state_) {
      case State::kIdle:
        // Anything else between packets (line noise, a stray '#') is dropped.
        if (c == '$') {
          raw_.clear();
          too_long_ = false;
          state_ = State::kPayload;
        } else if (c == '\x03') {
          events.push_back({Kind::kInterrupt, {}});
        } else if (c == '+') {
          events.push_back({Kind::kAck, {}});
        } else if (c == '-') {
          events.push_back({Kind::kNak, {}});
        }
        break;
      case State::kPayload:
      case State::kEscaped:
        if (state_ == State::kPayload && c == '#') {
          state_ = State::kChecksumHigh;
          break;
        }
        if (state_ == State::kPayload && c == '$') {
          // A new start inside a packet: the client gave up on the old one.
          raw_.clear();
          too_long_ = false;
          break;
        }
        // An escaped byte is data whatever it is, so a '#' or '$' after '}' neither ends nor
        // restarts the packet, and a second '}' does not open another escape.
        state_ = state_ == State::kPayload && c == '}' ? State::kEscaped : State::kPayload;
        if (raw_.size() < kMaxPayload * 2) {
          raw_ += c;
        } else {
          // The excess is dropped but the packet is still followed to its checksum, so the reader
          // stays in step and reports one kBadPacket.
          too_long_ = true;
        }
        break;
      case State::kChecksumHigh:
        checksum_high_ = HexDigit(c);
        state_ = State::kChecksumLow;
        break;
      case State::kChecksumLow: {
        const int low = HexDigit(c);
        state_ = State::kIdle;
        // The -1 of a bad digit is ruled out before the shift.
        const bool sum_ok =
            checksum_high_ >= 0 && low >= 0 && (checksum_high_ << 4 | low) == Checksum(raw_);
        std::optional<std::string> payload;
        if (sum_ok && !too_long_) payload = DecodePayload(raw_);
        if (payload) {
          events.push_back({Kind::kPacket, std::move(*payload)});
        } else {
          events.push_back({Kind::kBadPacket, {}});
        }
        raw_.clear();
        break;
      }
    }
  }
}

}  // namespace corvane::emu::gdb
