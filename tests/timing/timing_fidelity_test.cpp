// The host engine's timing against the emulated image's, on this test's display build: the
// boot's end, a screen clear, a measurement block and the cursor blink, each within the band
// the bench allows between the two engines. Both are models, so this compares two runs of
// virtual time; nothing here reads the wall clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "sim/host/engine_timing.h"
#include "sim/host/host_engine.h"
// Last: the firmware's header defines register and cell macros.
#include "app/main.h"

namespace corvane {
namespace {

constexpr sim::DisplayKind kBuild = sim::DisplayKind::CORVANE_DISPLAY_BUILD;

constexpr double kBand = 0.15;

std::vector<sim::TimingFigure> OnImage() {
  emu::FirmwareImage image;
  std::string error;
  const std::string path = emu::ImagePath(kBuild, CORVANE_ARM_IMAGES_DIR);
  if (!emu::LoadFirmwareImage(path, image, error)) {
    ADD_FAILURE() << error;
    return {};
  }
  sim::BoardOptions options;
  options.display = kBuild;
  sim::Board board(options);
  emu::EmuEngine engine(board, image);
  return sim::MeasureFirmwareTiming(engine);
}

std::vector<sim::TimingFigure> OnHost() {
  sim::BoardOptions options;
  options.display = kBuild;
  sim::Board board(options);
  sim::HostEngine engine(board, {&C_Entry, &FiqHandler});
  return sim::MeasureFirmwareTiming(engine);
}

TEST(TimingFidelity, HostEngineKeepsWithinTheBandOfTheImage) {
  const std::vector<sim::TimingFigure> image = OnImage();
  const std::vector<sim::TimingFigure> host = OnHost();
  ASSERT_EQ(image.size(), host.size());
  for (std::size_t i = 0; i < image.size(); ++i) {
    const sim::TimingFigure &a = image[i], &b = host[i];
    ASSERT_EQ(a.name, b.name);
    const double drift = (b.value - a.value) / a.value;
    std::printf("%-26s image %10.3f %-2s  host %10.3f %-2s  %+6.1f %%\n", a.name.c_str(), a.value,
                a.unit.c_str(), b.value, b.unit.c_str(), drift * 100);
    EXPECT_GT(a.value, 0) << a.name << " not measured on the image";
    EXPECT_GT(b.value, 0) << b.name << " not measured on the host";
    EXPECT_LE(std::fabs(drift), kBand) << a.name;
  }
}

}  // namespace
}  // namespace corvane
