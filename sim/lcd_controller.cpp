/*
 * Turns link frames into panel state. Receive sends each frame by its data flag to Command or
 * Parameter; Command looks up the opcode and keeps its role, and the parameters that follow are
 * counted and applied under that role until the next command. Pixels and windows go to the
 * PanelRam, the rest into the controller's own fields.
 */
#include "sim/lcd_controller.h"

namespace corvane::sim {

namespace {
// The palette's 20 parameters: eight red levels, eight green, four blue.
constexpr int kRedLevels = 8;
constexpr int kGreenLevels = 8;
constexpr int kBlueLevels = 4;
}  // namespace

void LcdController::Receive(const LcdFrame &frame) {
  if (frame.data) {
    Parameter(frame.value);
  } else {
    Command(frame);
  }
}

void LcdController::Reset() {
  display_on_ = false;
  sleeping_ = true;
  // Parameters arriving after a reset are dropped until a known command comes.
  have_command_ = false;
  ram_.SetColumns(0, PanelRam::kSize - 1);
  ram_.SetPages(0, PanelRam::kSize - 1);
}

void LcdController::Command(const LcdFrame &frame) {
  const auto known = commands_.find(frame.value);
  parameter_index_ = 0;
  if (known == commands_.end()) {
    unknown_.push_back(frame);
    have_command_ = false;
    return;
  }
  have_command_ = true;
  role_ = known->second;
  switch (role_) {
    case LcdRole::kMemoryWrite:
      ram_.StartWrite();
      break;
    case LcdRole::kDisplayOn:
      display_on_ = true;
      break;
    case LcdRole::kDisplayOff:
      display_on_ = false;
      break;
    case LcdRole::kSleepOut:
      sleeping_ = false;
      break;
    case LcdRole::kSleepIn:
      sleeping_ = true;
      break;
    default:
      break;
  }
}

void LcdController::Parameter(std::uint8_t value) {
  if (!have_command_) return;
  const int index = parameter_index_++;
  switch (role_) {
    case LcdRole::kMemoryWrite:
      ram_.Write(value);
      break;
    case LcdRole::kColumnWindow:
    case LcdRole::kPageWindow:
      if (index == 0) first_parameter_ = value;
      // The window changes only when its second parameter is in; a start alone leaves the old
      // window, and later parameters are ignored.
      if (index != 1) break;
      if (role_ == LcdRole::kColumnWindow) {
        ram_.SetColumns(first_parameter_, value);
      } else {
        ram_.SetPages(first_parameter_, value);
      }
      break;
    case LcdRole::kContrast:
      if (index == 0) contrast_ = value;
      break;
    case LcdRole::kPalette:
      if (index < kRedLevels) {
        palette_.red[index] = value;
      } else if (index < kRedLevels + kGreenLevels) {
        // Parameter 8 lands in green[0], 16 in blue[0] and 19 in blue[3]; from 20 on they are
        // dropped.
        palette_.green[index - kRedLevels] = value;
      } else if (index < kRedLevels + kGreenLevels + kBlueLevels) {
        palette_.blue[index - kRedLevels - kGreenLevels] = value;
      }
      break;
    default:
      break;
  }
}

}  // namespace corvane::sim
