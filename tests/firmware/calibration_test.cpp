// The four calibration procedures, run end to end through the front panel of
// the booted instrument: what each shows, what it sends the panel and the DDS,
// and what it stores.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cell_pages.h"
#include "tests/firmware/front_panel_session.h"

namespace corvane::testing {
namespace {

enum Entry { kContrast = 0, kVoltage = 1, kFrequency = 2, kFactory = 3 };

#if defined(CORVANE_DISPLAY_ORMIDAN)
constexpr byte kContrastCommand = SETCON;
#else
constexpr byte kContrastCommand = VOLCTR;
#endif

constexpr std::uint32_t kFeemod = hw::FEEMOD_ADDR;
constexpr std::uint32_t kContrastCheckAddr = LCDCONTRAST_ADDR + 2;
constexpr std::uint32_t kMultiplierCheckAddr = MULTIPLIER_HIGH_ADDR + 2;
constexpr std::uint32_t kVoltageCheckAddr = STEP_ADDR + 2;

std::uint16_t Check(std::vector<std::uint16_t> cells) { return sim::CellCheck(cells); }

struct Store {
  std::uint32_t address;
  std::uint32_t command;
  std::uint16_t value;
  bool operator==(const Store &other) const {
    return address == other.address && command == other.command && value == other.value;
  }
};

std::ostream &operator<<(std::ostream &out, const Store &s) {
  return out << std::hex << "{0x" << s.address << ", cmd " << s.command << ", 0x" << s.value << "}";
}

class ProcedureTest : public FrontPanelSession {
 protected:
  // Everything logged from here on is what the procedure under test did.
  void MarkLogs() {
    panel().ClearLogs();
    flash_mark_ = board.flash().commands().size();
  }
  // The Flash/EE commands since the mark; each must have had the write enable
  // and run.
  std::vector<Store> Stores() {
    std::vector<Store> stores;
    const auto &log = board.flash().commands();
    for (std::size_t i = flash_mark_; i < log.size(); ++i) {
      EXPECT_TRUE(log[i].enabled);
      EXPECT_EQ(log[i].refusal, sim::FlashRefusal::kNone);
      stores.push_back({log[i].address, log[i].command, static_cast<std::uint16_t>(log[i].data)});
    }
    return stores;
  }
  // The parameters of every contrast command sent to the panel since the mark.
  std::vector<std::vector<std::uint8_t>> ContrastCommands() {
    std::vector<std::vector<std::uint8_t>> commands;
    bool in_contrast = false;
    for (const sim::LcdFrame &frame : panel().frames()) {
      if (!frame.data) {
        in_contrast = frame.value == kContrastCommand;
        if (in_contrast) commands.emplace_back();
      } else if (in_contrast) {
        commands.back().push_back(frame.value);
      }
    }
    return commands;
  }
  std::uint32_t Feemod() { return board.Read(kFeemod, 4); }
  // The volts drawn from column 1 of a row of the main screen.
  double VoltsOnRow(int row) { return std::atof(VoltageOnRow(row).c_str()); }

  std::size_t flash_mark_ = 0;
};

// ---- Display contrast
// ---------------------------------------------------------------------

struct ContrastCase {
  const char *name;
  std::uint16_t stored;  // LCDCONTRAST at power-up
  sim::Button key;
  int presses;
  int contrast;  // after the presses
};

class ContrastTest : public ProcedureTest, public ::testing::WithParamInterface<ContrastCase> {
 protected:
  void SetUp() override {
    board.flash().SetCellPage(LCDCONTRAST_ADDR, {GetParam().stored});
    Boot();
  }
};

std::string Bar(int contrast) { return std::string((contrast + 3) / 4, '#'); }

TEST_P(ContrastTest, StepsWithinBoundsSendsEachStepAndStoresOnExit) {
  const ContrastCase &c = GetParam();
  RunProcedure(kContrast);
  EXPECT_EQ(Row(2), "press + - button");
  EXPECT_EQ(Row(5), "    to  exit    ");
  const int start = c.stored & 0x3F;
  EXPECT_EQ(Row(7), Bar(start) + std::string(16 - Bar(start).size(), ' '));
  EXPECT_EQ(Feemod(), 8u) << "the write enable stays on while the user adjusts";

  MarkLogs();
  TapTimes(c.key, c.presses);
  EXPECT_EQ(contrast, c.contrast);
  EXPECT_EQ(Row(7), Bar(c.contrast) + std::string(16 - Bar(c.contrast).size(), ' '));
  // A step at a bound is still sent.
  const auto commands = ContrastCommands();
  ASSERT_EQ(commands.size(), static_cast<std::size_t>(c.presses));
#if defined(CORVANE_DISPLAY_ORMIDAN)
  for (const auto &parameters : commands) EXPECT_EQ(parameters.size(), 1u);
#else
  if (c.presses > 0) {
    EXPECT_EQ(commands.back(),
              (std::vector<std::uint8_t>{static_cast<std::uint8_t>(63 - c.contrast), 3}));
  }
#endif

  LeaveWithCal();
  const auto stored = static_cast<std::uint16_t>(c.contrast);
  EXPECT_EQ(Stores(), (std::vector<Store>{{LCDCONTRAST_ADDR, ERASE_WRITE, stored},
                                          {kContrastCheckAddr, WRITE_HALF_WORD, Check({stored})}}));
  EXPECT_EQ(board.flash().half(LCDCONTRAST_ADDR), c.contrast);
  EXPECT_EQ(Feemod(), 0u);
  EXPECT_EQ(Row(4), "  Measurements  ");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ContrastTest,
    ::testing::Values(ContrastCase{"UpFromFactory", 23, sim::Button::kUp, 3, 26},
                      ContrastCase{"UpStopsAt63", 62, sim::Button::kUp, 3, 63},
                      // Down at 0 moves nothing, and the exit still stores.
                      ContrastCase{"StoredAbove63StartsModulo64", 0x40, sim::Button::kDown, 2, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Voltage calibration
// ------------------------------------------------------------------

class VoltageCalibrationTest : public ProcedureTest {
 protected:
  // A unit whose front end has drifted from its cells: before the calibration
  // it reads wrong.
  void SetUp() override {
    RunInTheEpsonBuildOnly();
    if (IsSkipped()) return;
    board.flash().SetCellPage(GROUND_ADDR, {2100, 304, 30000});
    Boot();
    board.analog().set_probe(0.0);
    RunProcedure(kVoltage);
  }
  // The two readings, the probe at `zero_volts` and then at `twelve_volts`.
  void TakeReadings(double zero_volts, double twelve_volts) {
    board.analog().set_probe(zero_volts);
    Tap(sim::Button::kSet);
    board.analog().set_probe(twelve_volts);
    Tap(sim::Button::kSet);
  }
};

TEST_F(VoltageCalibrationTest, TakesBothReadingsThenStoresThePageInOneBurstAndReadsTrue) {
  EXPECT_EQ(Row(2), "    set low     ");
  EXPECT_EQ(Row(4), "     00.00v     ");
  MarkLogs();
  Tap(sim::Button::kSet);
  EXPECT_EQ(Row(2), "    set high    ");
  EXPECT_EQ(Row(4), "     12.00v     ");
  EXPECT_TRUE(Stores().empty()) << "nothing is erased while the user sets up the 12 V";

  board.analog().set_probe(12.0);
  Tap(sim::Button::kSet);
  EXPECT_EQ(Row(3), "    complete    ");
  const std::uint16_t ground = board.flash().half(GROUND_ADDR);
  const std::uint16_t twelve = board.flash().half(TWELVEVOLT_ADDR);
  ASSERT_GT(ground, twelve) << "the front end inverts";
  const auto scale = static_cast<std::uint16_t>(0x4B00000 / (ground - twelve));
  EXPECT_EQ(Stores(), (std::vector<Store>{
                          {GROUND_ADDR, ERASE_WRITE, ground},
                          {TWELVEVOLT_ADDR, WRITE_HALF_WORD, twelve},
                          {STEP_ADDR, WRITE_HALF_WORD, scale},
                          {kVoltageCheckAddr, WRITE_HALF_WORD, Check({ground, twelve, scale})}}));
  // The whole burst lies within the first store's wait and a few half-word waits.
  const auto &log = board.flash().commands();
  EXPECT_LT(sim::SecondsFromTicks(log.back().when - log[log.size() - 4].when), 0.21);
  EXPECT_EQ(board.flash().half(STEP_ADDR), scale);
  EXPECT_EQ(Feemod(), 8u);

  LeaveWithCal();
  EXPECT_EQ(Feemod(), 0u);
  // The block the menu interrupted ends with the two readings among its
  // extremes; the blocks after it measure the probe alone.
  board.analog().set_probe(6.0);
  WaitForBlockEnds(2);
  EXPECT_NEAR(VoltsOnRow(5), 6.00, 0.03);
  EXPECT_EQ(VoltageOnRow(6), " 00.00v");
  EXPECT_NEAR(VoltsOnRow(7), 6.00, 0.03);
  board.analog().set_probe(-4.0);
  WaitForBlockEnds(2);
  EXPECT_NEAR(VoltsOnRow(7), -4.00, 0.03);
}

// Readings no unit can be calibrated with are refused: the cells stay as they were and the
// procedure ends as after a calibration, on Cal.
struct RefusedCase {
  const char *name;
  double zero_volts, twelve_volts;  // where the probe stood at the two steps
};

class RefusedReadingsTest : public VoltageCalibrationTest,
                            public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedReadingsTest, KeepsTheCellsAndSaysSo) {
  MarkLogs();
  TakeReadings(GetParam().zero_volts, GetParam().twelve_volts);
  EXPECT_EQ(Row(2), "  calibration   ");
  EXPECT_EQ(Row(3), "    refused     ");
  EXPECT_EQ(Row(5), "  calibration   ");
  EXPECT_TRUE(Stores().empty());
  EXPECT_EQ(board.flash().half(GROUND_ADDR), 2100);
  EXPECT_EQ(board.flash().half(STEP_ADDR), 30000);

  LeaveWithCal();
  EXPECT_EQ(Row(4), "  Measurements  ");
  EXPECT_EQ(Feemod(), 0u);
  // Still the old calibration: 0 V reads 2100 - 2231 codes, times 30000 / 65536.
  board.analog().set_probe(0.0);
  WaitForBlockEnds(2);
  EXPECT_EQ(VoltageOnRow(7), "-00.60v");
}

// The front end gives 0 V the code 2231 and 12 V a span of 1927 codes below it, each within
// a tenth: levels outside that, and readings clipped at either end of the ADC, are refused.
INSTANTIATE_TEST_SUITE_P(Readings, RefusedReadingsTest,
                         ::testing::Values(RefusedCase{"Equal", 0.0, 0.0},
                                           RefusedCase{"InTheWrongOrder", 12.0, 0.0},
                                           // 6 V at the 12 V step: the scale overflows its 16 bits,
                                           // and 12 V would read 02.36v.
                                           RefusedCase{"SixVoltsForTwelve", 0.0, 6.0},
                                           RefusedCase{"NineVoltsForTwelve", 0.0, 9.0},
                                           RefusedCase{"SevenPointSixForTwelve", 0.0, 7.6},
                                           RefusedCase{"SpanJustShort", 0.0, 10.7},
                                           // The ADC clips at code 0.
                                           RefusedCase{"TwentyFiveVoltsForTwelve", 0.0, 25.0},
                                           // 0 V would read -04.02v.
                                           RefusedCase{"ThreeVoltsForZero", 3.0, 12.0},
                                           RefusedCase{"ZeroJustTooHigh", 1.5, 13.5},
                                           // 2070 and a span of 2070 codes in range, but the
                                           // second reading is clipped: 14 V reads below code 0.
                                           RefusedCase{"TwelveClippedInsideTheSpan", 1.0, 14.0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Levels that a unit's front end can give for 0 V and 12 V, near the edges of what is taken,
// complete the calibration and read true through it.
struct AcceptedCase {
  const char *name;
  double zero_volts, twelve_volts;
};

class AcceptedReadingsTest : public VoltageCalibrationTest,
                             public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedReadingsTest, StoreTheCalibration) {
  TakeReadings(GetParam().zero_volts, GetParam().twelve_volts);
  EXPECT_EQ(Row(3), "    complete    ");
  const int ground = board.flash().half(GROUND_ADDR), twelve = board.flash().half(TWELVEVOLT_ADDR);
  EXPECT_NEAR(ground, 2231 - GetParam().zero_volts * 1927 / 12, 1);
  EXPECT_NEAR(twelve, 2231 - GetParam().twelve_volts * 1927 / 12, 1);
  EXPECT_EQ(board.flash().half(STEP_ADDR), ScaleFor(ground, twelve));
}

INSTANTIATE_TEST_SUITE_P(Readings, AcceptedReadingsTest,
                         ::testing::Values(AcceptedCase{"ZeroOffBySevenPercent", 1.0, 13.0},
                                           AcceptedCase{"SpanShortBySevenPercent", 0.0, 11.1},
                                           AcceptedCase{"SpanLongBySevenPercent", 0.0, 12.9}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Frequency trim
// -----------------------------------------------------------------------

// The board's master clock runs a little fast: the multiplier it needs is 12
// units (about 51 ppm) below the factory one.
constexpr double kMclkHz = 17592186044416.0 / (234562 - 12);  // 2^44 / multiplier

class FrequencyTrimTest : public ProcedureTest {
 protected:
  void SetUp() override {
    RunInTheEpsonBuildOnly();
    if (IsSkipped()) return;
    board.dds().set_mclk_hz(kMclkHz);
    board.flash().SetCellPage(MULTIPLIER_LOW_ADDR, {0x9442 + 5, 0x0003});  // an earlier, wrong trim
    Boot();
  }
};

TEST_F(FrequencyTrimTest, TrimsAgainstTheCounterAndTheNextEntryComesOutRight) {
  digit[3] = 0;  // the user's entry, sent again when the menu closes: 1 MHz
  digit[6] = 1;
  RunProcedure(kFrequency);
  EXPECT_EQ(Row(6), "   100.000 Hz   ");
  EXPECT_EQ(board.dds().freq(0), 357913u) << "the trim starts from the factory multiplier";
  ASSERT_GT(board.analog().counter_hz(), 100005.0);

  // Down until the counter reads 100.000 kHz, as a user reads it to the hertz.
  MarkLogs();
  int presses = 0;
  while (board.analog().counter_hz() >= 100000.5 && presses < 40) {
    Tap(sim::Button::kDown);
    ++presses;
  }
  EXPECT_EQ(presses, 11);
  EXPECT_TRUE(Stores().empty()) << "nothing is stored before Set";

  Tap(sim::Button::kSet);
  EXPECT_EQ(Row(3), "    complete    ");
  EXPECT_EQ(Stores(),
            (std::vector<Store>{{MULTIPLIER_LOW_ADDR, ERASE_WRITE, 0x9442 - 11},
                                {MULTIPLIER_HIGH_ADDR, WRITE_HALF_WORD, 0x0003},
                                {kMultiplierCheckAddr, WRITE_HALF_WORD, Check({0x9442 - 11, 3})}}));
  EXPECT_EQ(board.flash().word(MULTIPLIER_LOW_ADDR), 234562u - 11);

  LeaveWithCal();
  // Within one multiplier unit (4.3 ppm); the factory multiplier would give 51
  // Hz too many.
  EXPECT_NEAR(board.analog().counter_hz(), 1e6, 5.0);
  EXPECT_EQ(panel().Digits(), "1000000");
}

// Far beyond any crystal's error the trim is refused: the stored multiplier stays. Up held
// at 0.3 s a step takes the offset past 4691 in about 23 minutes.
TEST_F(FrequencyTrimTest, RefusesATrimBeyondTwoPercent) {
  RunProcedure(kFrequency);
  MarkLogs();
  board.buttons().Hold({sim::Button::kUp});
  RunFor(sim::TicksFromSeconds(4692 * 0.3 + 0.1));
  board.buttons().ReleaseAll();
  ASSERT_GE(board.dds().freq(0), static_cast<std::uint32_t>((234562ull + 4692) * 100000 >> 16));
  Tap(sim::Button::kSet);
  EXPECT_EQ(Row(3), "    refused     ");
  EXPECT_TRUE(Stores().empty());
  EXPECT_EQ(board.flash().word(MULTIPLIER_LOW_ADDR), 234562u + 5);
  LeaveWithCal();
  EXPECT_EQ(Row(4), "  Measurements  ");
}

// At the limit itself the trim is still stored.
TEST_F(FrequencyTrimTest, StoresATrimOfExactlyTwoPercentDown) {
  RunProcedure(kFrequency);
  MarkLogs();
  const auto word = [](std::uint64_t tuning) {
    return static_cast<std::uint32_t>(tuning * 100000 >> 16);
  };
  board.buttons().Hold({sim::Button::kDown});
  RunFor(sim::TicksFromSeconds(4680 * 0.299));
  while (board.dds().freq(0) != word(234562 - 4691) && board.dds().freq(0) > word(234562 - 4692)) {
    RunForMillis(5);
  }
  board.buttons().ReleaseAll();
  ASSERT_EQ(board.dds().freq(0), word(234562 - 4691));
  RunUntilButtonsRead();
  Tap(sim::Button::kSet);
  EXPECT_EQ(Row(3), "    complete    ");
  EXPECT_EQ(board.flash().word(MULTIPLIER_LOW_ADDR), 234562u - 4691);
}

// ---- Factory preset
// -----------------------------------------------------------------------

class FactoryPresetTest : public ProcedureTest {
 protected:
  // A unit far from its factory state, with a few power-ups counted.
  void SetUp() override {
    board.flash().SetCellPage(GROUND_ADDR, {2000, 100, 1234});
    board.flash().SetCellPage(MULTIPLIER_LOW_ADDR, {0x9450, 0x0003});
    board.flash().SetCellPage(LCDCONTRAST_ADDR, {40});
    board.flash().SetCellPage(POWERON_ADDR, {7});
  }
  void StartPreset() {
    Boot();
    OpenMenu();
    Tap(sim::Button::kUp);  // the cursor wraps from the first entry to
                            // FactoryPreset
    MarkLogs();
    Tap(sim::Button::kSet);
  }
};

TEST_F(FactoryPresetTest, SetRewritesEveryCalibrationCellButThePowerCount) {
  StartPreset();
  EXPECT_EQ(Row(2), " press set for  ");
  EXPECT_EQ(Row(4), " or calibration ");
  Tap(sim::Button::kSet);
  EXPECT_EQ(Stores(), (std::vector<Store>{
                          {GROUND_ADDR, ERASE_WRITE, 0x08B7},
                          {TWELVEVOLT_ADDR, WRITE_HALF_WORD, 0x0130},
                          {STEP_ADDR, WRITE_HALF_WORD, 0x9F6B},
                          {kVoltageCheckAddr, WRITE_HALF_WORD, Check({0x08B7, 0x0130, 0x9F6B})},
                          {MULTIPLIER_LOW_ADDR, ERASE_WRITE, 0x9442},
                          {MULTIPLIER_HIGH_ADDR, WRITE_HALF_WORD, 0x0003},
                          {kMultiplierCheckAddr, WRITE_HALF_WORD, Check({0x9442, 0x0003})},
                          {LCDCONTRAST_ADDR, ERASE_WRITE, 23},
                          {kContrastCheckAddr, WRITE_HALF_WORD, Check({23})}}));
  EXPECT_EQ(board.flash().half(POWERON_ADDR), 8);
  const auto commands = ContrastCommands();
  ASSERT_EQ(commands.size(), 1u);
#if defined(CORVANE_DISPLAY_ORMIDAN)
  EXPECT_EQ(commands[0].size(), 1u);
#else
  EXPECT_EQ(commands[0], (std::vector<std::uint8_t>{40, 3}));
#endif
  EXPECT_EQ(Row(3), "    complete    ");
  LeaveWithCal();
  EXPECT_EQ(Row(4), "  Measurements  ");
  EXPECT_EQ(Feemod(), 0u);
}

TEST_F(FactoryPresetTest, CalLeavesWithoutWriting) {
  RunInTheEpsonBuildOnly();
  if (IsSkipped()) return;
  StartPreset();
  LeaveWithCal();
  EXPECT_TRUE(Stores().empty());
  EXPECT_TRUE(ContrastCommands().empty());
  EXPECT_EQ(board.flash().half(GROUND_ADDR), 2000);
  EXPECT_EQ(Row(4), "  Measurements  ");
  EXPECT_EQ(Feemod(), 0u);
}

// ---- A held key is one press
// --------------------------------------------------------------

// The menu's Set held on well past the procedure's own prompt wait: the procedure shows
// its first step and takes nothing from that Set.
struct HeldCase {
  const char *name;
  Entry entry;
  std::uint64_t hold_ms;
  int row;
  const char *shown;  // row `row` afterwards: still the first step
};

class HeldSetTest : public ProcedureTest, public ::testing::WithParamInterface<HeldCase> {
 protected:
  void SetUp() override {
    RunInTheEpsonBuildOnly();
    if (IsSkipped()) return;
    board.flash().SetCellPage(MULTIPLIER_LOW_ADDR, {0x9442 + 5, 0x0003});
    Boot();
  }
};

TEST_P(HeldSetTest, ConfirmsNothingFurther) {
  const HeldCase &c = GetParam();
  OpenMenu();
  TapTimes(sim::Button::kDown, c.entry);
  MarkLogs();
  Tap(sim::Button::kSet, c.hold_ms);
  RunForMillis(500);
  EXPECT_EQ(Row(c.row), c.shown);
  EXPECT_TRUE(Stores().empty());
  EXPECT_EQ(board.flash().word(MULTIPLIER_LOW_ADDR), 234562u + 5);
  EXPECT_EQ(maximum, 0) << "no reading taken";
}

INSTANTIATE_TEST_SUITE_P(
    Holds, HeldSetTest,
    ::testing::Values(HeldCase{"Measurements", kVoltage, 1200, 2, "    set low     "},
                      HeldCase{"Frequency", kFrequency, 600, 6, "   100.000 Hz   "},
                      HeldCase{"FactoryPreset", kFactory, 600, 2, " press set for  "}),
    [](const auto &info) { return std::string(info.param.name); });

// Between the two readings as well: a Set held from the 0 V step on takes no 12 V reading
// until it is let go and pressed again.
TEST_F(HeldSetTest, TheZeroVoltSetHeldOnTakesNoTwelveVoltReading) {
  board.analog().set_probe(0.0);
  RunProcedure(kVoltage);
  MarkLogs();
  Tap(sim::Button::kSet, 1000);
  EXPECT_EQ(Row(2), "    set high    ");
  EXPECT_EQ(minimum, 0xFFFF) << "no 12 V reading taken";
  board.analog().set_probe(12.0);
  Tap(sim::Button::kSet);
  EXPECT_EQ(Row(3), "    complete    ");
  EXPECT_EQ(Stores().size(), 4u);
}

// A press that begins while the prompt still waits is a press of this step, not one held
// over from the last: held past the wait, it takes the reading.
TEST_F(HeldSetTest, APressDuringThePromptsWaitCounts) {
  board.analog().set_probe(0.0);
  RunProcedure(kVoltage);  // the tap's release is seen as the prompt's wait begins
  board.buttons().Hold({sim::Button::kSet});
  RunForMillis(450);
  board.buttons().ReleaseAll();
  RunUntilButtonsRead();
  EXPECT_EQ(Row(2), "    set high    ");
  EXPECT_GT(maximum, 0) << "the 0 V reading was taken";
}

// Up and Down still repeat while held inside a step: every 100 ms in the contrast, every
// 300 ms in the trim.
TEST_F(HeldSetTest, UpAndDownStillRepeatWhileHeld) {
  RunProcedure(kContrast);
  board.buttons().Hold({sim::Button::kUp});
  RunForMillis(950);
  board.buttons().ReleaseAll();
  RunUntilButtonsRead();
  EXPECT_GE(contrast, 23 + 8) << "a step about every 100 ms";
  LeaveWithCal();

  RunProcedure(kFrequency);
  board.buttons().Hold({sim::Button::kDown});
  RunForMillis(1150);
  board.buttons().ReleaseAll();
  RunUntilButtonsRead();
  EXPECT_LE(board.dds().freq(0), static_cast<std::uint32_t>((234562ull - 3) * 100000 >> 16))
      << "a step about every 300 ms";
}

}  // namespace
}  // namespace corvane::testing
