// What must hold at every moment of a session at the bench, whatever the user does with the
// buttons, the probe, the clock and the power. The monkey (runner/monkey.h) checks these all
// the time; a scenario checks them from its `invariants on` line on.
//
//   trap     the firmware took no exception trap (undefined instruction, abort, SWI)
//   stack    no stack went beyond its area (engines that can tell: the emulated image)
//   hang     the main loop or a modal loop read the buttons at least every kPollGap, and the
//            first time within kFirstPollGap of a power-up
//   dds      every AD9833 control and phase word well formed (no reserved bit set); on the
//            main screen FREQ0 holds the word of the digits shown and the multiplier cell,
//            and the waveform is the one row 1 names; while a sweep runs, the output's word
//            lies between the words of the start and stop frequencies shown
//   screen   every row, whenever the firmware reads the buttons, one of the texts the
//            firmware can draw on that row
//   cells    at the first button read after every power-up each cell page holds the values
//            it held before, the values that were being written, or the factory values, and
//            the main screen is up
//   faults   no bus fault, no display or AD9833 link fault
//
// The checks that look at the screen run when the firmware reads the buttons, at most every
// kScreenCheckEvery: the firmware draws only between two reads of the buttons, so the screen
// is then whole.
#ifndef CORVANE_RUNNER_INVARIANTS_H
#define CORVANE_RUNNER_INVARIANTS_H

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/clock.h"
#include "sim/engine.h"

namespace corvane::runner {

struct Violation {
  std::string invariant;  // trap, stack, hang, dds, screen, cells, faults
  std::string message;    // one line
  sim::Ticks when = 0;
};

// The longest the firmware may go without reading the buttons. The longest wait of a sound
// firmware between two reads is the factory preset's five stores (about 1.5 s); the boot
// takes about 7 s before its first read.
constexpr sim::Ticks kPollGap = sim::TicksFromSeconds(4);
constexpr sim::Ticks kFirstPollGap = sim::TicksFromSeconds(12);
constexpr sim::Ticks kScreenCheckEvery = sim::TicksFromMillis(20);

// The values of each cell page (its cells, without the check word) that a power-up may
// leave in it: one set per page, in the order of FactoryCellPages().
using CellPageValues = std::vector<std::uint16_t>;
using AllowedPages = std::vector<std::set<CellPageValues>>;

// The cells of each page as the array holds them now, and whether the check word that
// follows them agrees.
std::vector<CellPageValues> ReadCellPages(const std::vector<std::uint8_t> &array);
bool CellPageChecked(const std::vector<std::uint8_t> &array, std::size_t page);
// The factory values, and the array's own pages where their check words agree: what a
// power-up from this Flash/EE array may leave without anything else known.
AllowedPages AllowedFromArray(const std::vector<std::uint8_t> &array);

class InvariantChecker {
 public:
  // `allowed`: what each page may hold after this power-up (AllowedFromArray of the array
  // it starts with, when nothing more is known). `own_faults` counts the bus faults that
  // are not the firmware's (the runner's own register reads).
  InvariantChecker(sim::Board &board, sim::Engine &engine, AllowedPages allowed,
                   std::function<std::uint64_t()> own_faults = {});
  ~InvariantChecker();
  InvariantChecker(const InvariantChecker &) = delete;
  InvariantChecker &operator=(const InvariantChecker &) = delete;

  // After every stretch of running: the checks that need no button read.
  void AfterRun();
  // The first violation, once one was seen; nothing is checked after it.
  const std::optional<Violation> &violation() const { return violation_; }
  // What each page may hold after the next power-up, if the power went now.
  AllowedPages AllowedAfterPowerLoss() const;
  // Whether the first button read after the power-up has come (and its checks ran).
  bool powered_up() const { return first_poll_done_; }
  // The longest stretch without a button read so far, for the monkey's figures.
  sim::Ticks longest_poll_gap() const { return longest_gap_; }

 private:
  void OnAccess(const sim::BusAccess &access);
  void AtButtonRead();
  void Fail(const std::string &invariant, const std::string &message);
  void CheckScreen(const std::array<std::string, 8> &rows);
  void CheckOutput(const std::array<std::string, 8> &rows);
  void CheckCellsAfterPowerUp(const std::array<std::string, 8> &rows);
  void CheckWords();
  void RememberPages();

  sim::Board &board_;
  sim::Engine &engine_;
  AllowedPages allowed_;
  AllowedPages seen_;  // pages seen whole at button reads since this power-up
  std::function<std::uint64_t()> own_faults_;
  std::optional<Violation> violation_;

  sim::Ticks start_ = 0;
  sim::Ticks last_poll_ = 0;
  bool first_poll_done_ = false;
  sim::Ticks longest_gap_ = 0;
  std::uint64_t polls_ = 0;
  sim::Ticks last_screen_check_ = 0;
  // ADC results read since the last button read: the main loop samples between its reads,
  // the modal loops do not.
  std::uint64_t adc_reads_ = 0;
  std::uint64_t adc_reads_at_poll_ = 0;
  bool sampling_ = false;
  bool poll_pending_ = false;
  std::uint64_t words_checked_ = 0;
};

}  // namespace corvane::runner

#endif
