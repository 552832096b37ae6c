// The display link write for write in both builds: the ARM image sends its frames with
// hand-scheduled code, the host build with the C++ form. Both run on boards of their own
// from the same state, and every GPIO write of one (which port, and the levels of the four
// link pins after it) must be the same write of the other, over every command and data
// byte, the clear, the splash and the whole font in both sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/main.h"
#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "tests/support/firmware_fixture.h"

namespace corvane::testing {
namespace {

constexpr sim::DisplayKind kDisplay = sim::DisplayKind::CORVANE_DISPLAY_BUILD;

constexpr std::size_t kWritesPerFrame = 34;
constexpr std::uint32_t kPowkey1 = hw::POWKEY1_ADDR, kPowcon = hw::POWCON_ADDR,
                        kPowkey2 = hw::POWKEY2_ADDR;

// One GPIO write: the port in the high byte, then CLK, CS (port 0), DATA and RST (port 3).
using Trace = std::vector<std::uint16_t>;

class LinkRecorder {
 public:
  explicit LinkRecorder(sim::Board &board) : board_(board) {
    board.gpio().AddListener([this](int port, std::uint8_t) {
      if (!recording_) return;
      const sim::Gpio &gpio = board_.gpio();
      trace_.push_back(static_cast<std::uint16_t>(port << 8 | gpio.pin(0, 4) | gpio.pin(0, 5) << 1 |
                                                  gpio.pin(3, 5) << 2 | gpio.pin(3, 4) << 3));
    });
  }
  Trace Record(const std::function<void()> &work) {
    trace_.clear();
    recording_ = true;
    work();
    recording_ = false;
    return trace_;
  }

 private:
  sim::Board &board_;
  bool recording_ = false;
  Trace trace_;
};

class FrameEquivalenceTest : public FirmwareTest {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(
        emu::LoadFirmwareImage(emu::ImagePath(kDisplay, CORVANE_ARM_IMAGES_DIR), image_, error))
        << error;
    emu_ = std::make_unique<emu::EmuEngine>(emu_board_, image_);
    ASSERT_TRUE(emu_->ok()) << emu_->error();
    ASSERT_TRUE(emu_->RunToAddress(image_.Address("C_Entry"), sim::TicksFromMillis(1)));
    // The full core clock, as power-up sets it first, for the bring-up's waits.
    emu_board_.Write(kPowkey1, 0x01, 4);
    emu_board_.Write(kPowcon, 0x00, 4);
    emu_board_.Write(kPowkey2, 0xF4, 4);
    // Both bring the link up the same way, from boards in the same state.
    ASSERT_TRUE(CallImage("_ZN7corvane7InitLcdEv", {}));
    InitLcd();
  }

  // These compare the writes of both builds: what they send need not be what a controller
  // takes (every byte as a command, double-size text past the top of the RAM).
  void TearDown() override {
    board.display().ClearLinkFaults();
    FirmwareTest::TearDown();
  }

  bool CallImage(const char *symbol, std::initializer_list<std::uint32_t> args) {
    const std::uint32_t address = image_.Address(symbol);
    EXPECT_NE(address, 0u) << "no symbol " << symbol;
    return address != 0 &&
           emu_->Call(address, args, emu_board_.clock().now() + sim::TicksFromSeconds(1));
  }

  // The writes of `host` in the host build and of `image`, the same work in the ARM image:
  // `frames` whole frames, the same write for write. A difference is told by its frame.
  void ExpectSameWrites(const std::function<void()> &host, const std::function<void()> &image,
                        std::size_t frames) {
    const Trace reference = host_link_.Record(host);
    const Trace scheduled = image_link_.Record(image);
    EXPECT_EQ(reference.size(), frames * kWritesPerFrame) << "the host build's writes";
    EXPECT_EQ(scheduled.size(), frames * kWritesPerFrame) << "the image's writes";
    for (std::size_t i = 0; i < std::min(reference.size(), scheduled.size()); ++i) {
      if (reference[i] != scheduled[i]) {
        ADD_FAILURE() << "frame " << i / kWritesPerFrame << ", write " << i % kWritesPerFrame
                      << ": port and pins 0x" << std::hex << scheduled[i] << " in the image, 0x"
                      << reference[i] << " in the host build";
        return;
      }
    }
  }

  emu::FirmwareImage image_;
  sim::Board emu_board_{BuildBoardOptions()};
  std::unique_ptr<emu::EmuEngine> emu_;
  LinkRecorder host_link_{board};
  LinkRecorder image_link_{emu_board_};
};

TEST_F(FrameEquivalenceTest, EveryCommandAndDataByte) {
  ExpectSameWrites(
      [] {
        for (unsigned v = 0; v < 256; ++v) {
          WriteLcdCommand(static_cast<byte>(v));
          WriteLcdData(static_cast<byte>(v));
        }
      },
      [this] {
        for (std::uint32_t v = 0; v < 256; ++v) {
          ASSERT_TRUE(CallImage("_ZN7corvane15WriteLcdCommandEh", {v}));
          ASSERT_TRUE(CallImage("_ZN7corvane12WriteLcdDataEh", {v}));
        }
      },
      512);
}

// The clear's window commands, then 17424 white pixels.
TEST_F(FrameEquivalenceTest, TheClear) {
  ExpectSameWrites([] { LcdClear(); },
                   [this] { ASSERT_TRUE(CallImage("_ZN7corvane8LcdClearEv", {})); }, 7 + 132 * 132);
}

// Display off, the window, the picture's bytes, display on.
TEST_F(FrameEquivalenceTest, TheSplash) {
  ExpectSameWrites([] { LCDWrite130x130bmp(); },
                   [this] { ASSERT_TRUE(CallImage("_ZN7corvane18LCDWrite130x130bmpEv", {})); },
                   1 + 7 + 132 * 132 + 1);
}

// Every character code, drawn at the first cell: seven window frames, then its pixels, each
// one frame in the normal size and a 2 x 2 block of frames in the double size.
TEST_F(FrameEquivalenceTest, TheWholeFontInBothSizes) {
  for (const LcdFontSize size : {FONT_1X, FONT_2X}) {
    SCOPED_TRACE(size == FONT_1X ? "normal size" : "double size");
    ExpectSameWrites(
        [size] {
          for (unsigned code = 0; code < 256; ++code) {
            LcdGotoXY(1, 1);
            LcdChr(size, static_cast<byte>(code));
          }
        },
        [this, size] {
          for (std::uint32_t code = 0; code < 256; ++code) {
            ASSERT_TRUE(CallImage("_ZN7corvane9LcdGotoXYEhh", {1, 1}));
            ASSERT_TRUE(CallImage("_ZN7corvane6LcdChrENS_11LcdFontSizeEh", {size, code}));
          }
        },
        256 * (7 + 128 * size * size));
  }
}

}  // namespace
}  // namespace corvane::testing
