// The recorder's counts from the runs the core reports: every instruction of a run, and a
// conditional branch taken only when it ends the run and the core went elsewhere.
#include "emu/trace/coverage_recorder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace corvane::emu::trace {
namespace {

// A Thumb image: at 0x100 movs, beq +4 (to 0x108), movs, b back; an ARM bne at 0x200.
FirmwareImage SmallImage() {
  FirmwareImage image;
  image.bin.assign(0x300, 0);
  const std::uint16_t thumb[] = {0x2001, 0xD000, 0x2002, 0xE7FB};
  std::memcpy(image.bin.data() + 0x100, thumb, sizeof thumb);
  const std::uint32_t arm_bne = 0x1AFFFFFE;
  std::memcpy(image.bin.data() + 0x200, &arm_bne, 4);
  return image;
}

struct TracedRun {
  std::uint32_t first;
  unsigned count;
  bool thumb;
  std::uint32_t next;
};

struct Case {
  const char *name;
  std::vector<TracedRun> runs;
  std::uint64_t hits_0x102, taken_0x102, not_taken_0x102, hits_0x104;
};

class CoverageRecorderTest : public ::testing::TestWithParam<Case> {};

TEST_P(CoverageRecorderTest, CountsEachInstructionAndBranchOutcome) {
  CoverageRecorder recorder(SmallImage());
  for (const TracedRun &run : GetParam().runs)
    recorder.Ran(run.first, run.count, run.thumb, run.next, 0, 0);
  const CoverageData &data = recorder.data();
  EXPECT_EQ(data.hits[0x102 / 2], GetParam().hits_0x102);
  EXPECT_EQ(data.taken[0x102 / 2], GetParam().taken_0x102);
  EXPECT_EQ(data.not_taken[0x102 / 2], GetParam().not_taken_0x102);
  EXPECT_EQ(data.hits[0x104 / 2], GetParam().hits_0x104);
  // A movs is no branch.
  EXPECT_EQ(data.taken[0x100 / 2] + data.not_taken[0x100 / 2], 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CoverageRecorderTest,
    ::testing::Values(
        Case{"taken_at_the_end", {{0x100, 2, true, 0x108}}, 1, 1, 0, 0},
        Case{"not_taken_inside", {{0x100, 4, true, 0x100}}, 1, 0, 1, 1},
        // The same run over and over, then another from the same address: both counted.
        Case{"repeated_then_changed",
             {{0x100, 2, true, 0x108},
              {0x100, 2, true, 0x108},
              {0x100, 2, true, 0x108},
              {0x100, 4, true, 0x100},
              {0x100, 2, true, 0x108}},
             5,
             4,
             1,
             1},
        // One instruction at a time (the core's path outside blocks), through the mirror.
        Case{
            "single_steps_through_the_mirror",
            {{0x80100, 1, true, 0x80102}, {0x80102, 1, true, 0x80104}, {0x80102, 1, true, 0x80108}},
            2,
            1,
            1,
            0},
        // A run that is not the image's (SRAM) counts nothing.
        Case{"sram", {{0x10100, 4, true, 0x10100}}, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

TEST(CoverageRecorder, ArmConditionalBranch) {
  CoverageRecorder recorder(SmallImage());
  recorder.Ran(0x200, 1, false, 0x200, 0, 0);  // bne . taken
  recorder.Ran(0x200, 1, false, 0x204, 0, 0);  // and not
  const CoverageData &data = recorder.data();
  EXPECT_EQ(data.hits[0x200 / 2], 2u);
  EXPECT_EQ(data.hits[0x202 / 2], 0u);  // an ARM instruction counts at its first half
  EXPECT_EQ(data.taken[0x200 / 2], 1u);
  EXPECT_EQ(data.not_taken[0x200 / 2], 1u);
}

TEST(CoverageData, FileKeepsEveryCount) {
  CoverageRecorder recorder(SmallImage());
  recorder.Ran(0x100, 4, true, 0x100, 0, 0);
  recorder.Ran(0x100, 2, true, 0x108, 0, 0);
  CoverageData written = recorder.data();
  written.image_path = "/some where/corvane.bin";
  const std::string path = ::testing::TempDir() + "/coverage_data_test.cov";
  std::string error;
  ASSERT_TRUE(WriteCoverageData(written, path, error)) << error;
  CoverageData read;
  ASSERT_TRUE(ReadCoverageData(path, read, error)) << error;
  EXPECT_EQ(read.image_hash, written.image_hash);
  EXPECT_EQ(read.image_path, written.image_path);
  EXPECT_EQ(read.hits, written.hits);
  EXPECT_EQ(read.taken, written.taken);
  EXPECT_EQ(read.not_taken, written.not_taken);

  // Merged twice, every count doubles; a file that is not one is refused.
  read.Merge(written);
  EXPECT_EQ(read.hits[0x102 / 2], 4u);
  std::FILE *other = std::fopen(path.c_str(), "w");
  std::fputs("corvane coverage 1\n0 x\nzz 1 2\n", other);
  std::fclose(other);
  EXPECT_FALSE(ReadCoverageData(path, read, error));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace corvane::emu::trace
