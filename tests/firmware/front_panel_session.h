// A user at the front panel of the booted instrument: taps keys and reads the
// screen, for the tests of the measurement readout and the calibration menu and
// procedures.
//
// Whenever the firmware polls the buttons or samples, every pass is a bus
// access, and that is the costly part of a run on the host. So a tap lasts only
// until the firmware has seen the key and returns as soon as the firmware looks
// at the buttons again, after the wait of the key's action: no virtual time is
// spent idling beyond what the firmware itself waits.
#ifndef CORVANE_TESTS_FIRMWARE_FRONT_PANEL_SESSION_H
#define CORVANE_TESTS_FIRMWARE_FRONT_PANEL_SESSION_H

#include <cstdint>
#include <string>

#include "tests/firmware/display_fixture.h"

namespace corvane::testing {

// Whether `name` matches one of the ':'-separated patterns of a googletest
// filter (without its negative part), '*' any run of characters and '?' one.
inline bool MatchesPattern(const char *name, const char *pattern, const char *end) {
  if (pattern == end) return *name == '\0';
  if (*pattern == '*') {
    for (const char *rest = name;; ++rest) {
      if (MatchesPattern(rest, pattern + 1, end)) return true;
      if (*rest == '\0') return false;
    }
  }
  if (*name == '\0' || (*pattern != '?' && *pattern != *name)) return false;
  return MatchesPattern(name + 1, pattern + 1, end);
}
inline bool MatchesAnyPattern(const std::string &name, const std::string &patterns) {
  std::size_t begin = 0;
  while (begin <= patterns.size()) {
    std::size_t end = patterns.find(':', begin);
    if (end == std::string::npos) end = patterns.size();
    if (MatchesPattern(name.c_str(), patterns.c_str() + begin, patterns.c_str() + end)) {
      return true;
    }
    begin = end + 1;
  }
  return false;
}

class FrontPanelSession : public DisplayTest {
 protected:
  // Past the splash, the boot screen and its dots, with the main screen up.
  static constexpr std::uint64_t kBootMs = 7500;

  void Boot() { RunForMillis(kBootMs); }

  // The application is the same code in both display builds and only the
  // contrast command differs, so the long front-panel runs that do not send it
  // run in the Epson build alone: the Philips build does not register them
  // (CORVANE_EPSON_BUILD_ONLY_TESTS in tests/CMakeLists.txt) and skips them
  // when the binary is run by hand. A test that calls this without being on
  // that list fails there, so that the list cannot fall behind. A caller's SetUp
  // returns when IsSkipped().
  void RunInTheEpsonBuildOnly() {
    if (kBuildDisplay == sim::kShippedDisplay) return;
    const ::testing::TestInfo &test = *::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test.test_suite_name()) + "." + test.name();
    if (!MatchesAnyPattern(name, CORVANE_EPSON_BUILD_ONLY_TESTS)) {
      ADD_FAILURE() << name << " runs in the Epson build only: add it to "
                    << "CORVANE_EPSON_BUILD_ONLY_TESTS in tests/CMakeLists.txt";
      return;
    }
    GTEST_SKIP() << "display-independent; runs in the Epson build";
  }

  // Runs until the firmware next reads the buttons. Every wait of the
  // firmware's is far below the limit, which only turns a firmware that stopped
  // looking into a failure.
  void RunUntilButtonsRead() {
    const std::uint64_t reads = board.gpio().dat_reads(sim::Buttons::kPort);
    for (int step = 0; step < 10000; ++step) {
      RunFor(sim::TicksFromMicros(500));
      if (board.gpio().dat_reads(sim::Buttons::kPort) != reads) return;
    }
    ADD_FAILURE() << "the firmware stopped reading the buttons";
  }

  // Holds the key until the firmware has read it and `hold_ms` longer (every
  // dispatch reads the port again within microseconds), releases it, and runs
  // on until the firmware polls the buttons again. `hold_ms` stays below every
  // repeat wait, so the key acts once.
  void Tap(sim::Button button, std::uint64_t hold_ms = 5) {
    board.buttons().Hold({button});
    RunUntilButtonsRead();
    RunForMillis(hold_ms);
    board.buttons().ReleaseAll();
    RunUntilButtonsRead();
  }
  void TapTimes(sim::Button button, int times) {
    for (int i = 0; i < times; ++i) Tap(button);
  }

  void OpenMenu() { Tap(sim::Button::kCal); }
  // Moves the cursor down from LcdContrast to `entry` and runs that procedure.
  void RunProcedure(int entry) {
    OpenMenu();
    TapTimes(sim::Button::kDown, entry);
    Tap(sim::Button::kSet);
  }
  // Cal ends a procedure and, still held when the procedure returns, the menu
  // with it. The contrast store waits 50 ms before its return; the menu's exit
  // waits 200 ms before the main loop looks again, by when the key is up.
  void LeaveWithCal() { Tap(sim::Button::kCal, 100); }

  // Runs until `blocks` measurement blocks have ended (the block counter starts
  // again), and on until the duty cycle, drawn after the restart, is on the
  // screen; a block lasts about 26 ms.
  void WaitForBlockEnds(int blocks) {
    for (int ended = 0; ended < blocks;) {
      const unsigned int before = counter;
      RunForMillis(1);
      if (counter < before) ++ended;
    }
    RunForMillis(10);
  }

  std::string Row(int row) { return panel().Row(row); }
  // The seven characters of a voltage drawn from column 1 of a row.
  std::string VoltageOnRow(int row) { return Row(row).substr(0, 7); }
};

}  // namespace corvane::testing

#endif
