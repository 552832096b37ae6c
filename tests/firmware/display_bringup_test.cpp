// Bring-up, splash, clear and contrast of the display build under test, as frame sequences
// in the panel's log.
#include <cstdint>
#include <vector>

#include "tests/firmware/display_fixture.h"

namespace corvane::testing {
namespace {

constexpr std::uint8_t kPalette[20] = {0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0F, 0x00, 0x02,
                                       0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0F, 0x00, 0x04, 0x09, 0x0F};
constexpr int kPanelPixels = 132 * 132;

void Append(Frames &frames, std::uint8_t command, std::vector<std::uint8_t> parameters = {}) {
  frames.push_back(Cmd(command));
  for (std::uint8_t p : parameters) frames.push_back(Dat(p));
}

std::vector<std::uint8_t> Palette() { return {std::begin(kPalette), std::end(kPalette)}; }

// The whole bring-up, with the contrast parameter it must carry.
Frames ExpectedBringUp(std::uint8_t contrast) {
  Frames f;
#if defined(CORVANE_DISPLAY_ORMIDAN)
  Append(f, 0x11);
  Append(f, 0x3A, {0x02});
  Append(f, 0x36, {0x90});
  Append(f, 0x25, {contrast});
  Append(f, 0x2D, Palette());
  Append(f, 0x00);
#else
  Append(f, 0xCA, {0x0C, 0x20, 0x0C, 0x00});
  Append(f, 0x25);
  Append(f, 0xBB, {0x01});
  Append(f, 0xD1);
  Append(f, 0x94);
  Append(f, 0x81, {contrast, 0x03});
  Append(f, 0x20, {0x0F, 0x64});
  Append(f, 0xA7);
  Append(f, 0xBC, {0x01, 0x00, 0x01});
  Append(f, 0xCE, Palette());
  Append(f, 0x25);
#endif
  return f;
}

struct ContrastCase {
  std::uint16_t stored;
  std::uint8_t sent;
};

class BringUpTest : public DisplayTest, public ::testing::WithParamInterface<ContrastCase> {};

TEST_P(BringUpTest, SendsTheProgrammingWithTheStoredContrast) {
  board.flash().set_half(LCDCONTRAST_ADDR, GetParam().stored);
  InitLcd();
  EXPECT_EQ(TakeFrames(), ExpectedBringUp(GetParam().sent));
  EXPECT_FALSE(panel().sleeping());
  EXPECT_FALSE(panel().display_on());  // the splash switches it on
  EXPECT_EQ(panel().contrast(), GetParam().sent);
}

#if defined(CORVANE_DISPLAY_ORMIDAN)
// The low six bits through the contrast procedure's own scale, 0..63 over SETCON 32..85, so
// the panel comes up as the procedure last set it.
INSTANTIATE_TEST_SUITE_P(StoredContrast, BringUpTest,
                         ::testing::Values(ContrastCase{0, 32}, ContrastCase{63, 85},
                                           ContrastCase{23, 51}, ContrastCase{31, 58},
                                           ContrastCase{64, 32}, ContrastCase{0xFFFF, 85},
                                           ContrastCase{85, 50}));
#else
// The low six bits, inverted.
INSTANTIATE_TEST_SUITE_P(StoredContrast, BringUpTest,
                         ::testing::Values(ContrastCase{23, 40}, ContrastCase{64, 63},
                                           ContrastCase{0, 63}, ContrastCase{63, 0},
                                           ContrastCase{0xFFFF, 0}, ContrastCase{31, 32},
                                           ContrastCase{85, 42}));
#endif

TEST_F(DisplayTest, BringUpPulsesResetAndLeavesTheLinkIdle) {
  board.clock().set_clock_divider(0);  // the full core clock that Delay is counted for
  const sim::Ticks start = board.clock().now();
  InitLcd();
  const sim::Gpio &gpio = board.gpio();
  EXPECT_TRUE(gpio.pin(0, 4) && gpio.pin(0, 5) && gpio.pin(3, 4) && gpio.pin(3, 5));
  EXPECT_EQ(gpio.directions(0) & 0x30, 0x30);
  EXPECT_EQ(gpio.directions(3) & 0x30, 0x30);
  EXPECT_EQ(gpio.con(0) & 0x00330000, 0u);
  EXPECT_EQ(gpio.con(3) & 0x00330000, 0u);
  // The waits: 1 + 1 + 10 + 10 ms around the reset pulse, then the controller's own.
#if defined(CORVANE_DISPLAY_ORMIDAN)
  const double waits_ms = 22 + 2 + 100;
#else
  const double waits_ms = 22 + 100 + 100;
#endif
  const double ms = sim::SecondsFromTicks(board.clock().now() - start) * 1e3;
  EXPECT_NEAR(ms, waits_ms, 1.0);
}

TEST_F(DisplayTest, SplashStreamsTheWholeArrayFromItsHeaderAndSwitchesOn) {
  InitLcd();
  panel().ClearLogs();
  LCDWrite130x130bmp();
  const Frames frames = TakeFrames();
  Frames expected;
  Append(expected, LCD_DISPLAY_OFF);
  Append(expected, CASET, {0, 131});
  Append(expected, PASET, {0, 131});
  Append(expected, RAMWR);
  for (int i = 0; i < kPanelPixels; ++i) expected.push_back(Dat(bmp[i]));
  Append(expected, LCD_DISPLAY_ON);
  ASSERT_EQ(frames.size(), expected.size());
  EXPECT_EQ(frames, expected);
  EXPECT_EQ(Frames(frames.begin() + 8, frames.begin() + 13),
            (Frames{Dat(131), Dat(131), Dat(2), Dat(1), Dat(0)}));
  EXPECT_TRUE(panel().display_on());
  SaveScreen("splash");
}

// The picture on the panel is the source image, but for the header's five pixels in the
// bottom-left corner.
TEST_F(DisplayTest, SplashShowsTheSourcePicture) {
  BringUp();
  LCDWrite130x130bmp();
  EXPECT_EQ(panel().ram(0, 0), 131);
  EXPECT_EQ(panel().ram(4, 0), 0);
  // The stored picture is moved back by the header's length, so each stored pixel lands
  // where the source has it.
  for (int page = 0; page < 132; ++page) {
    for (int column = (page == 0 ? 5 : 0); column < 132; ++column) {
      const int stored = page * 132 + column - 5;
      ASSERT_EQ(panel().ram(column, page), bmp[5 + stored]) << column << "," << page;
    }
  }
}

TEST_F(DisplayTest, ClearOpensPagesFirstAndWritesWhiteEverywhere) {
  InitLcd();
  LCDWrite130x130bmp();
  panel().ClearLogs();
  LcdClear();
  Frames expected;
  Append(expected, PASET, {0, 131});
  Append(expected, CASET, {0, 131});
  Append(expected, RAMWR);
  expected.insert(expected.end(), kPanelPixels, Dat(WHITE));
  EXPECT_EQ(TakeFrames(), expected);
  for (int page = 0; page < 132; ++page) {
    for (int column = 0; column < 132; ++column) ASSERT_EQ(panel().ram(column, page), 0xFF);
  }
  EXPECT_TRUE(panel().display_on());  // the clear changes the RAM only
}

// What the contrast procedure last sent is what the panel gets at the next power-up, for
// every setting it can store.
TEST_F(DisplayTest, BringUpSendsTheContrastTheProcedureLastSent) {
  InitLcd();
  for (int contrast = 0; contrast <= 63; ++contrast) {
    LcdSetContrast(contrast);
    const int set = panel().contrast();
    board.flash().set_half(LCDCONTRAST_ADDR, static_cast<std::uint16_t>(contrast));
    InitLcd();
    EXPECT_EQ(panel().contrast(), set) << contrast;
  }
}

struct SetContrastCase {
  int contrast;
  std::uint8_t sent;
};

class SetContrastTest : public DisplayTest,
                        public ::testing::WithParamInterface<SetContrastCase> {};

TEST_P(SetContrastTest, SendsTheControllersOwnCommand) {
  InitLcd();
  panel().ClearLogs();
  LcdSetContrast(GetParam().contrast);
#if defined(CORVANE_DISPLAY_ORMIDAN)
  EXPECT_EQ(TakeFrames(), (Frames{Cmd(SETCON), Dat(GetParam().sent)}));
#else
  EXPECT_EQ(TakeFrames(), (Frames{Cmd(VOLCTR), Dat(GetParam().sent), Dat(3)}));
#endif
  EXPECT_TRUE(panel().unknown_commands().empty());
}

#if defined(CORVANE_DISPLAY_ORMIDAN)
// 0..63 spread over SETCON 32..85; out of range held at the ends.
INSTANTIATE_TEST_SUITE_P(Scale, SetContrastTest,
                         ::testing::Values(SetContrastCase{0, 32}, SetContrastCase{63, 85},
                                           SetContrastCase{23, 51}, SetContrastCase{32, 59},
                                           SetContrastCase{-1, 32}, SetContrastCase{64, 85}));

TEST_F(DisplayTest, PhilipsContrastNeverFallsAsTheSettingRises) {
  InitLcd();
  int previous = 0;
  for (int contrast = 0; contrast <= 63; ++contrast) {
    panel().ClearLogs();
    LcdSetContrast(contrast);
    const int sent = panel().contrast();
    EXPECT_GE(sent, 32);
    EXPECT_LE(sent, 85);
    EXPECT_GE(sent, previous) << contrast;
    previous = sent;
  }
}
#else
// The same frames as the contrast procedure's own: 63 - contrast, then 3.
INSTANTIATE_TEST_SUITE_P(Scale, SetContrastTest,
                         ::testing::Values(SetContrastCase{0, 63}, SetContrastCase{63, 0},
                                           SetContrastCase{23, 40}, SetContrastCase{-1, 63},
                                           SetContrastCase{64, 0}));
#endif

// Everything the firmware sends its display: none of it may be an opcode the controller of
// the build does not know.
TEST_F(DisplayTest, EveryCommandIsOneTheControllerKnows) {
  InitLcd();
  LcdClear();
  LCDWrite130x130bmp();
  WriteLcdCommand(LCD_DISPLAY_ON);
  LcdGotoXY(1, 1);
  LcdStr(FONT_1X, "Corvane 1kHz");
  LcdGotoXY(1, 3);
  LcdStr(FONT_2X, "0001000");
  for (int contrast : {0, 23, 63}) LcdSetContrast(contrast);
  EXPECT_TRUE(panel().unknown_commands().empty()) << panel().unknown_commands().size();
  EXPECT_TRUE(panel().display_on());
  EXPECT_EQ(panel().pending_bits(), 0);
}

}  // namespace
}  // namespace corvane::testing
