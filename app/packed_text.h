// Screen texts with their runs of spaces packed: the centred layouts are a third spaces, and
// a run of two or more of them is held as one byte, SPACE_RUN plus its length. The font has
// no glyphs from 0x80 on, so no drawn character is such a byte. The texts are written out
// in full in the source and packed when they are compiled; DrawText unpacks them.
#ifndef CORVANE_APP_PACKED_TEXT_H
#define CORVANE_APP_PACKED_TEXT_H

namespace corvane {

constexpr unsigned char SPACE_RUN = 0x80;
constexpr unsigned int LONGEST_RUN = 0xFF - SPACE_RUN;

template <unsigned int N>
struct PackedText {
  char bytes[N];
};

// Packs `text` into `out` (when given) and returns the packed size, its final 0 included.
constexpr unsigned int PackSpaceRuns(const char *text, char *out) {
  unsigned int size = 0;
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
constexpr PackedText<N> Pack(const char *text) {
  PackedText<N> packed{};
  PackSpaceRuns(text, packed.bytes);
  return packed;
}

}  // namespace corvane

// `name`: the packed form of the string literal `text`, as a constant pointer.
#define CORVANE_PACKED_TEXT(name, text)                                     \
  inline constexpr PackedText<PackSpaceRuns(text, nullptr)> name##_packed = \
      Pack<PackSpaceRuns(text, nullptr)>(text);                             \
  inline constexpr const char *name = name##_packed.bytes

#endif
