// Every consumer of the chip's and the cells' descriptions held to them: the board serves
// exactly the registers listed, with the access given, and nothing else in the peripheral
// space; the firmware names only registers that the board serves and cells that the
// description has, at their width; the Flash/EE model's factory array and `expect cell` hold
// the cells as described.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "platform/aduc7024_registers.h"
#include "platform/flash_cells.h"
#include "runner/scenario.h"
#include "sim/board.h"
#include "sim/register_names.h"

namespace corvane::hw {
namespace {

std::string Hex(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(address));
  return text;
}

// A register is served for reads and writes as its access says, and only at its own width.
TEST(HardwareDescription, TheBoardServesEveryRegisterAsDescribed) {
  sim::Board board;
  for (const Register &r : kRegisters) {
    SCOPED_TRACE(r.name);
    bool ok = false;
    const std::uint32_t value = board.Peek(r.address, r.width, &ok);
    EXPECT_EQ(ok, r.readable());
    if (r.access == Access::W0) {
      EXPECT_EQ(value, 0u);
    }
    board.Write(r.address, 0, r.width, &ok);
    EXPECT_EQ(ok, r.writable());
    for (unsigned width : {1u, 2u}) {
      board.Peek(r.address, width, &ok);
      EXPECT_FALSE(ok) << width << "-byte read";
      board.Write(r.address, 0, width, &ok);
      EXPECT_FALSE(ok) << width << "-byte write";
    }
  }
}

// A model that answers at an address the description lacks fails here, whichever window it
// lies in.
TEST(HardwareDescription, NoModelServesAnAddressTheDescriptionLacks) {
  sim::Board board;
  std::set<Address> described;
  for (const Register &r : kRegisters) described.insert(r.address);
  int served = 0;
  for (std::uint64_t a = PERIPHERALS.base; a < std::uint64_t{PERIPHERALS.base} + PERIPHERALS.size;
       a += 4) {
    const auto address = static_cast<Address>(a);
    if (described.count(address) != 0) continue;
    bool read = false, written = false;
    board.Peek(address, 4, &read);
    board.Write(address, 0, 4, &written);
    if (read || written) {
      ADD_FAILURE() << Hex(address) << " is served (" << (read ? "read" : "")
                    << (written ? " write" : "") << ") but not described";
      ++served;
    }
  }
  EXPECT_EQ(served, 0);
}

TEST(HardwareDescription, TheFlashArrayIsServedWhereTheDescriptionPutsIt) {
  sim::Board board;
  const struct {
    Address address;
    bool served;
  } cases[] = {{FLASH.base, true},
               {FLASH.base + FLASH.size - 4, true},
               {FLASH.base - 4, false},
               {FLASH.base + FLASH.size, false},
               {SRAM.base, false}};  // the engines' own memory, not the board's
  for (const auto &c : cases) {
    bool ok = false;
    board.Peek(c.address, 4, &ok);
    EXPECT_EQ(ok, c.served) << Hex(c.address);
  }
}

// The firmware's register map: "#define NAME CORVANE_REG32(NAME)" for each register it names.
TEST(HardwareDescription, EveryRegisterTheFirmwareNamesIsServed) {
  std::ifstream header(std::string(CORVANE_SOURCE_DIR) + "/platform/aduc7024.h");
  ASSERT_TRUE(header);
  const std::regex define(R"(^#define (\w+) CORVANE_REG32\((\w+)\)\s*$)");
  sim::Board board;
  int named = 0;
  for (std::string line; std::getline(header, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, define)) continue;
    ++named;
    const std::string name = m[1];
    SCOPED_TRACE(name);
    EXPECT_EQ(m[2], name) << "the macro names another register than its own";
    const std::optional<std::uint32_t> address = sim::RegisterAddress(name);
    ASSERT_TRUE(address) << "not in the description";
    const Register *r = RegisterAt(*address);
    ASSERT_NE(r, nullptr);
    bool read = false, written = false;
    board.Peek(*address, 4, &read);
    board.Write(*address, 0, 4, &written);
    EXPECT_TRUE(read || written) << "no model serves it";
    EXPECT_EQ(read, r->readable());
    EXPECT_EQ(written, r->writable());
  }
  EXPECT_GT(named, 30) << "the register map's form changed; this test no longer reads it";
}

TEST(HardwareDescription, FieldsFitTheirRegisters){
#define CORVANE_CHECK_FIELD(reg, field, lsb, bits)                                     \
  {                                                                                    \
    const Register *r = RegisterAt(reg##_##field.address);                             \
    ASSERT_NE(r, nullptr) << #reg "." #field;                                          \
    EXPECT_GT(bits, 0) << #reg "." #field;                                             \
    EXPECT_LE(lsb + bits, 8 * r->width) << #reg "." #field;                            \
    EXPECT_EQ(reg##_##field.Get(reg##_##field.mask()), (std::uint64_t{1} << bits) - 1) \
        << #reg "." #field;                                                            \
  }
    CORVANE_ADUC7024_FIELDS(CORVANE_CHECK_FIELD)
#undef CORVANE_CHECK_FIELD
}

// The board's windows cover every register once, and the registers that may raise an event
// are the ones the engines ask the board about after a write.
TEST(HardwareDescription, WindowsCoverEachRegisterOnce) {
  for (const Register &r : kRegisters) {
    SCOPED_TRACE(r.name);
    int holding = 0;
    for (unsigned i = 0; WindowNumber(i).size != 0; ++i) {
      const Window w = WindowNumber(i);
      if (w.Holds(r.address)) {
        ++holding;
        EXPECT_EQ(w.part, r.part);
      }
    }
    EXPECT_EQ(holding, 1);
    EXPECT_EQ(sim::Board::WriteMayRaiseEvent(r.address), sim::RaisesEvents(r.part));
  }
}

TEST(HardwareDescription, ScenarioNamesAreTheDescriptionsInAnyCase) {
  for (const Register &r : kRegisters) {
    std::string lower = r.name;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(sim::RegisterAddress(r.name), r.address) << r.name;
    EXPECT_EQ(sim::RegisterAddress(lower), r.address) << lower;
  }
  EXPECT_EQ(sim::RegisterNames().size(), kRegisterCount);
  EXPECT_FALSE(sim::RegisterAddress("GP4"));
  EXPECT_FALSE(sim::RegisterAddress("GP2DAT"));  // port 2 is not on this part
}

// Lines "#define NAME MACRO(ARGUMENT)" of a firmware header: NAME, MACRO and ARGUMENT.
struct Define {
  std::string name, macro, argument;
};
std::vector<Define> Defines(const std::string &path, const std::string &macro_pattern) {
  std::ifstream header(std::string(CORVANE_SOURCE_DIR) + "/" + path);
  EXPECT_TRUE(header) << path;
  const std::regex define("^#define (\\w+) (" + macro_pattern + ")\\((\\w+)\\)\\s*$");
  std::vector<Define> found;
  for (std::string line; std::getline(header, line);) {
    std::smatch m;
    if (std::regex_match(line, m, define)) found.push_back({m[1], m[2], m[3]});
  }
  return found;
}

TEST(CellDescription, TheFirmwareNamesEachCellAtItsWidth) {
  for (const char *header : {"app/main.h", "display/display.h"}) {
    SCOPED_TRACE(header);
    const std::vector<Define> defines = Defines(header, "CORVANE_CELL16|CORVANE_CELL32");
    EXPECT_FALSE(defines.empty()) << "the header's form changed; this test no longer reads it";
    for (const Define &d : defines) {
      SCOPED_TRACE(d.name);
      EXPECT_EQ(d.argument, d.name);
      const cells::Cell *found = nullptr;
      for (const cells::Cell &c : cells::kCells) {
        if (d.name == c.name) found = &c;
      }
      ASSERT_NE(found, nullptr) << "not in the cells' description";
      EXPECT_EQ(d.macro == "CORVANE_CELL32" ? 4 : 2, found->width);
    }
  }
  // The application names every cell.
  EXPECT_EQ(Defines("app/main.h", "CORVANE_CELL16|CORVANE_CELL32").size(), cells::kCellCount);
}

// The factory array holds each cell's factory value, and each page its group's check after
// the group's last cell, and nothing else.
TEST(CellDescription, TheFactoryArrayHoldsTheDescribedValues) {
  sim::Board board;
  const sim::FlashEe &flash = board.flash();
  for (const cells::Cell &c : cells::kCells) {
    EXPECT_EQ(c.width == 4 ? flash.word(c.address) : flash.half(c.address), c.factory) << c.name;
  }
  for (std::uint32_t page = cells::CELL_PAGES_BASE;
       page < cells::CELL_PAGES_BASE + cells::CELL_PAGES_SIZE; page += cells::CELL_PAGE_SIZE) {
    SCOPED_TRACE(Hex(page));
    const cells::Group group = cells::GroupOf(page);
    ASSERT_GT(group.count, 0u) << "a cell page without cells";
    std::vector<std::uint16_t> halves;
    for (std::uint32_t i = 0; i < group.halves; ++i) halves.push_back(flash.half(page + 2 * i));
    const std::uint32_t check = page + 2 * group.halves;
    EXPECT_EQ(flash.half(check), sim::CellCheck(halves));
    for (std::uint32_t a = check + 2; a < page + cells::CELL_PAGE_SIZE; a += 2) {
      ASSERT_EQ(flash.half(a), 0xFFFF) << Hex(a) << " is not erased";
    }
  }
}

// `expect cell` knows every cell by the description's name, and no other.
TEST(CellDescription, ScenariosNameEveryCell) {
  for (const cells::Cell &c : cells::kCells) {
    const runner::Scenario s = runner::ParseScenario("expect cell " + std::string(c.name) + " " +
                                                     std::to_string(c.factory));
    ASSERT_TRUE(s.errors.empty()) << c.name;
    ASSERT_EQ(s.commands.size(), 1u);
    EXPECT_EQ(runner::CellNameText(s.commands[0].cell), c.name);
  }
  EXPECT_FALSE(runner::ParseScenario("expect cell CHECK 0").errors.empty());
}

}  // namespace
}  // namespace corvane::hw
