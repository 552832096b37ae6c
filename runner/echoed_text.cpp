/*
 * Turns arbitrary bytes into one printable line, cut off after a number of characters. Echo walks
 * the text once; each pass takes a printable ASCII byte, a tab or line break, a whole UTF-8
 * sequence that ShowableSequence accepts, or a single byte written as \xNN. EchoQuoted puts its
 * quotes around the finished result, so they don't count towards the limit.
 */
#include "runner/echoed_text.h"

#include <cstdint>

namespace corvane::runner {

namespace {

// The length of the valid UTF-8 sequence at `at` of a character that is safe to show (not a
// C1 control, not a bidirectional override), or 0.
std::size_t ShowableSequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  std::uint32_t code;
  // C0 and C1 could only begin overlong two-byte forms; they end in the 0 below, so the overlong
  // test needs just lengths 3 and 4.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3Fu);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  const bool c1 = code >= 0x80 && code <= 0x9F;
  const bool bidi = (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
  // C2 85 decodes to 0x85, a C1 control, and is refused; Echo then writes \xC2 and, on its next
  // pass, \x85.
  if (overlong || surrogate || c1 || bidi || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string Echo(std::string_view text, std::size_t longest) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t shown = 0;  // characters as the terminal shows them
  std::size_t at = 0;
  while (at < text.size()) {
    // Tested before a character is taken, so a text of exactly `longest` characters gets no
    // suffix. An escape counts as one.
    if (shown >= longest) {
      out += "... (" + std::to_string(text.size()) + " bytes)";
      return out;
    }
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++at;
    } else if (c == '\t' || c == '\n' || c == '\r') {
      out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
      ++at;
    } else if (const std::size_t n = c >= 0x80 ? ShowableSequence(text, at) : 0; n > 0) {
      out.append(text.substr(at, n));
      at += n;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++at;
    }
    ++shown;
  }
  return out;
}

std::string EchoQuoted(std::string_view text, std::size_t longest) {
  return "'" + Echo(text, longest) + "'";
}

}  // namespace corvane::runner
