// An image that is not one is refused in one line before it is read: `--image DIR`,
// `--image /dev/zero`, a FIFO, a file too large for the Flash/EE array.
#include "emu/firmware_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace corvane::emu {
namespace {

namespace fs = std::filesystem;

TEST(FirmwareImage, WhatIsNoImageIsRefusedInOneLine) {
  char pattern[] = "/tmp/corvane-image-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  ASSERT_EQ(mkfifo((root / "fifo.bin").c_str(), 0600), 0);
  { std::ofstream(root / "large.bin"); }
  fs::resize_file(root / "large.bin", std::uintmax_t{1} << 20);
  struct Case {
    std::string path;
    const char *reason;
  };
  for (const Case &c : {Case{root.string(), "a directory"}, Case{"/dev/zero", "a device"},
                        Case{(root / "fifo.bin").string(), "a FIFO"},
                        Case{(root / "large.bin").string(), "larger than"}}) {
    FirmwareImage image;
    std::string error;
    EXPECT_FALSE(LoadFirmwareImage(c.path, image, error)) << c.path;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace corvane::emu
