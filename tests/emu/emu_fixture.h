// A fresh board with a firmware image loaded into an emulated core.
#ifndef CORVANE_TESTS_EMU_EMU_FIXTURE_H
#define CORVANE_TESTS_EMU_EMU_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "sim/board.h"

namespace corvane::testing {

// The images the ARM build made, and the small ones this directory's build assembles.
inline std::string ArmImage(sim::DisplayKind display) {
  return emu::ImagePath(display, CORVANE_ARM_IMAGES_DIR);
}
inline std::string TestImage(const std::string &name) {
  return std::string(CORVANE_TEST_IMAGES_DIR) + "/" + name + ".bin";
}

inline emu::FirmwareImage LoadImage(const std::string &path) {
  emu::FirmwareImage image;
  std::string error;
  EXPECT_TRUE(emu::LoadFirmwareImage(path, image, error)) << error;
  return image;
}

class EmuTest : public ::testing::Test {
 protected:
  // Builds the engine on `image` (the Epson build's image unless a test changes it first).
  void Start(emu::EmuOptions options = {}) {
    engine = std::make_unique<emu::EmuEngine>(board, image, options);
    ASSERT_TRUE(engine->ok()) << engine->error();
  }
  std::uint32_t Symbol(const std::string &name) const {
    const std::uint32_t address = image.Address(name);
    EXPECT_NE(address, 0u) << "no symbol " << name;
    return address;
  }
  void ExpectNoBusFaults() {
    for (const auto &fault : board.faults()) ADD_FAILURE() << sim::Describe(fault);
  }
  // A test that failed after the firmware trapped says where it trapped.
  void TearDown() override {
    if (!HasFailure() || !engine) return;
    if (const std::optional<std::string> trap = engine->FaultReport()) {
      std::fprintf(stderr, "the firmware trapped: %s\n", trap->c_str());
    }
  }

  sim::Board board;
  emu::FirmwareImage image = LoadImage(ArmImage(sim::DisplayKind::kEpson));
  std::unique_ptr<emu::EmuEngine> engine;
};

}  // namespace corvane::testing

#endif
