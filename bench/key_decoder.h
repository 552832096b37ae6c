// Splits the bytes a terminal sends into the front panel's keys: the arrows (in both the
// normal and the application cursor-key form), Enter, m, s, c, f and q.
#ifndef CORVANE_BENCH_KEY_DECODER_H
#define CORVANE_BENCH_KEY_DECODER_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/buttons.h"

namespace corvane::bench {

struct PanelKey {
  enum class Kind { kButton, kFastForward, kRedraw, kQuit };
  Kind kind;
  sim::Button button = sim::Button::kSet;  // for kButton

  bool operator==(const PanelKey &other) const {
    return kind == other.kind && (kind != Kind::kButton || button == other.button);
  }
};

class KeyDecoder {
 public:
  // The keys complete in `bytes` (and in what an earlier call left unfinished). Unknown
  // keys and escape sequences are dropped.
  std::vector<PanelKey> Feed(std::string_view bytes);
  // A lone Escape with nothing after it for a while is the Escape key, not the start of a
  // sequence; the caller says when that while is over.
  void FlushPending() { pending_.clear(); }
  bool pending() const { return !pending_.empty(); }

 private:
  std::string pending_;
};

}  // namespace corvane::bench

#endif
