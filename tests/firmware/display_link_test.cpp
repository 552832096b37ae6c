// The display link as the pins show it and as the controller receives it.
#include <cstdint>
#include <vector>

#include "tests/firmware/display_fixture.h"

namespace corvane::testing {
namespace {

constexpr int kControlPort = 0, kDataPort = 3;
constexpr int kClkPin = 4, kCsPin = 5, kDataPin = 5, kRstPin = 4;

// The link pins after every GPIO write of one transfer.
struct PinTrace {
  struct Levels {
    bool clk, cs, data, rst;
  };
  std::vector<Levels> samples;

  // The data line at each falling clock edge while chip select is low: one per bit period.
  std::vector<int> DataPerPeriod() const {
    std::vector<int> levels;
    for (std::size_t i = 1; i < samples.size(); ++i) {
      if (samples[i - 1].clk && !samples[i].clk && !samples[i].cs)
        levels.push_back(samples[i].data);
    }
    return levels;
  }
  int RisingClocksWhileSelected() const {
    int count = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
      count += !samples[i - 1].clk && samples[i].clk && !samples[i].cs;
    }
    return count;
  }
};

class LinkTest : public DisplayTest {
 protected:
  void SetUp() override {
    InitLcd();
    panel().ClearLogs();
    board.gpio().AddListener([this](int, std::uint8_t) {
      if (!tracing_) return;
      const sim::Gpio &gpio = board.gpio();
      trace_.samples.push_back({gpio.pin(kControlPort, kClkPin), gpio.pin(kControlPort, kCsPin),
                                gpio.pin(kDataPort, kDataPin), gpio.pin(kDataPort, kRstPin)});
    });
  }
  template <typename Transfer>
  PinTrace Trace(Transfer transfer) {
    trace_ = {};
    const sim::Gpio &gpio = board.gpio();
    trace_.samples.push_back({gpio.pin(kControlPort, kClkPin), gpio.pin(kControlPort, kCsPin),
                              gpio.pin(kDataPort, kDataPin), gpio.pin(kDataPort, kRstPin)});
    tracing_ = true;
    transfer();
    tracing_ = false;
    return trace_;
  }

  bool tracing_ = false;
  PinTrace trace_;
};

struct FrameCase {
  const char *name;
  bool data;
  std::uint8_t value;
  std::vector<int> line;  // data line in periods 1 to 10
};

class FrameTest : public LinkTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTest, TenPeriodsNineEdgesAndTheIdleLevelsAfter) {
  const FrameCase &c = GetParam();
  const PinTrace trace = Trace([&] { c.data ? WriteLcdData(c.value) : WriteLcdCommand(c.value); });
  EXPECT_EQ(trace.DataPerPeriod(), c.line);
  EXPECT_EQ(trace.RisingClocksWhileSelected(), 9);
  // 34 writes: chip select, three per period, three to close.
  EXPECT_EQ(trace.samples.size(), 1u + 34u);
  const auto &idle = trace.samples.back();
  EXPECT_TRUE(idle.clk && idle.cs && idle.data && idle.rst);
  EXPECT_EQ(TakeFrames(), (Frames{sim::LcdFrame{0, c.data, c.value}}));
  EXPECT_EQ(panel().pending_bits(), 0);
  panel().ClearLinkFaults();  // only the framing matters here, not what the byte means
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTest,
    ::testing::Values(FrameCase{"DataA5", true, 0xA5, {0, 1, 1, 0, 1, 0, 0, 1, 0, 1}},
                      FrameCase{"Command2C", false, 0x2C, {0, 0, 0, 0, 1, 0, 1, 1, 0, 0}},
                      FrameCase{"Command00", false, 0x00, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                      FrameCase{"Data00", true, 0x00, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
                      FrameCase{"DataFF", true, 0xFF, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1}}),
    [](const auto &info) { return std::string(info.param.name); });

// The controller must see a faulty transfer as wrong frames: a bit period too few, or a
// clock left idling low, puts the link out of step.
struct FaultCase {
  const char *name;
  int periods;
  bool clock_idles_high;
};

class LinkFaultTest : public LinkTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  // The transfer written out on the registers, with the fault of the case.
  void SendFaulty(unsigned int frame) {
    const FaultCase &c = GetParam();
    GP0CLR = CS;
    for (int bit = c.periods - 1; bit >= 0; --bit) {
      ((frame >> bit) & 1 ? GP3SET : GP3CLR) = DATA;
      GP0SET = CLK;
      GP0CLR = CLK;
    }
    GP0SET = CS;
    if (c.clock_idles_high) GP0SET = CLK;
    GP3SET = DATA;
  }
};

TEST_P(LinkFaultTest, GivesWrongFrames) {
  for (std::uint8_t value : {0x2A, 0x00, 0x83, 0x5C}) SendFaulty(value);
  EXPECT_NE(TakeFrames(), (Frames{Cmd(0x2A), Cmd(0x00), Cmd(0x83), Cmd(0x5C)}));
  // Each transfer leaves bits over when chip select rises: the controller drops them and
  // the bench says so.
  bool cut_short = false;
  for (const sim::LcdLinkFault &f : panel().link_faults()) {
    cut_short = cut_short || f.what.find("when chip select rose") != std::string::npos;
  }
  EXPECT_TRUE(cut_short);
  panel().ClearLinkFaults();
}

TEST_F(LinkTest, FramesInARowStayInStep) {
  for (std::uint8_t value : {0x2A, 0x00, 0x83, 0x5C}) WriteLcdCommand(value);
  EXPECT_EQ(TakeFrames(), (Frames{Cmd(0x2A), Cmd(0x00), Cmd(0x83), Cmd(0x5C)}));
  // Only the framing matters here: some of these are no commands of the controller.
  panel().ClearLinkFaults();
}

INSTANTIATE_TEST_SUITE_P(Faults, LinkFaultTest,
                         ::testing::Values(FaultCase{"NinePeriods", 9, true},
                                           FaultCase{"ElevenPeriods", 11, true},
                                           FaultCase{"ClockIdlesLow", 10, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DisplayTest, ResetPinRestartsTheControllerOutOfStep) {
  InitLcd();
  GP0CLR = CS;  // a stray half transfer: four clock edges, chip select left low
  for (int i = 0; i < 4; ++i) {
    GP0CLR = CLK;
    GP0SET = CLK;
  }
  EXPECT_EQ(panel().pending_bits(), 4);
  InitLcd();  // the bring-up raises chip select, then pulses the reset
  EXPECT_EQ(panel().pending_bits(), 0);
  ASSERT_EQ(panel().link_faults().total(), 1u);
  EXPECT_NE(panel().link_faults()[0].what.find("a frame of 4 bits"), std::string::npos);
  panel().ClearLinkFaults();
  panel().ClearLogs();
  WriteLcdCommand(LCD_DISPLAY_ON);
  EXPECT_EQ(TakeFrames(), (Frames{Cmd(LCD_DISPLAY_ON)}));
}

}  // namespace
}  // namespace corvane::testing
