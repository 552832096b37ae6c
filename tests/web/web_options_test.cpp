// The web panel's command line: the GDB options as `run` takes them.
#include "web/web_options.h"

#include <gtest/gtest.h>

namespace corvane::web {
namespace {

// `gdb_port` is optional because 0 is a value one can ask for: the first parse must hold 0, the
// second nothing at all.
TEST(WebOptions, GdbPortAndWaitAsTheTerminalPanelTakesThem) {
  std::string error;
  const auto options = ParseWebOptions({"--gdb", "0", "--gdb-wait"}, &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->gdb_port, 0);
  EXPECT_TRUE(options->gdb_wait);
  const auto plain = ParseWebOptions({}, &error);
  ASSERT_TRUE(plain) << error;
  // Tests that no port is present, not that it is zero.
  EXPECT_FALSE(plain->gdb_port);
}

TEST(WebOptions, BadGdbOptionsAreRefusedWithAReason) {
  struct Case {
    std::vector<std::string> arguments;
    const char *reason;
  };
  // 65536 is one past the largest port, and "1e3" is refused because only plain digits count. The
  // last two cases are incomplete command lines.
  for (const Case &c : {Case{{"--gdb", "65536"}, "TCP port"}, Case{{"--gdb", "-1"}, "TCP port"},
                        Case{{"--gdb", "1e3"}, "TCP port"}, Case{{"--gdb"}, "needs a value"},
                        Case{{"--gdb-wait"}, "needs --gdb"}}) {
    std::string error;
    EXPECT_FALSE(ParseWebOptions(c.arguments, &error)) << c.arguments[0];
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace corvane::web
