#include "bench/key_decoder.h"

namespace corvane::bench {

namespace {

using sim::Button;
using Kind = PanelKey::Kind;

std::optional<PanelKey> MappedKey(char c) {
  switch (c) {
    case '\r':
    case '\n':
      return PanelKey{Kind::kButton, Button::kSet};
    case 'm':
    case 'M':
      return PanelKey{Kind::kButton, Button::kMode};
    case 's':
    case 'S':
      return PanelKey{Kind::kButton, Button::kSweep};
    case 'c':
    case 'C':
      return PanelKey{Kind::kButton, Button::kCal};
    case 'f':
    case 'F':
      return PanelKey{Kind::kFastForward};
    case 'w':
    case 'W':
      return PanelKey{Kind::kSnapshot};
    case 'q':
    case 'Q':
    case 0x03:  // Ctrl-C arrives as a byte in raw mode
      return PanelKey{Kind::kQuit};
    case 0x0C:  // Ctrl-L
      return PanelKey{Kind::kRedraw};
    case 'p':
    case 'P':
      return PanelKey{Kind::kProbeCycle};
    case 'v':
    case 'V':
      return PanelKey{Kind::kProbeType};
    case ':':
      return PanelKey{Kind::kConsole};
    case '[':
      return PanelKey{Kind::kMclkDown};
    case ']':
      return PanelKey{Kind::kMclkUp};
    case 0x7F:
    case 0x08:
      return PanelKey{Kind::kBackspace};
    default:
      if (c >= 0x20 && c < 0x7F) return PanelKey{Kind::kChar};
      return std::nullopt;
  }
}

std::optional<PanelKey> PlainKey(char c) {
  std::optional<PanelKey> key = MappedKey(c);
  if (key) key->text = c;
  return key;
}

std::optional<PanelKey> ArrowKey(char final_byte) {
  switch (final_byte) {
    case 'A':
      return PanelKey{Kind::kButton, Button::kUp};
    case 'B':
      return PanelKey{Kind::kButton, Button::kDown};
    case 'C':
      return PanelKey{Kind::kButton, Button::kRight};
    case 'D':
      return PanelKey{Kind::kButton, Button::kLeft};
    default:
      return std::nullopt;
  }
}

// The length of the escape sequence at the start of `s`, or 0 while it is unfinished.
// CSI sequences end in a byte from 0x40 to 0x7E after parameters; SS3 takes one byte.
std::size_t SequenceLength(std::string_view s) {
  if (s.size() < 2) return 0;
  if (s[1] == 'O') return s.size() >= 3 ? 3 : 0;
  if (s[1] != '[') return 2;  // Alt + key: drop both bytes
  for (std::size_t i = 2; i < s.size(); ++i) {
    if (s[i] >= 0x40 && s[i] <= 0x7E) return i + 1;
  }
  return 0;
}

}  // namespace

std::vector<PanelKey> KeyDecoder::FlushPending() {
  std::vector<PanelKey> keys;
  if (pending_ == "\x1b") keys.push_back(PanelKey{Kind::kEscape});
  pending_.clear();
  return keys;
}

std::vector<PanelKey> KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  std::vector<PanelKey> keys;
  std::size_t at = 0;
  while (at < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(at);
    if (rest[0] != '\x1b') {
      if (auto key = PlainKey(rest[0])) keys.push_back(*key);
      ++at;
      continue;
    }
    const std::size_t length = SequenceLength(rest);
    if (length == 0) break;
    // Arrows come as ESC [ A or, in application cursor mode, ESC O A; with modifiers as
    // ESC [ 1 ; 5 A. All of them end in the letter.
    if (rest[1] == '[' || rest[1] == 'O') {
      if (auto key = ArrowKey(rest[length - 1])) keys.push_back(*key);
    }
    at += length;
  }
  pending_.erase(0, at);
  return keys;
}

}  // namespace corvane::bench
