// The AD9833 link: one register write as the chip's serial bytes, each after the last left.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/firmware/dds_link_setup.h"
#include "tests/support/firmware_fixture.h"

namespace corvane::testing {
namespace {

// Calls SetAD9833 directly, without booting the firmware, and checks both the bytes on the
// simulated SPI bus and what the simulated chip makes of them. Send returns just the bytes its own
// call added to the bus log, so one test can send several writes in a row. OpenDdsLink has to run
// first, because no boot code sets up the pins and the SPI master here.
class DdsLinkTest : public FirmwareTest {
 protected:
  void SetUp() override { OpenDdsLink(); }

  // The bytes one call sends, checked to leave one at a time.
  std::vector<std::uint8_t> Send(unsigned long value, unsigned int target) {
    // The log keeps growing through a test, so the count before the call marks where this call's
    // bytes begin.
    const std::size_t before = board.spi().bytes().size();
    SetAD9833(value, target);
    const auto &log = board.spi().bytes();
    std::vector<std::uint8_t> sent;
    for (std::size_t i = before; i < log.size(); ++i) {
      if (i > before) {
        EXPECT_GE(log[i].start, log[i - 1].end) << "byte " << i - before << " overlaps";
      }
      sent.push_back(log[i].value);
    }
    if (!sent.empty()) {
      EXPECT_GE(board.clock().now(), log.back().end) << "returned before the last byte left";
    }
    return sent;
  }
};

struct LinkCase {
  const char *name;
  unsigned long value;
  unsigned int target;
  std::vector<std::uint8_t> bytes;
};

class DdsBytesTest : public DdsLinkTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(DdsBytesTest, SendsTheTargetsBytesInOrder) {
  EXPECT_EQ(Send(GetParam().value, GetParam().target), GetParam().bytes);
}

// Each word leaves high byte first. A frequency is split into 14-bit halves, low half first:
// 0x123456 gives 0x3456 and 0x48, which FREQ0 tags with 0x4000 to make 0x7456 and 0x4048. A phase
// keeps 13 bits, so 0x3000 is cut to 0x1000 and leaves as 0xD000 instead of spilling into PHASE1's
// tag, 0xE000.
INSTANTIATE_TEST_SUITE_P(
    Targets, DdsBytesTest,
    ::testing::Values(LinkCase{"Reset", RESET, CONTROL, {0x01, 0x00}},
                      LinkCase{"Sine", SINUSF0P0, CONTROL, {0x20, 0x00}},
                      LinkCase{"Triangle", TRIANGLEF0P0, CONTROL, {0x20, 0x02}},
                      LinkCase{"ControlKeepsFourteenBits", 0xFFFF, CONTROL, {0x3F, 0xFF}},
                      LinkCase{"Freq0LowThenHigh", 0x123456, FREQ0, {0x74, 0x56, 0x40, 0x48}},
                      LinkCase{"Freq1LowThenHigh", 0x123456, FREQ1, {0xB4, 0x56, 0x80, 0x48}},
                      LinkCase{"FreqDropsBitsAbove27", 0xFFFFFFFF, FREQ0, {0x7F, 0xFF, 0x7F, 0xFF}},
                      LinkCase{"FreqZero", 0, FREQ1, {0x80, 0x00, 0x80, 0x00}},
                      LinkCase{"Phase0", 0xABC, PHASE0, {0xCA, 0xBC}},
                      LinkCase{"Phase1KeepsThirteenBits", 0xFFFF, PHASE1, {0xFF, 0xFF}},
                      LinkCase{"Phase0HighBitsCannotReachPhase1", 0x3000, PHASE0, {0xD0, 0x00}},
                      LinkCase{"UnknownTargetSendsNothing", 0x2000, 0x1234, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DdsLinkTest, TheChipTakesTheWordsItWasSent) {
  Send(SINUSF0P0, CONTROL);  // B28: the frequency comes in two words
  // Leaves as 0x8DEF and then 0x82AF; the chip has to join them again as 0x2AF << 14 | 0x0DEF.
  Send(0x0ABCDEF, FREQ1);
  Send(SINUSF1P0, CONTROL);
  EXPECT_EQ(board.dds().freq(1), 0x0ABCDEFu);
  EXPECT_EQ(board.dds().control(), SINUSF1P0);
  EXPECT_EQ(board.dds().wave(), sim::DdsWave::kSine);
}

}  // namespace
}  // namespace corvane::testing
