// Screen texts as they are stored: the text's place on the text grid in the first byte, then
// its characters with their runs of spaces packed. The centred layouts are a third spaces,
// and a run of two or more of them is held as one byte, SPACE_RUN plus its length. The font
// has no glyphs from 0x80 on, so no drawn character is such a byte. The texts are written
// out in full in the source and packed when they are compiled; DrawText unpacks them.
#ifndef CORVANE_APP_PACKED_TEXT_H
#define CORVANE_APP_PACKED_TEXT_H

namespace corvane {

constexpr unsigned char SPACE_RUN = 0x80;
constexpr unsigned int LONGEST_RUN = 0xFF - SPACE_RUN;
constexpr unsigned int GRID_COLUMNS = 16;

// The place byte of column `column` (1 to 16) of row `row` (1 to 8).
constexpr unsigned char TextPlace(unsigned int column, unsigned int row) {
  return static_cast<unsigned char>((row - 1) * GRID_COLUMNS + (column - 1));
}

template <unsigned int N>
struct PackedText {
  char bytes[N];
};

// Packs `text` at `place` into `out` (when given) and returns the packed size, the place
// byte and the final 0 included.
constexpr unsigned int PackText(unsigned char place, const char *text, char *out) {
  unsigned int size = 1;
  if (out != nullptr) out[0] = static_cast<char>(place);
  for (unsigned int i = 0; text[i] != 0; ++size) {
    unsigned int run = 0;
    while (text[i + run] == ' ' && run < LONGEST_RUN) ++run;
    const char packed = run > 1 ? static_cast<char>(SPACE_RUN + run) : text[i];
    if (out != nullptr) out[size] = packed;
    i += run > 1 ? run : 1;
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

}  // namespace corvane

// `name`: the string literal `text` packed for column `column` of row `row`, as a constant
// pointer.
#define CORVANE_SCREEN_TEXT(name, column, row, text)                      \
  inline constexpr PackedText<PackText(0, text, nullptr)> name##_packed = \
      Pack<PackText(0, text, nullptr)>(TextPlace(column, row), text);     \
  inline constexpr const char *name = name##_packed.bytes

#endif
