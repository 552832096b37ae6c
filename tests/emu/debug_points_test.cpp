// The core's breakpoint and watchpoint lookup: addresses that share a filter slot, ranges
// that span granules or the whole filter, and points removed one at a time.
#include "emu/core/debug_points.h"

#include <gtest/gtest.h>

namespace corvane::emu::core {
namespace {

constexpr unsigned kRead = 1, kWrite = 2, kEither = 3;

TEST(DebugPoints, BreakpointsSharingASlotAreToldApart) {
  DebugPoints points;
  // 0x80100 is 0x100 plus 512 KB: the same slot of the filter.
  points.AddBreakpoint(0x100);
  points.AddBreakpoint(0x80101);  // bit 0 is the state, not the address
  EXPECT_TRUE(points.HasBreakpoint(0x100));
  EXPECT_TRUE(points.HasBreakpoint(0x80100));
  EXPECT_FALSE(points.HasBreakpoint(0x20100));  // the slot, but no breakpoint
  EXPECT_FALSE(points.HasBreakpoint(0x102));
  points.RemoveBreakpoint(0x100);
  EXPECT_FALSE(points.HasBreakpoint(0x100));
  EXPECT_TRUE(points.HasBreakpoint(0x80100));  // its slot stays set for it
  points.RemoveBreakpoint(0x80100);
  EXPECT_FALSE(points.has_breakpoints());
  EXPECT_FALSE(points.HasBreakpoint(0x80100));
}

TEST(DebugPoints, ManyBreakpointsAreAllFound) {
  DebugPoints points;
  for (std::uint32_t a = 0; a < 4096; a += 4) points.AddBreakpoint(0x80000 + a * 6);
  for (std::uint32_t a = 0; a < 4096; a += 4) {
    ASSERT_TRUE(points.HasBreakpoint(0x80000 + a * 6)) << a;
    ASSERT_FALSE(points.HasBreakpoint(0x80000 + a * 6 + 2)) << a;
  }
}

TEST(DebugPoints, WatchpointsCoverTheirRangeForTheirAccess) {
  DebugPoints points;
  points.AddWatchpoint(0x1000E, 4, kWrite);      // spans two granules
  points.AddWatchpoint(0x11000, 0x3000, kRead);  // spans more than the filter
  points.AddWatchpoint(0xFFFFFFFC, 4, kEither);  // the top of the address space
  struct Case {
    std::uint32_t address;
    unsigned width, access;
    bool hit;
  } cases[] = {
      {0x1000E, 2, kWrite, true},     {0x10010, 1, kWrite, true},    {0x10011, 1, kWrite, true},
      {0x10012, 2, kWrite, false},    {0x1000C, 2, kWrite, false},   {0x1000C, 4, kWrite, true},
      {0x1000E, 2, kRead, false},     {0x11000, 4, kRead, true},     {0x13FFF, 1, kRead, true},
      {0x14000, 4, kRead, false},     {0x12000, 4, kWrite, false},   {0xFFFFFFFC, 4, kRead, true},
      {0xFFFFFFF8, 4, kWrite, false}, {0x0000FFFC, 4, kRead, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(points.Watched(c.address, c.width, c.access), c.hit)
        << std::hex << c.address << " width " << c.width << " access " << c.access;
  }
  points.RemoveWatchpoint(0x11000, 0x3000, kRead);
  EXPECT_FALSE(points.Watched(0x12000, 4, kRead));
  EXPECT_TRUE(points.Watched(0x10010, 1, kWrite));
}

TEST(DebugPoints, AWatchpointSetTwiceIsRemovedOnceAtATime) {
  DebugPoints points;
  points.AddWatchpoint(0x10100, 4, kWrite);
  points.AddWatchpoint(0x10100, 4, kWrite);
  points.RemoveWatchpoint(0x10100, 4, kWrite);
  EXPECT_TRUE(points.Watched(0x10100, 4, kWrite));
  points.RemoveWatchpoint(0x10100, 4, kWrite);
  EXPECT_FALSE(points.has_watchpoints());
  EXPECT_FALSE(points.Watched(0x10100, 4, kWrite));
}

}  // namespace
}  // namespace corvane::emu::core
