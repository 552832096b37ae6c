/*
 * User text becomes a checked value or nullopt. PlainNumber does the strict parse, and the
 * duration and voltage parsers strip the unit before handing it the rest. The display lookup and
 * the name lists read the same DisplayBuilds(), so the names offered in messages are names that
 * are accepted.
 */
#include "sim/user_input.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace corvane::sim {

std::optional<double> PlainNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) {
      return std::nullopt;
    }
  }
  // strtod needs a terminating NUL, which a string_view does not promise.
  const std::string copy(text);
  char *end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  // The end check refuses text that only begins as a number: "1-2" passes the character filter,
  // but strtod stops after the 1.
  if (end != copy.c_str() + copy.size() || errno == ERANGE || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<Ticks> DurationNamed(std::string_view text, std::string *why) {
  const auto none = [why](const char *reason) {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  constexpr const char *kNotADuration = "not a duration: give a number with us, ms or s";
  double scale = 1;
  // The two-letter units come before the plain s, since "20ms" also ends in s and would leave
  // "20m". A bare "ms" is too short here, falls to the s case and is refused as the number "m".
  if (text.size() > 2 && text.substr(text.size() - 2) == "us") {
    scale = 1e-6;
    text.remove_suffix(2);
  } else if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
    scale = 1e-3;
    text.remove_suffix(2);
  } else if (text.size() > 1 && text.back() == 's') {
    text.remove_suffix(1);
  } else {
    return none(kNotADuration);
  }
  const std::optional<double> v = PlainNumber(text);
  if (!v || *v < 0) return none(kNotADuration);
  // Checked before rounding, so that llround gets a value of bounded size.
  if (*v * scale > kLongestDurationSeconds) return none("too long a duration");
  return static_cast<Ticks>(std::llround(*v * scale * static_cast<double>(kMasterHz)));
}

std::optional<double> ProbeVolts(std::string_view text, VoltUnit unit) {
  const bool has_unit = !text.empty() && (text.back() == 'V' || text.back() == 'v');
  // "5V" is refused under kNone and "5" under kRequired; kOptional takes both.
  if (has_unit ? unit == VoltUnit::kNone : unit == VoltUnit::kRequired) return std::nullopt;
  if (has_unit) text.remove_suffix(1);
  const std::optional<double> v = PlainNumber(text);
  if (!v || !ProbeVoltsInRange(*v)) return std::nullopt;
  return v;
}

std::optional<DisplayKind> DisplayNamed(std::string_view name) {
  for (const DisplayBuild &build : DisplayBuilds()) {
    if (name == build.maker || name == build.module) return build.kind;
  }
  return std::nullopt;
}

const std::string &DisplayNames() {
  static const std::string names = [] {
    const std::vector<DisplayBuild> &builds = DisplayBuilds();
    std::string text;
    for (std::size_t i = 0; i < builds.size(); ++i) {
      // The last name is joined with "or", the earlier ones with commas: three builds read "a, b
      // or c".
      if (i != 0) text += i + 1 == builds.size() ? " or " : ", ";
      text += std::string(builds[i].maker) + " (" + builds[i].module + ")";
    }
    return text;
  }();
  return names;
}

const std::string &DisplayChoices() {
  static const std::string choices = [] {
    std::string text;
    for (const DisplayBuild &build : DisplayBuilds()) {
      text += (text.empty() ? "" : "|") + std::string(build.maker);
    }
    return text;
  }();
  return choices;
}

std::string WithDisplayNames(std::string_view text) {
  static const std::pair<std::string_view, std::string> kNames[] = {
      {"{displays}", DisplayChoices()},
      {"{display names}", DisplayNames()},
      {"{shipped}", DisplayMakerName(kShippedDisplay)},
  };
  std::string out;
  while (!text.empty()) {
    const std::size_t open = text.find('{');
    out += text.substr(0, open);
    // Without a brace the line above has copied the whole rest, and substr at npos would throw.
    if (open == std::string_view::npos) break;
    text = text.substr(open);
    bool named = false;
    for (const auto &[name, value] : kNames) {
      if (text.substr(0, name.size()) == name) {
        out += value;
        text = text.substr(name.size());
        named = true;
        break;
      }
    }
    // An unknown brace is copied as it stands and stepped over, so "{x}" comes out unchanged and
    // the loop still moves on. Inserted values are not searched again.
    if (!named) {
      out += '{';
      text = text.substr(1);
    }
  }
  return out;
}

const char *DisplayMakerName(DisplayKind kind) { return BuildOf(kind).maker; }

const char *DisplayModuleName(DisplayKind kind) { return BuildOf(kind).module; }

}  // namespace corvane::sim
