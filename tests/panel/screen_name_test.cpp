// The digits line of the panels: the digits where the screen has them, else which screen.
#include "panel/screen_name.h"

#include <gtest/gtest.h>

namespace corvane::panel {
namespace {

using Rows = std::array<std::string, 8>;

// The digits string alone cannot settle the answer: seven question marks go with four different
// screens and seven spaces with two, so the rows have to tell them apart.
TEST(DigitsOrScreen, TheDigitsWhereTheScreenHasThemAndTheScreensNameElsewhere) {
  const std::string blank(16, ' ');
  // Sixteen characters, the width of every row here. Six such rows above the firmware and pwrc
  // lines mean the boot screen; all eight mean a picture.
  const std::string unread = "????????????????";
  struct Case {
    Rows rows;
    std::string digits;
    std::string shown;
  };
  // One row is unread and the next partly so, yet the digits must still come back: unread rows
  // alone do not make a picture.
  const Rows main = {"     sine       ", unread,
                     "??????????????Hz", "  Measurements  ",
                     "           Max  ", "           Pk-Pk",
                     "           Min  ", blank};
  // Each element spells out Case because a range-for cannot deduce a type from bare nested braces.
  for (const Case &c : {
           Case{main, "0001000", "0001000"},
           Case{main, "0001 00", "0001 00"},  // the edit's cursor blanks its digit
           Case{{" calibration    ", blank, ">LcdContrast    ", " Measurements   ",
                 " Frequency      ", " FactoryPreset  ", blank, blank},
                "???????",
                "none: the calibration menu"},
           Case{{blank, "   sweep stop   ", "start:          ", "stop:           ",
                 "msec:           ", "mode:           ", blank, blank},
                "???????",
                "none: the sweep screen"},
           Case{{blank, "  calibration   ", "    complete    ", "     press      ",
                 "  calibration   ", "    for exit    ", blank, blank},
                "       ",
                "none: a calibration complete"},
           Case{{unread, unread, unread, unread, unread, unread, "firmware: 1.0   ",
                 "pwrc: 0001..   "},
                "???????",
                "none: the boot screen"},
           Case{{unread, unread, unread, unread, unread, unread, unread, unread},
                "???????",
                "none: a picture (the splash)"},
           Case{{blank, blank, blank, blank, blank, blank, blank, blank},
                "       ",
                "none: a blank screen"},
       }) {
    // The boot and splash cases print the same two rows, so the expected name identifies which one
    // failed.
    EXPECT_EQ(DigitsOrScreen(c.rows, c.digits), c.shown) << c.rows[0] << "|" << c.rows[1];
  }
}

}  // namespace
}  // namespace corvane::panel
