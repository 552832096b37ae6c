// The framing of the GDB remote serial protocol: `$payload#cc` packets with a two-digit hex
// checksum, the `+`/`-` acknowledgements, the interrupt byte (0x03) between packets, the `}`
// escape and the `*` run-length encoding.
#ifndef CORVANE_EMU_GDB_RSP_PACKET_H
#define CORVANE_EMU_GDB_RSP_PACKET_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::emu::gdb {

// The largest payload the server accepts or sends (it says so in qSupported).
constexpr std::size_t kMaxPayload = 4096;

std::uint8_t Checksum(std::string_view raw_payload);

// Escapes the four bytes that cannot stand for themselves in a payload: '#', '$', '}', '*'.
std::string EscapeBinary(std::string_view data);
// A whole packet for `payload` (escaped here), with its checksum.
std::string FramePacket(std::string_view payload);
// Undoes the escapes and the run-length encoding of a received payload; nullopt when it is
// malformed (an escape at the end, a repeat with nothing before it or a bad count).
std::optional<std::string> DecodePayload(std::string_view raw_payload);

// Hex helpers of the protocol's encodings.
std::string HexBytes(std::string_view bytes);
std::optional<std::string> BytesOfHex(std::string_view hex);
// A 32-bit value as the target stores it (little-endian), as 8 hex digits.
std::string HexWord(std::uint32_t value);
std::optional<std::uint32_t> WordOfHex(std::string_view hex);  // 8 digits, little-endian
// A number as the protocol writes addresses and lengths: big-endian hex, no prefix.
std::optional<std::uint64_t> ParseHexNumber(std::string_view text);

// Splits the byte stream of a connection into what the client sent.
class PacketReader {
 public:
  enum class Kind {
    kPacket,     // a packet with a good checksum; `payload` decoded
    kBadPacket,  // a bad checksum, a malformed payload or one too long: to be refused
    kInterrupt,  // 0x03 between packets
    kAck,
    kNak,
  };
  struct Event {
    Kind kind;
    std::string payload;
  };

  void Feed(std::string_view bytes, std::vector<Event> &events);
  // True between a '$' and the end of its checksum: a client that leaves now left mid-packet.
  bool mid_packet() const { return state_ != State::kIdle; }
  void Reset();

 private:
  enum class State { kIdle, kPayload, kEscaped, kChecksumHigh, kChecksumLow };

  State state_ = State::kIdle;
  std::string raw_;
  bool too_long_ = false;
  int checksum_high_ = 0;
};

}  // namespace corvane::emu::gdb

#endif
