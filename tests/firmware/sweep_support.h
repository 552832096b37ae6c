// What the sweep tests share: entering a sweep as the screen's digits, and reading the
// AD9833's word log back as the ticks that wrote it.
#ifndef CORVANE_TESTS_FIRMWARE_SWEEP_SUPPORT_H
#define CORVANE_TESTS_FIRMWARE_SWEEP_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "app/main.h"
#include "sim/board.h"
#include "sim/engine.h"
#include "sim/parts/ad9833.h"
#include "sim/parts/buttons.h"

namespace corvane::testing {

// The three sweep values as the sweep screen holds them: units digit first.
inline void EnterSweep(unsigned int start_hz, unsigned int stop_hz, unsigned int time_ms,
                       bool linear_type) {
  const unsigned int values[3] = {start_hz, stop_hz, time_ms};
  for (int row = 0; row < 3; ++row) {
    unsigned int v = values[row];
    for (int element = 0; element < 7; ++element) {
      sweeparam[row][element] = v % 10;
      v /= 10;
    }
  }
  linearlog = linear_type ? 1 : 0;
}

// The hertz whose word (multiplier * f) >> 16 the firmware sent. The multiplier exceeds
// 2^16, so each word comes from one frequency at most; -1 when none gives it.
inline long long HzFromWord(std::uint32_t word, std::uint32_t multiplier_value) {
  const unsigned long long guess = (static_cast<unsigned long long>(word) << 16) / multiplier_value;
  for (unsigned long long f = guess; f <= guess + 1; ++f) {
    if (((f * multiplier_value) >> 16) == word) return static_cast<long long>(f);
  }
  return -1;
}

// One register write as the chip received it.
struct DdsWrite {
  enum class Kind { kFrequency, kControl, kBroken };
  Kind kind;
  int reg;              // kFrequency: 0 or 1
  std::uint32_t value;  // kFrequency: the 28-bit word; kControl: the control word
  sim::Ticks when;      // when its last word arrived
};

// Groups the word log into writes: a frequency write is a low and a high half to the same
// register back to back; a half on its own, or a phase word (the sweep sends none), is
// a broken write.
inline std::vector<DdsWrite> DecodeWrites(const sim::BoundedLog<sim::DdsWord> &words) {
  std::vector<DdsWrite> writes;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint16_t w = words[i].word;
    const unsigned target = w >> 14;
    if (target == 0) {
      writes.push_back({DdsWrite::Kind::kControl, -1, w, words[i].when});
    } else if (target == 3) {
      writes.push_back({DdsWrite::Kind::kBroken, -1, w, words[i].when});
    } else if (i + 1 < words.size() && (words[i + 1].word >> 14) == target) {
      const std::uint32_t word = (w & 0x3FFFu) | (std::uint32_t{words[i + 1].word & 0x3FFFu} << 14);
      writes.push_back(
          {DdsWrite::Kind::kFrequency, static_cast<int>(target) - 1, word, words[i + 1].when});
      ++i;
    } else {
      writes.push_back({DdsWrite::Kind::kBroken, -1, w, words[i].when});
    }
  }
  return writes;
}

// One sweep tick as the chip saw it: a frequency into a register, then a control word.
struct SweepTick {
  int reg;
  long long hz;
  std::uint16_t control;
  sim::Ticks when;
};

// The ticks in a run of writes that must hold nothing else; `problem` names the first
// write that is not part of a tick.
inline std::vector<SweepTick> TicksFrom(const std::vector<DdsWrite> &writes,
                                        std::uint32_t multiplier_value, std::string *problem) {
  std::vector<SweepTick> ticks;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (writes[i].kind != DdsWrite::Kind::kFrequency || i + 1 == writes.size() ||
        writes[i + 1].kind != DdsWrite::Kind::kControl) {
      if (problem && problem->empty()) problem->assign("write " + std::to_string(i));
      continue;
    }
    ticks.push_back({writes[i].reg, HzFromWord(writes[i].value, multiplier_value),
                     static_cast<std::uint16_t>(writes[i + 1].value), writes[i + 1].when});
    ++i;
  }
  return ticks;
}

// The control word that selects `reg` for the waveform `waveform` during a sweep.
inline std::uint16_t SweepControlWord(int reg, unsigned char waveform) {
  const std::uint16_t base = reg == 0 ? SINUSF0P0 : SINUSF1P0;
  return waveform == MODE_TRIANGLE ? static_cast<std::uint16_t>(base | 0x0002) : base;
}

// Holds `button` until the firmware has acted on it once, then lets go. A button is read
// when the loop polls, which it stops doing while an action's wait (150 ms or more) runs;
// so the hold ends a millisecond into the first pause of the reads that follows a read.
// Returns whether the firmware read the button at all.
inline bool TapButton(sim::Board &board, sim::Engine &engine, sim::Button button) {
  board.buttons().Hold({button});
  std::uint64_t reads = board.gpio().dat_reads(sim::Buttons::kPort);
  bool seen = false;
  for (int ms = 0; ms < 3000; ++ms) {
    engine.RunFor(sim::TicksFromMillis(1));
    const std::uint64_t now = board.gpio().dat_reads(sim::Buttons::kPort);
    if (now == reads && seen) break;
    seen = seen || now > reads;
    reads = now;
  }
  board.buttons().ReleaseAll();
  return seen;
}

}  // namespace corvane::testing

#endif
