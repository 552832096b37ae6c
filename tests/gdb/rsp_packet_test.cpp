/*
 * Checks the packet layer on literal bytes, with no socket or target. Framing, payload decoding
 * and the hex helpers are compared with strings worked out by hand. The reader tests then pass raw
 * streams to a PacketReader and look at the events it appends and at whether it still sits inside
 * a packet.
 */
#include "emu/gdb/rsp_packet.h"

#include <gtest/gtest.h>

namespace corvane::emu::gdb {
namespace {

using Kind = PacketReader::Kind;

std::vector<PacketReader::Event> FeedAll(PacketReader &reader, std::string_view bytes) {
  std::vector<PacketReader::Event> events;
  reader.Feed(bytes, events);
  return events;
}

// "OK" sums to 0x4f + 0x4b = 0x9a. In "a#b" the '#' becomes '}' and 0x23 ^ 0x20 = 0x03, and the
// sum 0x143 keeps only 0x43. That literal is split because 'b' is a hex digit and would be read as
// part of \x03.
TEST(RspPacket, FramesWithTheModulo256Checksum) {
  EXPECT_EQ(FramePacket("OK"), "$OK#9a");
  EXPECT_EQ(FramePacket(""), "$#00");
  // The four reserved bytes are escaped, and the checksum covers the escaped form.
  // The four reserved bytes are escaped, and the checksum covers the escaped form.
  EXPECT_EQ(FramePacket("a#b"),
            "$a}\x03"
            "b#43");
  EXPECT_EQ(FramePacket("*$}"), "$}\x0a}\x04}]#e2");
}

TEST(RspPacket, DecodesEscapesAndRunLengths) {
  struct Case {
    std::string raw;
    std::optional<std::string> decoded;
  };
  // A repeat count is its character minus 29 and adds to the character already there, so "x*\""
  // gives six in all.
  const Case cases[] = {
      {"plain", "plain"},       {"}\x03}\x04}]}\x0a", std::string("#$}*")},
      {"0* ", "0000"},           // ' ' is 32: three more copies
      {"x*\"y", "xxxxxxy"},      // '"' is 34: five more
      {"*!", std::nullopt},      // a repeat of nothing
      {"ab}", std::nullopt},     // an escape at the end
      {"a*", std::nullopt},      // a repeat without its count
      {"a*\x1e", std::nullopt},  // a count below three
  };
  for (const Case &c : cases) {
    EXPECT_EQ(DecodePayload(c.raw), c.decoded) << c.raw;
  }
}

// Words travel lowest byte first and need exactly eight digits; plain numbers are read highest
// digit first.
TEST(RspPacket, HexEncodings) {
  EXPECT_EQ(HexWord(0x12345678), "78563412");
  EXPECT_EQ(WordOfHex("78563412"), 0x12345678u);
  EXPECT_EQ(WordOfHex("7856341"), std::nullopt);
  EXPECT_EQ(WordOfHex("785634zz"), std::nullopt);
  EXPECT_EQ(BytesOfHex("4f4B"), "OK");
  EXPECT_EQ(BytesOfHex("4f4"), std::nullopt);
  EXPECT_EQ(ParseHexNumber("fFff0510"), 0xFFFF0510u);
  EXPECT_EQ(ParseHexNumber(""), std::nullopt);
  EXPECT_EQ(ParseHexNumber("12345678123456789"), std::nullopt);
}

TEST(PacketReader, SplitsTheStreamIntoEvents) {
  PacketReader reader;
  // "junk" lies outside a packet and yields no event. The sum of "m0,4" is 0xfd, so only the last
  // copy is refused.
  const auto events = FeedAll(reader, "+$g#67\x03-junk$m0,4#fd$m0,4#00");
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].kind, Kind::kAck);
  EXPECT_EQ(events[1].kind, Kind::kPacket);
  EXPECT_EQ(events[1].payload, "g");
  EXPECT_EQ(events[2].kind, Kind::kInterrupt);
  EXPECT_EQ(events[3].kind, Kind::kNak);
  EXPECT_EQ(events[4].kind, Kind::kPacket);
  EXPECT_EQ(events[4].payload, "m0,4");
  EXPECT_EQ(events[5].kind, Kind::kBadPacket);  // wrong checksum
  EXPECT_FALSE(reader.mid_packet());
}

// The payload's '}' and '#' are escaped, so one Feed ends between an escape and its byte, and
// others within the checksum.
TEST(PacketReader, APacketMayArriveByteByByte) {
  PacketReader reader;
  const std::string packet = FramePacket("X10,2:}#");
  std::vector<PacketReader::Event> events;
  for (char c : packet) reader.Feed(std::string_view(&c, 1), events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "X10,2:}#");
}

TEST(PacketReader, RefusesMalformedPackets) {
  const std::string too_long = "$" + std::string(3 * kMaxPayload, 'a') + "#00";
  for (const std::string &bytes :
       {std::string("$g#zz"), too_long, std::string("$*!#4b") /* good sum, repeat of nothing */}) {
    PacketReader reader;
    const auto events = FeedAll(reader, bytes);
    // Exactly one event: the rest of an overlong packet must not be reported again.
    ASSERT_EQ(events.size(), 1u) << bytes.substr(0, 20);
    EXPECT_EQ(events[0].kind, Kind::kBadPacket) << bytes.substr(0, 20);
    EXPECT_FALSE(reader.mid_packet());
  }
}

// A raw '$' is escaped within a payload, so here it can only open a new packet; the abandoned
// "m0," leaves no event.
TEST(PacketReader, ADollarInsideAPacketStartsAgain) {
  PacketReader reader;
  const auto events = FeedAll(reader, "$m0,$g#67");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "g");
}

}  // namespace
}  // namespace corvane::emu::gdb
