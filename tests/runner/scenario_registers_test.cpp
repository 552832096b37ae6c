// Scenarios name registers as the firmware's register map does: every register there must
// be known by that name, at that address.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sim/board.h"
#include "sim/register_names.h"

namespace corvane::sim {
namespace {

TEST(ScenarioRegisters, KnowsEveryRegisterOfTheFirmwaresMap) {
  std::ifstream header(std::string(CORVANE_SOURCE_DIR) + "/platform/aduc7024.h");
  ASSERT_TRUE(header);
  // Lines of the form "#define NAME CORVANE_REG32(0xADDRESS)".
  const std::string reg = "CORVANE_REG32(";
  int found = 0;
  for (std::string line; std::getline(header, line);) {
    std::istringstream words(line);
    std::string directive, name, body;
    if (!(words >> directive >> name >> body) || directive != "#define" ||
        body.rfind(reg, 0) != 0) {
      continue;
    }
    ++found;
    const std::optional<std::uint32_t> address = RegisterAddress(name);
    ASSERT_TRUE(address) << name;
    EXPECT_EQ(*address, std::stoul(body.substr(reg.size()), nullptr, 16)) << name;
  }
  EXPECT_GT(found, 0) << "the register map's form changed; this test no longer reads it";
  EXPECT_EQ(RegisterAddress("gp4dat"), RegisterAddress("GP4DAT"));
  EXPECT_FALSE(RegisterAddress("GP4"));
}

// `expect reg` reads through PeekRegister: a flag that the firmware's next read of FEESTA
// must see is still there after any number of expectations.
TEST(ScenarioRegisters, ExpectationsLeaveTheFlagsToTheFirmware) {
  Board board;
  board.Write(0xFFFFF810, 0xF000, 4);  // FEEADR
  board.Write(0xFFFFF808, 1, 4);       // FEECON: a single read, complete at once
  const std::uint32_t feesta = *RegisterAddress("FEESTA");
  bool ok = false;
  EXPECT_EQ(PeekRegister(board, feesta, &ok), 0x1u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(PeekRegister(board, feesta, &ok), 0x1u);
  EXPECT_EQ(board.Read(feesta, 4), 0x1u);
  EXPECT_EQ(board.Read(feesta, 4), 0x0u);
  EXPECT_FALSE(PeekRegister(board, 0xFFFF0800, &ok));  // no model serves it: not a fault
  EXPECT_FALSE(ok);
  EXPECT_TRUE(board.faults().empty());
}

}  // namespace
}  // namespace corvane::sim
