// The panel model without firmware: frames in through the pins, the controllers' commands,
// the RAM geometry, the picture and the screen reader.
#include "sim/parts/display_panel.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "sim/parts/panel_ram.h"
#include "sim/screen_reader.h"

namespace corvane::sim {
namespace {

constexpr std::uint32_t kGp0Con = hw::GP0CON_ADDR, kGp3Con = hw::GP3CON_ADDR;
constexpr std::uint32_t kGp0Dat = hw::GP0DAT_ADDR, kGp0Set = hw::GP0SET_ADDR,
                        kGp0Clr = hw::GP0CLR_ADDR;
constexpr std::uint32_t kGp3Dat = hw::GP3DAT_ADDR, kGp3Set = hw::GP3SET_ADDR,
                        kGp3Clr = hw::GP3CLR_ADDR;
constexpr std::uint32_t kClk = 0x00100000, kCs = 0x00200000, kData = 0x00200000, kRst = 0x00100000;

struct Opcodes {
  std::uint8_t caset, paset, ramwr, on, off, sleep_out, contrast, nop;
};
constexpr Opcodes kEpson{0x15, 0x75, 0x5C, 0xAF, 0xAE, 0x94, 0x81, 0x25};
constexpr Opcodes kPhilips{0x2A, 0x2B, 0x2C, 0x29, 0x28, 0x11, 0x25, 0x00};
constexpr std::uint8_t kDatctl = 0xBC, kColmod = 0x3A, kMadctl = 0x36;

// Drives the four pins by hand, as a correct driver does.
class PanelTest : public ::testing::TestWithParam<DisplayKind> {
 protected:
  PanelTest() : panel_(MakeDisplayPanel(GetParam(), gpio_, clock_)) {
    gpio_.Write(kGp0Con, 0, 4);
    gpio_.Write(kGp3Con, 0, 4);
    gpio_.Write(kGp0Dat, 0x30000000, 4);
    gpio_.Write(kGp3Dat, 0x30000000, 4);
    gpio_.Write(kGp0Set, kClk | kCs, 4);
    gpio_.Write(kGp3Set, kRst | kData, 4);
    gpio_.Write(kGp3Clr, kRst, 4);
    gpio_.Write(kGp3Set, kRst, 4);
    Scan(false, false, false);  // as the bring-ups set it (4 frames): page 0 at the bottom
  }
  bool philips() const { return GetParam() == DisplayKind::kPhilips; }
  // The scan settings and the pixel format (8 bits, or 12 bits: two pixels in three bytes)
  // in the controller's own commands.
  void Scan(bool mirror_columns, bool pages_first, bool upside_down, bool twelve = false) {
    if (philips()) {
      Command(kColmod, {static_cast<std::uint8_t>(twelve ? 0x03 : 0x02)});
      Command(kMadctl,
              {static_cast<std::uint8_t>((upside_down ? 0 : 0x80) | (mirror_columns ? 0x40 : 0) |
                                         (pages_first ? 0x20 : 0))});
    } else {
      Command(kDatctl, {static_cast<std::uint8_t>((upside_down ? 0 : 1) | (mirror_columns ? 2 : 0) |
                                                  (pages_first ? 4 : 0)),
                        0x00, static_cast<std::uint8_t>(twelve ? 0x02 : 0x01)});
    }
  }
  const Opcodes &op() const { return GetParam() == DisplayKind::kPhilips ? kPhilips : kEpson; }

  void Frame(unsigned int word) {
    gpio_.Write(kGp0Clr, kCs, 4);
    for (int bit = 9; bit >= 0; --bit) {
      gpio_.Write((word >> bit) & 1 ? kGp3Set : kGp3Clr, kData, 4);
      gpio_.Write(kGp0Set, kClk, 4);
      gpio_.Write(kGp0Clr, kClk, 4);
    }
    gpio_.Write(kGp0Set, kCs, 4);
    gpio_.Write(kGp0Set, kClk, 4);
    gpio_.Write(kGp3Set, kData, 4);
  }
  void Command(std::uint8_t c, std::vector<std::uint8_t> data = {}) {
    Frame(c);
    for (std::uint8_t d : data) Frame(0x100u | d);
  }
  void Window(int c0, int c1, int p0, int p1) {
    Command(op().caset, {static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c1)});
    Command(op().paset, {static_cast<std::uint8_t>(p0), static_cast<std::uint8_t>(p1)});
    Command(op().ramwr);
  }

  Clock clock_;
  Gpio gpio_;
  std::unique_ptr<DisplayPanel> panel_;
};

TEST_P(PanelTest, WindowFillsAlongTheColumnsOfItsLowestPageFirst) {
  Window(10, 12, 20, 21);
  for (std::uint8_t v = 1; v <= 7; ++v) Frame(0x100u | v);
  EXPECT_EQ(panel_->ram(11, 20), 2);
  EXPECT_EQ(panel_->ram(12, 20), 3);
  EXPECT_EQ(panel_->ram(10, 21), 4);
  EXPECT_EQ(panel_->ram(12, 21), 6);
  EXPECT_EQ(panel_->ram(10, 20), 7);  // past the window's end, back to its first pixel
  EXPECT_EQ(panel_->ram(13, 20), 0xFF);
  EXPECT_EQ(panel_->ram(10, 22), 0xFF);
  // Any command ends the memory write.
  Command(op().nop);
  Frame(0x100u | 0x55);
  EXPECT_EQ(panel_->ram(11, 20), 2);
  EXPECT_EQ(panel_->frames().size(), 4u + 7u + 7u + 2u);
  EXPECT_TRUE(panel_->frames().back().data);
  EXPECT_EQ(panel_->frames().back().value, 0x55);
}

TEST_P(PanelTest, PictureShowsRamWithPageZeroAtTheBottomAndBlackWhenOff) {
  Command(op().sleep_out);
  Window(5, 5, 0, 0);
  Frame(0x100u | 0xE0);                   // red at column 5, page 0
  EXPECT_EQ(panel_->pixel(5, 131).r, 0);  // off: black
  Command(op().on);
  EXPECT_TRUE(panel_->display_on());
  EXPECT_EQ(panel_->pixel(5, 131).r, 255);
  EXPECT_EQ(panel_->pixel(5, 131).g, 0);
  EXPECT_EQ(panel_->pixel(5, 130).g, 255);
  Command(op().off);
  EXPECT_EQ(panel_->pixel(5, 130).g, 0);
  const std::string path = std::string(CORVANE_BINARY_DIR) + "/screens/model/off.png";
  EXPECT_TRUE(panel_->WritePng(path));
  std::ifstream png(path, std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST_P(PanelTest, ContrastKeepsTheLastValueAndUnknownCommandsAreFlagged) {
  if (philips()) {
    Command(op().contrast, {40});
  } else {
    Command(op().contrast, {40, 3});
  }
  EXPECT_EQ(panel_->contrast(), 40);
  EXPECT_TRUE(panel_->unknown_commands().empty());
  Command(0xFF);  // known to neither controller
  ASSERT_EQ(panel_->unknown_commands().size(), 1u);
  EXPECT_EQ(panel_->unknown_commands()[0].value, 0xFF);
  panel_->ClearLinkFaults();
}

TEST_P(PanelTest, TheOtherControllersOpcodesAreUnknown) {
  const Opcodes &other = GetParam() == DisplayKind::kPhilips ? kEpson : kPhilips;
  Command(other.ramwr);
  Command(other.on);
  Command(other.sleep_out);
  EXPECT_EQ(panel_->unknown_commands().size(), 3u);
  EXPECT_EQ(panel_->link_faults().total(), 3u);
  EXPECT_FALSE(panel_->display_on());
}

TEST_P(PanelTest, ChipSelectAndResetStartTheBitCountAfresh) {
  Command(op().sleep_out);
  Command(op().on);
  gpio_.Write(kGp0Clr, kCs, 4);
  gpio_.Write(kGp0Clr, kClk, 4);
  gpio_.Write(kGp0Set, kClk, 4);  // one stray bit
  EXPECT_EQ(panel_->pending_bits(), 1);
  gpio_.Write(kGp0Set, kCs, 4);  // dropped: the next frame starts in step
  EXPECT_EQ(panel_->pending_bits(), 0);
  ASSERT_EQ(panel_->link_faults().total(), 1u);
  EXPECT_EQ(panel_->link_faults()[0].what, "a frame of 1 bits when chip select rose");
  EXPECT_EQ(panel_->link_faults()[0].frame, 7u);  // after the scan set-up's 4 and 2 more
  Window(3, 3, 3, 3);
  Frame(0x100u | 0x1C);
  EXPECT_EQ(panel_->ram(3, 3), 0x1C);

  gpio_.Write(kGp0Clr, kCs, 4);
  gpio_.Write(kGp0Clr, kClk, 4);
  gpio_.Write(kGp0Set, kClk, 4);
  gpio_.Write(kGp3Clr, kRst, 4);
  gpio_.Write(kGp3Set, kRst, 4);
  gpio_.Write(kGp0Set, kCs, 4);
  EXPECT_EQ(panel_->pending_bits(), 0);
  EXPECT_EQ(panel_->link_faults().total(), 1u);  // the reset took the bit, not chip select
  EXPECT_FALSE(panel_->display_on());
  EXPECT_TRUE(panel_->sleeping());
}

// Each way a driver could send what the controller would misread, and the fault it gives.
struct StrictCase {
  const char *name;
  std::vector<unsigned> epson, philips;  // frame words: 0x100 | byte for data
  const char *fault;                     // a part of the fault's text
};

const StrictCase kStrictCases[] = {
    {"ColumnPastTheRam",
     {0x15, 0x100 | 200, 0x100 | 250},
     {0x2A, 0x100 | 200, 0x100 | 250},
     "parameter 1 is 200, above 131"},
    {"WindowEndsBeforeItStarts",
     {0x75, 0x100 | 10, 0x100 | 5},
     {0x2B, 0x100 | 10, 0x100 | 5},
     "ends at 5 before it starts at 10"},
    {"TooFewParameters",
     {0x15, 0x100 | 10, 0x5C},
     {0x2A, 0x100 | 10, 0x2C},
     "took 1 of its 2 parameters"},
    {"TooManyParameters",
     {0x94, 0x100},
     {0x11, 0x100},
     "a data byte (0x00) after the 0 parameters"},
    {"UnknownOpcode", {0xFF}, {0xFF}, "unknown command 0xFF"},
    {"ContrastOutOfRange", {0x81, 0x100 | 64, 0x100 | 3}, {0x25, 0x100 | 128}, "parameter 1 is"},
    {"PaletteLevelOver15", {0xCE, 0x100 | 16}, {0x2D, 0x100 | 16}, "parameter 1 is 16, above 15"},
    {"FormatTheChipLacks", {0xBC, 0x101, 0x100, 0x103}, {0x3A, 0x104}, "is none of"},
};

class StrictnessTest : public PanelTest {};

TEST_P(StrictnessTest, EveryMisreadIsAFaultWithItsFrameAndCommand) {
  for (const StrictCase &c : kStrictCases) {
    SCOPED_TRACE(c.name);
    panel_->ClearLinkFaults();
    Window(0, 131, 0, 131);
    const std::uint64_t before = panel_->frames().total();
    for (unsigned word : philips() ? c.philips : c.epson) Frame(word);
    Command(op().nop);
    ASSERT_GE(panel_->link_faults().total(), 1u);
    const LcdLinkFault &f = panel_->link_faults()[0];
    EXPECT_NE(f.what.find(c.fault), std::string::npos) << f.what;
    EXPECT_GT(f.frame, before);
    EXPECT_LE(f.frame, panel_->frames().total());
  }
  // A refused window leaves the last good one: the pixel goes to its first corner.
  panel_->ClearLinkFaults();
  Window(7, 8, 9, 10);
  Command(op().caset, {200, 250});
  Command(op().ramwr);
  Frame(0x100u | 0x03);
  EXPECT_EQ(panel_->ram(7, 9), 0x03);
  panel_->ClearLinkFaults();
  // Data with no command since the reset.
  gpio_.Write(kGp3Clr, kRst, 4);
  gpio_.Write(kGp3Set, kRst, 4);
  Frame(0x100u | 0x42);
  ASSERT_EQ(panel_->link_faults().total(), 1u);
  EXPECT_NE(panel_->link_faults()[0].what.find("with no command before it"), std::string::npos);
  panel_->ClearLinkFaults();
}

// Two pixels in three bytes, and columns mirrored: a row of four colours lands right to left
// with its colours whole; along the pages first, it climbs a column.
TEST_P(StrictnessTest, TwelveBitPixelsAndAMirroredScanDrawAKnownPicture) {
  Command(op().sleep_out);
  Command(op().on);
  Scan(true, false, false, true);
  const std::uint16_t colours[4] = {0xF00, 0x0F0, 0x00F, 0x8C4};
  const auto send = [&] {
    for (int i = 0; i < 4; i += 2) {
      Frame(0x100u | static_cast<unsigned>(colours[i] >> 4));
      Frame(0x100u | static_cast<unsigned>((colours[i] & 0xF) << 4 | colours[i + 1] >> 8));
      Frame(0x100u | static_cast<unsigned>(colours[i + 1] & 0xFF));
    }
  };
  Window(0, 3, 0, 0);
  send();
  for (int i = 0; i < 4; ++i) {
    const Rgb p = panel_->pixel(131 - i, 131);  // column i from the right, the bottom row
    EXPECT_EQ(p.r, ((colours[i] >> 8) & 0xF) * 17) << i;
    EXPECT_EQ(p.g, ((colours[i] >> 4) & 0xF) * 17) << i;
    EXPECT_EQ(p.b, (colours[i] & 0xF) * 17) << i;
  }
  Scan(false, true, false, true);
  Window(20, 21, 40, 41);
  send();
  EXPECT_EQ(panel_->pixel(20, 131 - 40).r, 255);  // first corner, then up the column
  EXPECT_EQ(panel_->pixel(20, 131 - 41).g, 255);
  EXPECT_EQ(panel_->pixel(21, 131 - 40).b, 255);
  // Upside down, as after reset: page 0 at the top.
  Scan(false, false, true);
  Window(50, 50, 0, 0);
  Frame(0x100u | 0xE0);
  EXPECT_EQ(panel_->pixel(50, 0).r, 255);
  EXPECT_EQ(panel_->link_faults().total(), 0u);
}

std::vector<unsigned char> ReadPng(const std::string &path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<unsigned char> pixels;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return pixels;
  image.format = PNG_FORMAT_RGB;
  pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) pixels.clear();
  return pixels;
}

// The contrast command shows in the picture: black ink on white paper at the factory
// setting, the paper greyed at the darkest, the ink faded at the faintest.
TEST_P(StrictnessTest, ContrastShowsInThePng) {
  Command(op().sleep_out);
  Command(op().on);
  Window(0, 1, 0, 0);
  Frame(0x100u | 0x00);  // ink at (0, bottom); paper at (1, bottom)
  Frame(0x100u | 0xFF);
  // The controller's own values: Epson's volume counts down to the darkest, Philips' up.
  const auto contrast = [&](int epson_volume, int philips_value) {
    if (philips()) {
      Command(op().contrast, {static_cast<std::uint8_t>(philips_value)});
    } else {
      Command(op().contrast, {static_cast<std::uint8_t>(epson_volume), 3});
    }
  };
  struct Shown {
    int ink, paper;
  };
  const auto shown = [&](const char *name) {
    const std::string path = std::string(CORVANE_BINARY_DIR) + "/screens/model/contrast-" +
                             (philips() ? "philips-" : "epson-") + name + ".png";
    EXPECT_TRUE(panel_->WritePng(path));
    const std::vector<unsigned char> png = ReadPng(path);
    EXPECT_EQ(png.size(), 132u * 132u * 3u);
    if (png.size() != 132u * 132u * 3u) return Shown{-1, -1};
    const std::size_t bottom = 131u * 132u * 3u;
    return Shown{png[bottom], png[bottom + 3]};
  };
  contrast(40, 56);  // the bring-ups' factory settings
  const Shown factory = shown("factory");
  EXPECT_NEAR(panel_->brightness(), 1.0, 0.02);
  contrast(0, 127);
  const Shown dark = shown("darkest");
  contrast(63, 0);
  const Shown faint = shown("faintest");
  EXPECT_LE(factory.ink, 4);
  EXPECT_GE(factory.paper, 250);
  EXPECT_LT(dark.paper, factory.paper - 100);  // the paper greys
  EXPECT_LE(dark.ink, 4);
  EXPECT_GT(faint.ink, factory.ink + 100);  // the ink fades
  EXPECT_GT(panel_->brightness(), 1.5);
}

INSTANTIATE_TEST_SUITE_P(Controllers, StrictnessTest,
                         ::testing::Values(DisplayKind::kEpson, DisplayKind::kPhilips),
                         [](const auto &info) {
                           return info.param == DisplayKind::kPhilips ? "Philips" : "Epson";
                         });

INSTANTIATE_TEST_SUITE_P(Controllers, PanelTest,
                         ::testing::Values(DisplayKind::kEpson, DisplayKind::kPhilips),
                         [](const auto &info) {
                           return info.param == DisplayKind::kPhilips ? "Philips" : "Epson";
                         });

// Draws a glyph into a RAM the way the firmware does, `scale` pixels to a font pixel.
void Draw(PanelRam &ram, int column, int page, int code, int scale, std::uint8_t ink = 0x00,
          std::uint8_t paper = 0xFF) {
  ram.SetColumns(static_cast<std::uint8_t>(column),
                 static_cast<std::uint8_t>(column + 8 * scale - 1));
  ram.SetPages(static_cast<std::uint8_t>(page), static_cast<std::uint8_t>(page + 16 * scale - 1));
  ram.StartWrite();
  for (int row = 15; row >= 0; --row) {
    for (int r = 0; r < scale; ++r) {
      for (int bit = 7; bit >= 0; --bit) {
        for (int c = 0; c < scale; ++c) ram.Write((FontGlyph(code)[row] >> bit) & 1 ? ink : paper);
      }
    }
  }
}

class ScreenReaderTest : public ::testing::Test {
 protected:
  ScreenReaderTest() {
    ram_.SetColumns(0, 131);
    ram_.SetPages(0, 131);
    ram_.StartWrite();
    for (int i = 0; i < 132 * 132; ++i) ram_.Write(0xFF);
  }
  PanelRam ram_;
};

TEST_F(ScreenReaderTest, ReadsCellsOnTheGridAndBlanksAsSpaces) {
  Draw(ram_, 2, 114, 'H', 1);    // column 1, row 1
  Draw(ram_, 122, 2, 'z', 1);    // column 16, row 8
  Draw(ram_, 10, 114, '\\', 1);  // the substitute glyph reads as itself
  EXPECT_EQ(ReadTextRow(ram_, 1), "H\\              ");
  EXPECT_EQ(ReadTextRow(ram_, 8), "               z");
  EXPECT_EQ(ReadTextRow(ram_, 4), std::string(16, ' '));
  EXPECT_EQ(ReadTextRow(ram_, 0), "");
  EXPECT_EQ(ReadTextRow(ram_, 9), "");
}

TEST_F(ScreenReaderTest, DarkInkOfAnyShadeCountsButColourAndShiftedGlyphsDoNot) {
  Draw(ram_, 2, 98, 'A', 1, 0x02);         // dark blue ink still reads
  Draw(ram_, 10, 98, 'A', 1, 0x00, 0xE0);  // red paper: neither ink nor background
  Draw(ram_, 19, 98, 'A', 1);              // one column off the grid
  const std::string row = ReadTextRow(ram_, 2);
  EXPECT_EQ(row.substr(0, 4), "A???");
}

TEST_F(ScreenReaderTest, ReadsTheSevenDoubleSizeDigits) {
  const char *digits = "12 4567";
  for (int i = 0; i < 7; ++i) Draw(ram_, 2 + 16 * i, 82, digits[i], 2);
  EXPECT_EQ(ReadFrequencyDigits(ram_), "12 4567");
  // A normal-size glyph where a digit belongs reads as no digit.
  Draw(ram_, 2, 82, '8', 1);
  EXPECT_EQ(ReadFrequencyDigits(ram_)[0], '?');
}

}  // namespace
}  // namespace corvane::sim
