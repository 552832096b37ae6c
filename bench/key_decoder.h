// Splits the bytes a terminal sends into the front panel's keys: the arrows (in both the
// normal and the application cursor-key form), Enter, m, s, c, the probe's p and v, the
// clock's [ and ], f and q; the other printable characters, Backspace and a lone Escape for
// typing a probe voltage.
#ifndef CORVANE_BENCH_KEY_DECODER_H
#define CORVANE_BENCH_KEY_DECODER_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/parts/buttons.h"

namespace corvane::bench {

struct PanelKey {
  enum class Kind {
    kButton,
    kFastForward,
    kRedraw,
    kQuit,
    kProbeCycle,  // p: the probe to its next preset
    kProbeType,   // v: type a probe voltage
    kMclkDown,    // [
    kMclkUp,      // ]
    kSnapshot,    // w: save a snapshot of the bench
    kConsole,     // ':': type a line of the scenario language
    kChar,        // any other printable character
    kBackspace,
    kEscape,
  };
  Kind kind;
  sim::Button button = sim::Button::kSet;  // for kButton
  char text = 0;                           // the character typed, for every key that is one

  bool operator==(const PanelKey &other) const {
    return kind == other.kind && (kind != Kind::kButton || button == other.button) &&
           (kind != Kind::kChar || text == other.text);
  }
};

class KeyDecoder {
 public:
  // The keys complete in `bytes` (and in what an earlier call left unfinished). Unknown
  // keys and escape sequences are dropped.
  std::vector<PanelKey> Feed(std::string_view bytes);
  // A lone Escape with nothing after it for a while is the Escape key, not the start of a
  // sequence; the caller says when that while is over. Returns it, if it was one.
  std::vector<PanelKey> FlushPending();
  bool pending() const { return !pending_.empty(); }

 private:
  std::string pending_;
};

}  // namespace corvane::bench

#endif
