/*
 * Decides what to show for the large digits: the digits themselves when they can be read,
 * otherwise "none: " and a screen name found by searching given rows for known texts. The first
 * match wins, and the blank and mostly unread screens are tried only after every text has failed.
 */
#include "panel/screen_name.h"

#include <algorithm>
#include <string_view>

namespace corvane::panel {

namespace {

// `row` counts from 1, so 8 reads rows[7]; a 0 would wrap to a huge index.
bool Has(const std::array<std::string, 8> &rows, int row, std::string_view text) {
  return rows[static_cast<std::size_t>(row - 1)].find(text) != std::string::npos;
}

bool Blank(const std::string &row) {
  return std::all_of(row.begin(), row.end(), [](char c) { return c == ' '; });
}

// The screens the firmware draws, each told by a text of its own (the rows are 16 cells).
std::string ScreenName(const std::array<std::string, 8> &rows) {
  if (Has(rows, 7, "firmware:") || Has(rows, 8, "pwrc:")) return "the boot screen";
  if (Has(rows, 2, "sweep")) return "the sweep screen";
  if (Has(rows, 1, "calibration")) return "the calibration menu";
  if (Has(rows, 2, "press + - button")) return "LcdContrast";
  if (Has(rows, 3, "voltage at")) return "Measurements, the voltage calibration";
  if (Has(rows, 2, "with up and")) return "Frequency, the trim";
  if (Has(rows, 2, "press set for")) return "FactoryPreset";
  if (Has(rows, 3, "complete")) return "a calibration complete";
  if (Has(rows, 3, "refused")) return "a calibration refused";
  if (std::all_of(rows.begin(), rows.end(), Blank)) return "a blank screen";
  int unread = 0;
  // Counts rows, not characters: a row with several '?' still adds one.
  for (const std::string &row : rows) unread += row.find('?') != std::string::npos;
  if (unread >= 4) return "a picture (the splash)";
  return "a screen without them";
}

}  // namespace

std::string DigitsOrScreen(const std::array<std::string, 8> &rows, const std::string &digits) {
  // One '?' rejects the whole string, while blanks pass beside at least one digit.
  const bool readable =
      !digits.empty() && digits.find('?') == std::string::npos &&
      digits.find_first_of("0123456789") != std::string::npos &&
      !Has(rows, 2, "sweep");  // the sweep screen's start field sits where the digits would
  return readable ? digits : "none: " + ScreenName(rows);
}

}  // namespace corvane::panel
