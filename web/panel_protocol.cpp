/*
 * Turns one text message from a tab into a typed PanelCommand or a reason for refusing it, and
 * formats text and numbers for JSON and for the log. ParsePanelCommand looks for a console line on
 * the raw text first; anything else must be exactly two words, and the verb then decides how the
 * argument is read. The functions share no state and treat text as single bytes, so none of them
 * depends on its being valid UTF-8.
 */
#include "web/panel_protocol.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace corvane::web {

namespace {

// Every single space ends a word, so a doubled, leading or trailing one yields an empty word:
// "pace  2" with two spaces splits into three words and fails the count check. The result always
// has at least one word, which keeps words[0] valid for an empty message. The views point into
// `text` and must not outlive it.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = text.find(' ', start);
    words.push_back(text.substr(start, space == std::string_view::npos ? space : space - start));
    if (space == std::string_view::npos) return words;
    start = space + 1;
  }
}

// A plain decimal number (sim/user_input.h) inside [-limit, limit].
std::optional<double> Number(std::string_view word, double limit) {
  const std::optional<double> value = sim::PlainNumber(word);
  if (!value || std::fabs(*value) > limit) return std::nullopt;
  return value;
}

}  // namespace

// `error` must not be null; it is written only when the command is refused.
std::optional<PanelCommand> ParsePanelCommand(std::string_view text, std::string *error) {
  const std::vector<std::string_view> words = Words(text);
  const std::string_view verb = words[0];
  const auto fail = [&](const std::string &why) -> std::optional<PanelCommand> {
    *error = why;
    return std::nullopt;
  };
  // The rest of the message is the line, blanks and quotes included; the scenario parser
  // takes it apart (and refuses what is not the language).
  constexpr std::string_view kConsole = "console ";
  if (text.substr(0, kConsole.size()) == kConsole) {
    const std::string_view line = text.substr(kConsole.size());
    if (line.size() > kConsoleLineLimit) return fail("a console line is at most 200 characters");
    for (const char c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
        return fail("a console line is printable ASCII");
      }
    }
    return ConsoleCommand{std::string(line)};
  }
  if (words.size() != 2) {
    if (verb == "press" || verb == "release" || verb == "probe" || verb == "mclk" ||
        verb == "pace" || verb == "power") {
      return fail(std::string(verb) + " takes one argument");
    }
    return fail("unknown command");
  }
  const std::string_view argument = words[1];
  if (verb == "press" || verb == "release") {
    // Only release knows "all"; "press all" goes on to the button lookup.
    if (verb == "release" && argument == "all") return ReleaseAllCommand{};
    const auto button = sim::ParseButton(argument);
    if (!button) return fail("unknown button");
    return PressCommand{*button, verb == "press"};
  }
  if (verb == "probe") {
    if (argument == "off") return ProbeCommand{std::nullopt};
    const auto volts = sim::ProbeVolts(argument, sim::VoltUnit::kNone);
    if (!volts) return fail("probe takes off or a voltage from -30 to 30");
    return ProbeCommand{*volts};
  }
  if (verb == "mclk") {
    const auto ppm = Number(argument, kMclkLimitPpm);
    if (!ppm) return fail("mclk takes an offset from -2000 to 2000 ppm");
    return MclkCommand{*ppm};
  }
  if (verb == "pace") {
    const auto speed = Number(argument, kPaceLimit);
    // Number checks a symmetric range, so the negative half has to be refused here: -5 passes its
    // limit of 100.
    if (!speed || *speed < 0) return fail("pace takes a number from 0 to 100");
    return PaceCommand{*speed};
  }
  if (verb == "power") {
    if (argument == "on") return PowerCommand{true};
    if (argument == "off") return PowerCommand{false};
    return fail("power takes on or off");
  }
  return fail("unknown command");
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      // Formatting the unsigned value matters: a signed char of 0xE9 would be sign-extended and
      // print as ffffffe9. The escape is six characters and a terminator, which fits the eight
      // bytes.
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string Printable(std::string_view text, std::size_t limit) {
  std::string out;
  for (const char c : text) {
    if (out.size() >= limit) {
      out += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped as well, so a literal \x41 in the text shows as \x5cx41 and cannot
    // be taken for an escaped byte.
    if (byte < 0x20 || byte >= 0x7F || c == '\\') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace corvane::web
