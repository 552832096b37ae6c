#include "sim/user_input.h"

namespace corvane::sim {

std::optional<DisplayKind> DisplayNamed(std::string_view name) {
  if (name == "epson" || name == "velisca") return DisplayKind::kEpson;
  if (name == "philips" || name == "ormidan") return DisplayKind::kPhilips;
  return std::nullopt;
}

const char *DisplayMakerName(DisplayKind kind) {
  return kind == DisplayKind::kPhilips ? "philips" : "epson";
}

const char *DisplayModuleName(DisplayKind kind) {
  return kind == DisplayKind::kPhilips ? "ormidan" : "velisca";
}

}  // namespace corvane::sim
