// What the panels show for the large digits: the seven digits where the screen has them, and
// otherwise which screen it is ("none: the calibration menu"), read from its text rows,
// where a row of "???????" would say nothing.
#ifndef CORVANE_PANEL_SCREEN_NAME_H
#define CORVANE_PANEL_SCREEN_NAME_H

#include <array>
#include <string>

namespace corvane::panel {

// `rows`: the screen reader's rows 1 to 8; `digits`: its seven large digits ('?' where a
// cell holds none, a blank where the edit's cursor blanks one).
std::string DigitsOrScreen(const std::array<std::string, 8> &rows, const std::string &digits);

}  // namespace corvane::panel

#endif
