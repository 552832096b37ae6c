// Text from a scenario file or a command line, made safe to print in a message: a word can
// hold anything (an escape sequence that retitles the terminal or clears it, a NUL that
// would cut the message short, megabytes of one word), and a message must stay one line the
// terminal shows as it is.
#ifndef CORVANE_RUNNER_ECHOED_TEXT_H
#define CORVANE_RUNNER_ECHOED_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::runner {

// How much of a word a message shows.
inline constexpr std::size_t kLongestEcho = 40;

// `text` with every control byte, DEL, C1 control and byte that is not part of valid UTF-8
// written as \xNN (tab, line feed and carriage return as \t, \n, \r); printable ASCII and
// other UTF-8 characters as they are. Beyond `longest` characters the rest is cut and the
// whole length given: "aaaa... (3145728 bytes)".
std::string Echo(std::string_view text, std::size_t longest = kLongestEcho);
// The same in single quotes, as messages quote a word: 'wiat'.
std::string EchoQuoted(std::string_view text, std::size_t longest = kLongestEcho);

}  // namespace corvane::runner

#endif
