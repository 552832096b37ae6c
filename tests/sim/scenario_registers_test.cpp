// Scenarios name registers as the firmware's register map does: every register there must
// be known by that name, at that address.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "sim/register_names.h"

namespace corvane::sim {
namespace {

TEST(ScenarioRegisters, KnowsEveryRegisterOfTheFirmwaresMap) {
  std::ifstream header(std::string(CORVANE_SOURCE_DIR) + "/platform/aduc7024.h");
  ASSERT_TRUE(header);
  const std::regex define(R"(#define\s+(\w+)\s+CORVANE_REG32\((0x[0-9A-Fa-f]+)\))");
  int found = 0;
  for (std::string line; std::getline(header, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, define)) continue;
    ++found;
    const std::optional<std::uint32_t> address = RegisterAddress(m[1].str());
    ASSERT_TRUE(address) << m[1];
    EXPECT_EQ(*address, std::stoul(m[2].str(), nullptr, 16)) << m[1];
  }
  EXPECT_GT(found, 0) << "the register map's form changed; this test no longer reads it";
  EXPECT_EQ(RegisterAddress("gp4dat"), RegisterAddress("GP4DAT"));
  EXPECT_FALSE(RegisterAddress("GP4"));
}

}  // namespace
}  // namespace corvane::sim
