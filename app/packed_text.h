// Screen texts as they are stored: the text's place on the text grid in the first byte, then
// its characters packed. The centred layouts are a third spaces, and a run of two or more of
// them is held as one byte, SPACE_RUN plus its length; the words that the procedures' texts
// repeat ("calibration" ten times) are held once, in TEXT_WORDS, and each use is one byte,
// WORD_TOKEN plus the word's index. The font has no glyphs from 0x80 on, so no drawn
// character is such a byte. The texts are written out in full in the source and packed when
// they are compiled; DrawText unpacks them.
#ifndef CORVANE_APP_PACKED_TEXT_H
#define CORVANE_APP_PACKED_TEXT_H

namespace corvane {

constexpr unsigned char SPACE_RUN = 0x80;
constexpr unsigned char WORD_TOKEN = 0xE0;
constexpr unsigned int LONGEST_RUN = WORD_TOKEN - 1 - SPACE_RUN;
constexpr unsigned int GRID_COLUMNS = 16;

// The repeated words, none starting with a space. A text is packed with the first of them
// that matches where it stands.
constexpr const char *TEXT_WORDS[] = {"calibration", "press",        "for exit",   "button",
                                      "complete",    "Measurements", "voltage at", "set ",
                                      "requency ",   "stop",         "and then "};
constexpr unsigned int TEXT_WORD_COUNT = sizeof TEXT_WORDS / sizeof TEXT_WORDS[0];
static_assert(TEXT_WORD_COUNT <= 0x100 - WORD_TOKEN);

// The place byte of column `column` (1 to 16) of row `row` (1 to 8).
constexpr unsigned char TextPlace(unsigned int column, unsigned int row) {
  return static_cast<unsigned char>((row - 1) * GRID_COLUMNS + (column - 1));
}

template <unsigned int N>
struct PackedText {
  char bytes[N];
};

// The length of TEXT_WORDS[word] if `text` starts with it, else 0.
constexpr unsigned int WordAt(const char *text, unsigned int word) {
  const char *w = TEXT_WORDS[word];
  unsigned int n = 0;
  while (w[n] != 0 && text[n] == w[n]) ++n;
  return w[n] == 0 ? n : 0;
}

// Packs `text` at `place` into `out` (when given) and returns the packed size, the place
// byte and the final 0 included.
constexpr unsigned int PackText(unsigned char place, const char *text, char *out) {
  unsigned int size = 1;
  if (out != nullptr) out[0] = static_cast<char>(place);
  for (unsigned int i = 0; text[i] != 0; ++size) {
    unsigned int run = 0;
    while (text[i + run] == ' ' && run < LONGEST_RUN) ++run;
    char packed = text[i];
    unsigned int taken = 1;
    if (run > 1) {
      packed = static_cast<char>(SPACE_RUN + run);
      taken = run;
    } else {
      for (unsigned int word = 0; word < TEXT_WORD_COUNT && taken == 1; ++word) {
        if (const unsigned int length = WordAt(text + i, word); length != 0) {
          packed = static_cast<char>(WORD_TOKEN + word);
          taken = length;
        }
      }
    }
    if (out != nullptr) out[size] = packed;
    i += taken;
  }
  if (out != nullptr) out[size] = 0;
  return size + 1;
}

template <unsigned int N>
constexpr PackedText<N> Pack(unsigned char place, const char *text) {
  PackedText<N> packed{};
  PackText(place, text, packed.bytes);
  return packed;
}

// TEXT_WORDS as the image holds them: one after the other, each ended by a 0.
constexpr unsigned int WordsSize() {
  unsigned int size = 0;
  for (const char *word : TEXT_WORDS) {
    for (unsigned int n = 0; word[n] != 0; ++n) ++size;
    ++size;
  }
  return size;
}

constexpr PackedText<WordsSize()> JoinWords() {
  PackedText<WordsSize()> joined{};
  unsigned int at = 0;
  for (const char *word : TEXT_WORDS) {
    for (unsigned int n = 0; word[n] != 0; ++n) joined.bytes[at++] = word[n];
    joined.bytes[at++] = 0;
  }
  return joined;
}

inline constexpr PackedText<WordsSize()> TEXT_WORDS_JOINED = JoinWords();

}  // namespace corvane

// `name`: the string literal `text` packed for column `column` of row `row`, as a constant
// pointer.
#define CORVANE_SCREEN_TEXT(name, column, row, text)                      \
  inline constexpr PackedText<PackText(0, text, nullptr)> name##_packed = \
      Pack<PackText(0, text, nullptr)>(TextPlace(column, row), text);     \
  inline constexpr const char *name = name##_packed.bytes

#endif
