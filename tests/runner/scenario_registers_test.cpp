// Scenarios name registers as the firmware's register map does: every register there must
// be known by that name, at that address.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

}  // namespace
}  // namespace corvane::sim
