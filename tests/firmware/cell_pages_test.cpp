// The cells at power-up: a group that reads erased or half written gets its factory values
// before anything uses it; what a complete write left, with or without a check, stays.
#include "app/cell_pages.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/firmware_fixture.h"

namespace corvane::testing {
namespace {

using Cells = std::vector<std::uint16_t>;

// Every cell and every check of the four pages, as the firmware lays them out.
struct Layout {
  Cells count, tuning, contrast, voltage;
};

std::uint16_t Check(const Cells &cells) { return sim::CellCheck(cells); }

const Cells kFactoryMultiplier = {0x9442, 0x0003};
const Cells kFactoryContrast = {23};
const Cells kFactoryVoltage = {0x08B7, 0x0130, 0x9F6B};

// A unit calibrated by a firmware without checks: its own contrast, trim and voltage
// calibration (the scale derived from its two codes, as every calibration stores it).
void WriteLegacyUnit(sim::FlashEe &flash) {
  flash.EraseAll();
  flash.set_half(POWERON_ADDR, 41);
  flash.set_half(MULTIPLIER_LOW_ADDR, 0x9442 - 11);
  flash.set_half(MULTIPLIER_HIGH_ADDR, 0x0003);
  flash.set_half(LCDCONTRAST_ADDR, 30);
  flash.set_half(GROUND_ADDR, 2200);
  flash.set_half(TWELVEVOLT_ADDR, 280);
  flash.set_half(STEP_ADDR, 0x4B00000 / (2200 - 280));
}

struct StartCase {
  const char *name;
  std::function<void(sim::FlashEe &)> prepare;
  Layout expected;  // after the power-up, the count included
  const char *shown;
};

class CellPagesTest : public FirmwareTest, public ::testing::WithParamInterface<StartCase> {
 protected:
  Cells Page(std::uint32_t address, std::size_t cells) {
    Cells page;
    for (std::size_t i = 0; i <= cells; ++i) page.push_back(board.flash().half(address + 2 * i));
    return page;
  }
  static Cells WithCheck(Cells cells) {
    cells.push_back(Check(cells));
    return cells;
  }
};

TEST_P(CellPagesTest, MendsWhatIsErasedOrHalfWrittenAndKeepsTheRest) {
  GetParam().prepare(board.flash());
  RunForMillis(4000);  // past the mending and the count, with the count on the screen
  const Layout &e = GetParam().expected;
  EXPECT_EQ(Page(POWERON_ADDR, 1), WithCheck(e.count));
  EXPECT_EQ(Page(MULTIPLIER_LOW_ADDR, 2), WithCheck(e.tuning));
  EXPECT_EQ(Page(LCDCONTRAST_ADDR, 1), WithCheck(e.contrast));
  EXPECT_EQ(Page(GROUND_ADDR, 3), WithCheck(e.voltage));
  EXPECT_EQ(board.display().Row(8).substr(0, 10), std::string("pwrc: ") + GetParam().shown);
  for (const sim::FlashCommand &c : board.flash().commands()) {
    EXPECT_EQ(c.refusal, sim::FlashRefusal::kNone) << std::hex << c.address;
  }
}

// A checked unit (every page as the factory leaves it) with one page spoilt.
std::function<void(sim::FlashEe &)> Factory(std::function<void(sim::FlashEe &)> spoil) {
  return [spoil](sim::FlashEe &flash) {
    flash.ProgramFactory();
    spoil(flash);
  };
}

const Cells kLegacyMultiplier = {0x9442 - 11, 0x0003};
const Cells kLegacyVoltage = {2200, 280, 0x4B00000 / (2200 - 280)};

// The mark that the first power-up after the update gives such a unit's pages before it
// checks any: the check with bit 15 set. `extra` is what a cut left of the bits still to clear.
std::function<void(sim::FlashEe &)> Marked(std::uint32_t check_address, const Cells &cells,
                                           std::uint16_t extra = 0) {
  return [=](sim::FlashEe &flash) {
    flash.set_half(check_address, static_cast<std::uint16_t>(Check(cells) | 0x8000 | extra));
  };
}

// That power-up cut part way: the legacy unit with these checks and marks written.
std::function<void(sim::FlashEe &)> Migrating(
    std::vector<std::function<void(sim::FlashEe &)>> written) {
  return [written](sim::FlashEe &flash) {
    WriteLegacyUnit(flash);
    for (const auto &write : written) write(flash);
  };
}
std::function<void(sim::FlashEe &)> Checked(std::uint32_t check_address, const Cells &cells) {
  return [=](sim::FlashEe &flash) { flash.set_half(check_address, Check(cells)); };
}

const Layout kLegacyKept = {{42}, kLegacyMultiplier, {30}, kLegacyVoltage};

INSTANTIATE_TEST_SUITE_P(
    Starts, CellPagesTest,
    ::testing::Values(
        // A freshly flashed chip: every group from the factory, then the first count.
        StartCase{"ErasedChip",
                  [](sim::FlashEe &flash) { flash.EraseAll(); },
                  {{1}, kFactoryMultiplier, kFactoryContrast, kFactoryVoltage},
                  "0001"},
        // Updated from a firmware without checks: the values stay and get their checks.
        StartCase{"UnitCalibratedBeforeChecks",
                  WriteLegacyUnit,
                  {{42}, kLegacyMultiplier, {30}, kLegacyVoltage},
                  "0042"},
        // The same unit, switched off between the 0 V and the 12 V step of that firmware.
        StartCase{"OldFirmwareCutInsideTheVoltageCalibration",
                  [](sim::FlashEe &flash) {
                    WriteLegacyUnit(flash);
                    flash.set_half(TWELVEVOLT_ADDR, 0xFFFF);
                    flash.set_half(STEP_ADDR, 0xFFFF);
                  },
                  {{42}, kLegacyMultiplier, {30}, kFactoryVoltage},
                  "0042"},
        // ... or inside its trim, after the low half: 0xFFFF9442 would be 18 MHz for 1 kHz.
        StartCase{"OldFirmwareCutInsideTheTrim",
                  [](sim::FlashEe &flash) {
                    WriteLegacyUnit(flash);
                    flash.set_half(MULTIPLIER_HIGH_ADDR, 0xFFFF);
                  },
                  {{42}, kFactoryMultiplier, {30}, kLegacyVoltage},
                  "0042"},
        // Voltage cells that no calibration writes together: a scale cut short.
        StartCase{"OldFirmwareVoltageCellsThatDisagree",
                  [](sim::FlashEe &flash) {
                    WriteLegacyUnit(flash);
                    flash.set_half(STEP_ADDR, (0x4B00000 / (2200 - 280)) | 0x0100);
                  },
                  {{42}, kLegacyMultiplier, {30}, kFactoryVoltage},
                  "0042"},
        // The first power-up after the update cut while it marks the pages (the contrast's
        // mark cut short) or while it finishes the marks into checks: every value stays.
        StartCase{"MigrationCutAmongTheMarks",
                  Migrating({Marked(STEP_ADDR + 2, kLegacyVoltage),
                             Marked(MULTIPLIER_HIGH_ADDR + 2, kLegacyMultiplier),
                             Marked(LCDCONTRAST_ADDR + 2, {30}, 0x0300)}),
                  kLegacyKept, "0042"},
        StartCase{"MigrationCutAmongTheChecks",
                  Migrating({Checked(STEP_ADDR + 2, kLegacyVoltage),
                             Marked(MULTIPLIER_HIGH_ADDR + 2, kLegacyMultiplier),
                             Marked(LCDCONTRAST_ADDR + 2, {30}), Marked(POWERON_ADDR + 2, {41})}),
                  kLegacyKept, "0042"},
        // A mark whose count is not that of the cells is no mark: the voltage page marked,
        // its ground cell since gone partly to 1s (as an erase cut short leaves it).
        StartCase{
            "MarkOverCellsItDoesNotCount",
            Migrating({Checked(MULTIPLIER_HIGH_ADDR + 2, kLegacyMultiplier),
                       Marked(LCDCONTRAST_ADDR + 2, {30}), Marked(POWERON_ADDR + 2, {41}),
                       Marked(STEP_ADDR + 2, kLegacyVoltage),
                       [](sim::FlashEe &flash) { flash.set_half(GROUND_ADDR, 2200 | 0x4000); }}),
            {{42}, kLegacyMultiplier, {30}, kFactoryVoltage},
            "0042"},
        // Checked units: a burst cut before its check, or a check cut short.
        StartCase{"BurstCutBeforeItsCheck",
                  Factory([](sim::FlashEe &flash) {
                    flash.set_half(MULTIPLIER_LOW_ADDR, 0x9442 - 11);
                    flash.set_half(MULTIPLIER_HIGH_ADDR + 2, 0xFFFF);
                  }),
                  {{1}, kFactoryMultiplier, kFactoryContrast, kFactoryVoltage},
                  "0001"},
        StartCase{"CheckCutShort",
                  Factory([](sim::FlashEe &flash) {
                    flash.SetCellPage(LCDCONTRAST_ADDR, {40});
                    flash.set_half(LCDCONTRAST_ADDR + 2, Check({40}) | 0x20);
                  }),
                  {{1}, kFactoryMultiplier, kFactoryContrast, kFactoryVoltage},
                  "0001"},
        // An erase cut short: bits of a cell gone to 1, whatever the check says.
        StartCase{"CellPartlyErased",
                  Factory([](sim::FlashEe &flash) {
                    flash.SetCellPage(GROUND_ADDR, kLegacyVoltage);
                    flash.set_half(GROUND_ADDR, 2200 | 0x4000);
                  }),
                  {{1}, kFactoryMultiplier, kFactoryContrast, kFactoryVoltage},
                  "0001"},
        // The count page lost: counting starts again.
        StartCase{"CountLost",
                  Factory([](sim::FlashEe &flash) {
                    flash.SetCellPage(POWERON_ADDR, {77});
                    flash.set_half(POWERON_ADDR, 77 | 0x0400);
                  }),
                  {{1}, kFactoryMultiplier, kFactoryContrast, kFactoryVoltage},
                  "0001"},
        // Once a unit has a check anywhere, a page without one is a burst that did not
        // finish, however plausible its values.
        StartCase{
            "CheckedUnitPageWithoutCheck",
            Factory([](sim::FlashEe &flash) { flash.set_half(LCDCONTRAST_ADDR + 2, 0xFFFF); }),
            {{1}, kFactoryMultiplier, kFactoryContrast, kFactoryVoltage},
            "0001"}),
    [](const auto &info) { return std::string(info.param.name); });

// Nothing to mend: the power-up writes the count and its check, nothing else.
TEST_F(FirmwareTest, ASoundUnitWritesOnlyItsCount) {
  RunForMillis(4000);
  const auto &log = board.flash().commands();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].address, POWERON_ADDR);
  EXPECT_EQ(log[1].address, POWERON_ADDR + 2);
}

// A freshly flashed chip boots as the README says: the 1000 Hz sine and a true readout,
// 1.2 s later than a calibrated one for the four pages it writes first.
TEST_F(FirmwareTest, AnErasedChipBootsToA1kHzSineAndATrueReadout) {
  board.flash().EraseAll();
  board.analog().set_probe(6.0);
  RunForMillis(8300);
  EXPECT_EQ(board.display().Row(1), "     sine       ");
  EXPECT_EQ(board.display().Digits(), "0001000");
  EXPECT_NEAR(board.analog().output_hz(), 1000.0, 0.5);
  EXPECT_EQ(board.display().Row(5).substr(0, 7), " 05.98v");
}

// The scale cell for two codes: 12.00 V over their signed distance, truncated toward zero,
// its low 16 bits kept; 0 for equal codes. Both orders, the distance of one code either way
// and the widest distances of 16-bit cells.
TEST(ScaleFor, IsTheTruncatedSignedQuotientsLowHalf) {
  const auto expected = [](unsigned int ground, unsigned int twelve) {
    const int span = static_cast<int>(ground) - static_cast<int>(twelve);
    return span == 0 ? 0U : static_cast<unsigned int>(0x4B00000 / span) & 0xFFFF;
  };
  const unsigned int codes[] = {0, 1, 2, 304, 2231, 4095, 0x7FFF, 0xFFFF};
  for (const unsigned int ground : codes) {
    for (const unsigned int twelve : codes) {
      EXPECT_EQ(ScaleFor(ground, twelve), expected(ground, twelve)) << ground << ", " << twelve;
    }
  }
  EXPECT_EQ(ScaleFor(2231, 304), 40811U);  // the factory scale
  EXPECT_EQ(ScaleFor(304, 2231), 0x10000U - 40811U);
}

}  // namespace
}  // namespace corvane::testing
