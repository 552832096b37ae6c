// A power cut at the start, the middle and the end (5, 50 and 95 % of the way) of every
// erase and every half-word program of every sequence that writes the cells: the power-up
// count, the contrast, the voltage calibration, the trim and the factory preset, and the
// first power-up of a unit that a firmware without checks calibrated (every mark and check
// it writes, then its count), on the emulated image of both display builds. After every cut the
// unit powers up with what the cut left: the interrupted page must come back with its old values,
// its new values or the factory values, every other page as it was, and the unit must reach the
// main screen with a readout and an output frequency that are right for those values.
//
// The sequence runs once, uncut, on the emulated image; every cut is then the Flash/EE
// model's own, replayed from that run's commands and their times (FlashEe::ArrayIfCutAt),
// since up to the cut the firmware does the same whatever happens after it. Each cut is
// powered up on the image up to the end of the cells' check; the cuts whose cells then
// agree share the rest of the power-up. The table of outcomes goes to stdout.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/globals.h"
#include "runner/scenario.h"
#include "runner/scenario_runner.h"
#include "tests/emu/emu_fixture.h"

namespace corvane::testing {
namespace {

using Cells = std::vector<std::uint16_t>;
using Array = std::vector<std::uint8_t>;

constexpr std::uint32_t kFeemod = hw::FEEMOD_ADDR, kFeecon = hw::FEECON_ADDR,
                        kFeedat = hw::FEEDAT_ADDR, kFeeadr = hw::FEEADR_ADDR;
constexpr std::uint32_t kEraseWrite = 3;
constexpr std::uint32_t kSeeds[] = {1, 2};

struct Page {
  const char *name;
  std::uint32_t address;
  std::size_t cells;
};
constexpr Page kPages[] = {{"count", 0x8F000, 1},
                           {"multiplier", 0x8F200, 2},
                           {"contrast", 0x8F400, 1},
                           {"voltage", 0x8F600, 3}};
const Cells kFactory[] = {{0}, {0x9442, 0x0003}, {23}, {0x08B7, 0x0130, 0x9F6B}};

std::uint16_t Half(const Array &array, std::uint32_t address) {
  const std::uint32_t offset = address - sim::FlashEe::kArrayBase;
  return static_cast<std::uint16_t>(array[offset] | array[offset + 1] << 8);
}
Cells CellsOf(const Array &array, const Page &page) {
  Cells cells;
  for (std::size_t i = 0; i < page.cells; ++i) cells.push_back(Half(array, page.address + 2 * i));
  return cells;
}
const Page &PageOf(std::uint32_t address) {
  for (const Page &page : kPages) {
    if (address - page.address < sim::FlashEe::kPageSize) return page;
  }
  ADD_FAILURE() << std::hex << address << " is in no cell page";
  return kPages[0];
}
int IndexOf(const Page &page) { return static_cast<int>(&page - kPages); }

// A unit calibrated away from the factory in every page, so that old, new and factory
// values can be told apart.
void PrepareUnit(sim::FlashEe &flash) {
  flash.SetCellPage(0x8F000, {41});
  flash.SetCellPage(0x8F200, {0x9442 + 200, 0x0003});
  flash.SetCellPage(0x8F400, {30});
  flash.SetCellPage(0x8F600, {2200, 280, 0x4B00000 / (2200 - 280)});
}

// The same kind of unit as a firmware without checks left it: the cells alone, every check
// erased (count 41, multiplier 234600, contrast 30, a calibration of 2200 and 310).
void PrepareUncheckedUnit(sim::FlashEe &flash) {
  flash.EraseAll();
  const std::pair<std::uint32_t, std::uint16_t> cells[] = {{0x8F000, 41},
                                                           {0x8F200, 234600 & 0xFFFF},
                                                           {0x8F202, 234600 >> 16},
                                                           {0x8F400, 30},
                                                           {0x8F600, 2200},
                                                           {0x8F602, 310},
                                                           {0x8F604, 0x4B00000 / (2200 - 310)}};
  for (const auto &[address, value] : cells) flash.set_half(address, value);
}

// What the user does for each sequence, from the main screen. The new values differ from
// the old and, but for the factory preset, from the factory ones.
struct Sequence {
  const char *name;
  const char *script;  // empty: the power-up's own writes, before the main screen
  void (*prepare)(sim::FlashEe &) = PrepareUnit;
};
// Each press waits out the firmware's own wait and the redraw before the next: a key
// pressed while a step still waits for the last one to be let go is taken for that one.
const Sequence kSequences[] = {
    {"count", ""},
    {"migration", "", PrepareUncheckedUnit},
    {"contrast", R"(
press cal 5ms
wait 250ms
press set 5ms
wait 150ms
press up 5ms
wait 150ms
press cal 300ms
wait 250ms
expect cell LCDCONTRAST 31
)"},
    {"voltage", R"(
press cal 5ms
wait 250ms
press down 5ms
wait 250ms
press set 5ms
wait 550ms
probe 0.5V
press set 5ms
wait 150ms
probe 12.5V
press set 5ms
wait 350ms
press cal 5ms
wait 250ms
probe off
expect cell GROUND 2151
)"},
    {"trim", R"(
press cal 5ms
wait 250ms
press down 5ms
wait 250ms
press down 5ms
wait 250ms
press set 5ms
wait 450ms
press down 5ms
wait 350ms
press down 5ms
wait 350ms
press set 5ms
wait 450ms
press cal 5ms
wait 250ms
expect cell multiplier 234560
)"},
    {"factory", R"(
press cal 5ms
wait 250ms
press up 5ms
wait 250ms
press set 5ms
wait 450ms
press set 5ms
wait 1100ms
press cal 5ms
wait 250ms
expect cell multiplier 234562
)"},
};

struct Cut {
  std::string where;  // "0x8F600 erase 50%"
  int page;
  bool check_write;  // of the half-word after the page's cells
  Array array;
  Array mended;  // after the power-up's check of the cells
  std::string outcome;
};

struct Param {
  sim::DisplayKind display;
  int sequence;
};

class PowerCutSweep : public ::testing::TestWithParam<Param> {
 protected:
  sim::BoardOptions Options() const {
    sim::BoardOptions options;
    options.display = GetParam().display;
    return options;
  }
  std::uint32_t Symbol(const char *name) const {
    const std::uint32_t address = image.Address(name);
    EXPECT_NE(address, 0u) << name;
    return address;
  }

  // Runs the sequence uncut from a power-up of the prepared unit: the array before its
  // first write, the array after, and its commands.
  void RunUncut(Array &before, Array &after, std::vector<sim::FlashCommand> &commands) {
    sim::Board board(Options());
    const Sequence &sequence = kSequences[GetParam().sequence];
    sequence.prepare(board.flash());
    emu::EmuEngine engine(board, image);
    ASSERT_TRUE(engine.ok()) << engine.error();
    const bool count = *sequence.script == '\0';
    if (count) before = board.flash().array();
    std::ostringstream report;
    runner::ScenarioRunner runner(engine, sequence.name, report);
    const runner::Scenario boot = runner::ParseScenario("wait 7s");
    runner.Run(boot.commands);
    const std::uint64_t first = count ? 0 : board.flash().commands().total();
    if (!count) before = board.flash().array();
    const runner::Scenario script = runner::ParseScenario(sequence.script);
    ASSERT_TRUE(script.errors.empty());
    runner.Run(script.commands);
    EXPECT_EQ(runner.failures(), 0) << report.str();
    after = board.flash().array();
    const auto &log = board.flash().commands();
    ASSERT_GE(first, log.first_index()) << "the command log lost the sequence's start";
    for (auto it = log.Since(first); it != log.end(); ++it) commands.push_back(*it);
    EXPECT_EQ(board.faults().size(), 0u);
  }

  // The cuts, replayed on the model from the same commands at the same times.
  std::vector<Cut> Cuts(const Array &before, const Array &after,
                        const std::vector<sim::FlashCommand> &commands) {
    std::vector<Cut> cuts;
    sim::Board replay(Options());
    replay.flash().LoadProgram(before);
    for (const sim::FlashCommand &c : commands) {
      EXPECT_EQ(c.refusal, sim::FlashRefusal::kNone);
      replay.clock().AdvanceTo(c.when);
      replay.Write(kFeemod, 8, 4);
      replay.Write(kFeedat, c.data, 4);
      replay.Write(kFeeadr, c.address, 4);
      replay.Write(kFeecon, c.command, 4);
      struct Phase {
        const char *name;
        sim::Ticks from, to;
      };
      std::vector<Phase> phases;
      sim::Ticks at = c.when;
      if (c.command == kEraseWrite) {
        phases.push_back({"erase", at, at + sim::FlashEe::kPageEraseTicks});
        at += sim::FlashEe::kPageEraseTicks;
      }
      phases.push_back({"program", at, at + sim::FlashEe::kProgramTicks});
      for (const Phase &phase : phases) {
        for (int percent : {5, 50, 95}) {
          // Two seeds: two choices of which bits the cut has turned.
          for (std::uint32_t seed : kSeeds) {
            char where[64];
            std::snprintf(where, sizeof where, "0x%05X %-7s %2d%% seed %u", c.address, phase.name,
                          percent, seed);
            const sim::Ticks cut_at = phase.from + (phase.to - phase.from) * percent / 100;
            replay.flash().set_cut_seed(seed);
            const Page &page = PageOf(c.address);
            cuts.push_back({where,
                            IndexOf(page),
                            c.address == page.address + 2 * page.cells,
                            replay.flash().ArrayIfCutAt(cut_at),
                            {},
                            {}});
          }
        }
      }
      replay.clock().AdvanceTo(phases.back().to);
    }
    EXPECT_EQ(replay.flash().array(), after) << "the replay strays from the run";
    return cuts;
  }

  // Powers a cut up to the end of the cells' check and names what the cut page then holds.
  void Mend(Cut &cut, const Array &before, const Array &after) {
    sim::Board board(Options());
    board.flash().LoadProgram(cut.array);
    emu::EmuEngine engine(board, image);
    ASSERT_TRUE(engine.ok()) << engine.error();
    ASSERT_TRUE(engine.RunToAddress(Symbol("_ZN7corvane7InitLcdEv"), sim::TicksFromSeconds(3)));
    cut.mended = board.flash().array();
    const Page &page = kPages[cut.page];
    const Cells cells = CellsOf(cut.mended, page);
    EXPECT_EQ(Half(cut.mended, page.address + 2 * page.cells), sim::CellCheck(cells))
        << cut.where << ": the page is not whole again";
    if (cells == CellsOf(after, page) && cells == CellsOf(before, page)) {
      cut.outcome = "kept";
    } else if (cells == CellsOf(after, page)) {
      cut.outcome = cells == kFactory[cut.page] ? "new (factory)" : "new";
    } else if (cells == CellsOf(before, page)) {
      cut.outcome = "old";
    } else if (cells == kFactory[cut.page]) {
      cut.outcome = "factory";
    } else {
      cut.outcome = "MIXED";
      ADD_FAILURE() << cut.where << ": a mixture in the " << page.name << " page";
    }
    // A mark or a check given to what a firmware without checks stored never costs it (a
    // burst's own check follows cells of its own).
    if (kSequences[GetParam().sequence].prepare == PrepareUncheckedUnit && cut.check_write &&
        CellsOf(cut.array, page) == CellsOf(before, page)) {
      EXPECT_EQ(cells, CellsOf(before, page)) << cut.where << ": the " << page.name << " page";
    }
    for (int other = 0; other < 4; ++other) {
      if (other == cut.page) continue;
      EXPECT_EQ(CellsOf(cut.mended, kPages[other]), CellsOf(cut.array, kPages[other]))
          << cut.where << ": the " << kPages[other].name << " page changed";
    }
  }

  // The rest of the power-up with the mended cells: the main screen, a 6 V probe read
  // through GROUND and STEP, 1 MHz out through the multiplier.
  void BootToTheMainScreen(const Cut &cut) {
    sim::Board board(Options());
    board.flash().LoadProgram(cut.array);
    emu::EmuEngine engine(board, image);
    ASSERT_TRUE(engine.ok()) << engine.error();
    // The main screen comes at about 6.9 s, later by the pages the power-up mended.
    engine.RunUntil(sim::TicksFromMillis(6800));
    while (board.display().Row(4) != "  Measurements  " &&
           board.clock().now() < sim::TicksFromMillis(8500)) {
      engine.RunFor(sim::TicksFromMillis(20));
    }
    // A measurement block is about 80 ms on the image: two of them measure the probe alone.
    board.analog().set_probe(6.0);
    engine.RunFor(sim::TicksFromMillis(200));
    EXPECT_EQ(board.display().Row(1), "     sine       ") << cut.where;
    EXPECT_EQ(board.display().Row(4), "  Measurements  ") << cut.where;
    const int code = board.adc().CodeAt(0, board.clock().now());
    const int ground = Half(cut.mended, 0x8F600);
    const unsigned step = Half(cut.mended, 0x8F604);
    const int volts = (static_cast<int>(static_cast<unsigned>(ground - code) * step) >> 16) & ~1;
    char shown[16];
    std::snprintf(shown, sizeof shown, "%c%02d.%02dv", volts < 0 ? '-' : ' ', std::abs(volts) / 100,
                  std::abs(volts) % 100);
    EXPECT_EQ(board.display().Row(5).substr(0, 7), shown) << cut.where;

    board.analog().set_probe(std::nullopt);
    // A data symbol's own address: Address() is for code and clears bit 0. The digits are a
    // field of the globals' block, laid out alike in the host build and the image.
    const std::uint32_t globals = image.symbols.Find("_ZN7corvane7globalsE").value_or(0);
    ASSERT_NE(globals, 0u);
    engine.WriteBytes(globals + offsetof(corvane::Globals, digit), {0, 0, 0, 0, 0, 0, 1});
    ASSERT_TRUE(engine.Call(Symbol("_ZN7corvane12SetFrequencyEv"), {},
                            board.clock().now() + sim::TicksFromMillis(500)));
    const std::uint64_t multiplier =
        Half(cut.mended, 0x8F200) | std::uint64_t{Half(cut.mended, 0x8F202)} << 16;
    const double word = static_cast<double>((1000000 * multiplier >> 16) & 0x0FFFFFFF);
    const double mclk = 17592186044416.0 / 234562;  // the board's default crystal
    EXPECT_NEAR(board.analog().counter_hz(), word * mclk / 268435456.0, 0.01) << cut.where;
    for (const auto &fault : board.faults()) ADD_FAILURE() << sim::Describe(fault);
  }

  emu::FirmwareImage image = LoadImage(ArmImage(GetParam().display));
};

TEST_P(PowerCutSweep, EveryCutLeavesOldNewOrFactoryValuesAndBootsRightForThem) {
  Array before, after;
  std::vector<sim::FlashCommand> commands;
  ASSERT_NO_FATAL_FAILURE(RunUncut(before, after, commands));
  ASSERT_FALSE(commands.empty());
  std::vector<Cut> cuts = Cuts(before, after, commands);

  std::map<Array, const Cut *> booted;  // one full power-up per set of mended cells
  for (Cut &cut : cuts) {
    ASSERT_NO_FATAL_FAILURE(Mend(cut, before, after));
    Array cells(cut.mended.begin() + 0xF000, cut.mended.end());
    if (booted.emplace(cells, &cut).second) BootToTheMainScreen(cut);
  }

  const char *build = GetParam().display == sim::DisplayKind::kEpson ? "epson" : "philips";
  std::ostringstream table;
  for (const Cut &cut : cuts) {
    table << build << "  " << kSequences[GetParam().sequence].name << "  " << cut.where << "  "
          << cut.outcome << '\n';
  }
  std::cout << table.str() << booted.size() << " power-ups to the main screen for " << cuts.size()
            << " cuts\n";
}

std::vector<Param> AllParams() {
  std::vector<Param> params;
  for (sim::DisplayKind display : {sim::DisplayKind::kEpson, sim::DisplayKind::kPhilips}) {
    for (int s = 0; s < static_cast<int>(std::size(kSequences)); ++s)
      params.push_back({display, s});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PowerCutSweep, ::testing::ValuesIn(AllParams()), [](const auto &info) {
      return std::string(info.param.display == sim::DisplayKind::kEpson ? "Epson_" : "Philips_") +
             kSequences[info.param.sequence].name;
    });

}  // namespace
}  // namespace corvane::testing
