// The server's log: a burst beyond the rate is counted, and the count comes out as one line
// with the next second's first line, or when the log is flushed.
#include "web/server_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace corvane::web {
namespace {

std::string Written(std::FILE *file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) text += buffer;
  return text;
}

int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(ServerLog, ABurstIsCutToTheRateAndSummedUp) {
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ServerLog log(file);
    const auto start = ServerLog::Clock::time_point{} + std::chrono::hours(1);
    for (int i = 0; i < 1000; ++i) log.Write("a line", start + std::chrono::microseconds(i));
    EXPECT_EQ(Count(Written(file), "a line"), ServerLog::kLinesPerSecond);
    EXPECT_EQ(Count(Written(file), "more log lines"), 0);  // not before the second is over

    log.Write("the next second", start + std::chrono::milliseconds(1500));
    const std::string text = Written(file);
    EXPECT_NE(text.find("corvane web: 980 more log lines left out in that second\n"
                        "corvane web: the next second\n"),
              std::string::npos)
        << text;

    for (int i = 0; i < 30; ++i) log.Write("later", start + std::chrono::milliseconds(1600));
  }  // the count of the last burst is written when the log goes
  EXPECT_NE(Written(file).find("corvane web: 11 more log lines left out"), std::string::npos);
  std::fclose(file);
}

}  // namespace
}  // namespace corvane::web
