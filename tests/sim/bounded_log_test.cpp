// The bounded log: what each policy keeps, the numbering a reader marks with, and the memory
// bound; and the board's own logs staying within theirs under a flood.
#include "sim/bounded_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/board.h"
#include "tests/sim/spi_link.h"

namespace corvane::sim {
namespace {

// Copies through begin() and end(), so comparing the result checks the iterators' order separately
// from operator[].
std::vector<int> Held(const BoundedLog<int> &log) { return {log.begin(), log.end()}; }

// Both ends are included: Range(12, 16) gives five values, and a first above last gives none.
std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

// `held` is listed oldest first, and `first_index` is the number, counted over all pushes, of its
// first entry; it is 0 when nothing is held.
struct PolicyCase {
  LogPolicy policy;
  int pushed;
  std::vector<int> held;
  std::uint64_t first_index;
};

class BoundedLogPolicy : public ::testing::TestWithParam<PolicyCase> {};

// Capacity 5, entries 0, 1, 2, ... pushed in order.
TEST_P(BoundedLogPolicy, KeepsTheWindowOfItsPolicyOldestFirst) {
  const PolicyCase &c = GetParam();
  BoundedLog<int> log(5, c.policy);
  // Each entry's value equals its number, so the window's contents and first_index check each
  // other.
  for (int i = 0; i < c.pushed; ++i) log.push_back(i);
  EXPECT_EQ(Held(log), c.held);
  EXPECT_EQ(log.total(), static_cast<std::uint64_t>(c.pushed));
  // Both policies drop 12 of 17 entries here; only the contents and first_index (12 or 0) tell
  // them apart.
  EXPECT_EQ(log.dropped(), c.pushed - c.held.size());
  EXPECT_EQ(log.first_index(), c.first_index);
  ASSERT_EQ(log.size(), c.held.size());
  for (std::size_t i = 0; i < c.held.size(); ++i) EXPECT_EQ(log[i], c.held[i]) << i;
  // The case with no pushes has no front or back to ask for.
  if (!c.held.empty()) {
    EXPECT_EQ(log.front(), c.held.front());
    EXPECT_EQ(log.back(), c.held.back());
  }
}

// With capacity 5, a push count of 5 just fills the log, 6 forces the first drop, and 17 ends
// partway through a lap.
INSTANTIATE_TEST_SUITE_P(Cases, BoundedLogPolicy,
                         ::testing::Values(PolicyCase{LogPolicy::kKeepNewest, 0, {}, 0},
                                           PolicyCase{LogPolicy::kKeepNewest, 3, {0, 1, 2}, 0},
                                           PolicyCase{LogPolicy::kKeepNewest, 5, Range(0, 4), 0},
                                           PolicyCase{LogPolicy::kKeepNewest, 6, Range(1, 5), 1},
                                           PolicyCase{LogPolicy::kKeepNewest, 17, Range(12, 16),
                                                      12},
                                           PolicyCase{LogPolicy::kKeepFirst, 3, {0, 1, 2}, 0},
                                           PolicyCase{LogPolicy::kKeepFirst, 17, Range(0, 4), 0}));

TEST(BoundedLog, SinceFindsWhatCameAfterAMarkAcrossTheWrap) {
  // No policy is given: the expectations below rely on the default keeping the newest.
  BoundedLog<int> log(4);
  for (int i = 0; i < 3; ++i) log.push_back(i);
  // total() is also the number the next entry will get, so a mark of 3 means "from entry 3 on".
  const std::uint64_t mark = log.total();
  for (int i = 3; i < 6; ++i) log.push_back(i);  // the ring has moved past entry 0 and 1
  EXPECT_EQ(std::vector<int>(log.Since(mark), log.end()), (std::vector<int>{3, 4, 5}));
  // Entry 0 is gone, so the range starts at the oldest one held, 2.
  EXPECT_EQ(std::vector<int>(log.Since(0), log.end()), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(log.Since(log.total()), log.end());
  // A mark can exceed the total when the log was cleared after it was taken, since clear()
  // restarts the numbering.
  EXPECT_EQ(log.Since(log.total() + 10), log.end());
}

TEST(BoundedLog, ClearStartsAgainAndTheRingRefillsInOrder) {
  BoundedLog<int> log(3);
  // Seven pushes into three slots leave the ring mid-lap, so the refill fails if clear() keeps the
  // old position.
  for (int i = 0; i < 7; ++i) log.push_back(i);
  log.clear();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(log.total(), 0u);
  for (int i = 10; i < 14; ++i) log.push_back(i);
  EXPECT_EQ(Held(log), (std::vector<int>{11, 12, 13}));
  // Four pushes since the clear: 10, numbered 0, was dropped, and 11 is number 1.
  EXPECT_EQ(log.first_index(), 1u);
}

// A capacity that is not a power of two: growth by doubling must stop at it, not past it.
TEST(BoundedLog, MemoryStopsAtTheCapacity) {
  struct Wide {
    std::uint64_t a, b;
  };
  BoundedLog<Wide> log(1000);
  for (std::uint64_t i = 0; i < 100000; ++i) log.push_back({i, i});
  EXPECT_EQ(log.size(), 1000u);
  // Doubling unchecked from one entry would reach 1024 and exceed this limit.
  EXPECT_LE(log.heap_bytes(), 1000 * sizeof(Wide));
  EXPECT_EQ(log.back().a, 99999u);
}

// The board's logs through its bus, each flooded well past its capacity.
TEST(BoardLogs, StayWithinTheirBoundsUnderAFlood) {
  Board board;
  testing::SetUpSpi(board);
  const std::size_t spi_bytes = 2 * SpiMaster::kByteLogCapacity + 7;
  for (std::size_t i = 0; i < spi_bytes; ++i) {
    board.Write(testing::kSpitx, static_cast<std::uint32_t>(i & 0xFF), 4);
    // Lets the byte just written finish before the next write. This needs back() to be the newest
    // byte, so it depends on the log's keep-newest policy.
    board.clock().AdvanceTo(board.spi().bytes().back().end);
  }
  EXPECT_EQ(board.spi().bytes().size(), SpiMaster::kByteLogCapacity);
  EXPECT_EQ(board.spi().bytes().total(), spi_bytes);
  EXPECT_EQ(board.spi().bytes().back().value, (spi_bytes - 1) & 0xFF);
  // Holds only while half of `spi_bytes` is at least the word log's capacity; keep that in mind
  // when changing either constant.
  EXPECT_EQ(board.dds().words().size(), Ad9833::kWordLogCapacity);
  // Two bytes make a word, and the count is odd, so the last byte completes none and the division
  // rounds it away.
  EXPECT_EQ(board.dds().words().total(), spi_bytes / 2);

  constexpr std::uint32_t kUnmapped = 0x00200000;
  // Every read has its own address, so the front entry shows which fault was kept; the whole range
  // must stay unmapped for the total to match.
  for (std::uint32_t i = 0; i < 3 * Board::kFaultLogCapacity; ++i) board.Read(kUnmapped + 4 * i, 4);
  EXPECT_EQ(board.faults().size(), Board::kFaultLogCapacity);
  EXPECT_EQ(board.faults().total(), 3 * Board::kFaultLogCapacity);
  EXPECT_EQ(board.faults().front().address, kUnmapped);  // the first one, the cause

  constexpr std::uint32_t kFeecon = hw::FEECON_ADDR;
  for (std::size_t i = 0; i < 2 * FlashEe::kCommandLogCapacity; ++i) board.Write(kFeecon, 0x7F, 4);
  EXPECT_EQ(board.flash().commands().size(), FlashEe::kCommandLogCapacity);
  EXPECT_EQ(board.flash().commands().total(), 2 * FlashEe::kCommandLogCapacity);
}

}  // namespace
}  // namespace corvane::sim
