// The board's parts as a snapshot keeps them. A snapshot file holds one section a part, in
// the board's order, and a restore takes them in that order only: a list reordered (or a part
// renamed) would refuse every snapshot saved before it, so the order is written down here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board.h"

namespace corvane::sim {
namespace {

TEST(BoardParts, KeepTheirSnapshotOrderAndNames) {
  Board board;
  std::vector<std::string> names;
  for (const Board::Part &part : board.Parts()) {
    ASSERT_NE(part.state, nullptr) << part.name;
    names.push_back(part.name);
  }
  const std::vector<std::string> expected = {"clock",  "rail",  "gpio",  "buttons", "dds",
                                             "spi",    "flash", "dac",   "analog",  "adc",
                                             "timer2", "fiq",   "power", "display"};
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace corvane::sim
