// The command interpreter of the panel's controller, for either controller type: which
// opcode does what comes from the controller's command set (sim/lcd_command_sets.h), the
// effects on the display RAM and the display state are the same for both.
#ifndef CORVANE_SIM_LCD_CONTROLLER_H
#define CORVANE_SIM_LCD_CONTROLLER_H

#include <cstdint>
#include <map>
#include <vector>

#include "sim/bounded_log.h"
#include "sim/display_panel.h"
#include "sim/panel_ram.h"

namespace corvane::sim {

// What a command does in this model. Commands of kAccepted are taken with their
// parameters and have no modelled effect.
enum class LcdRole {
  kAccepted,
  kColumnWindow,
  kPageWindow,
  kMemoryWrite,
  kDisplayOn,
  kDisplayOff,
  kSleepOut,
  kSleepIn,
  kContrast,
  kPalette,
};

using LcdCommandSet = std::map<std::uint8_t, LcdRole>;

class LcdController {
 public:
  explicit LcdController(const LcdCommandSet &commands) : commands_(commands) {}

  void Receive(const LcdFrame &frame);
  // The state after the reset pin: display off, asleep, the whole panel as window; the RAM
  // keeps what it held.
  void Reset();

  const PanelRam &ram() const { return ram_; }
  const Palette &palette() const { return palette_; }
  bool display_on() const { return display_on_; }
  bool sleeping() const { return sleeping_; }
  // The first parameter of the last contrast command (0 before any).
  int contrast() const { return contrast_; }
  const BoundedLog<LcdFrame> &unknown_commands() const { return unknown_; }
  void ClearUnknown() { unknown_.clear(); }

 private:
  void Command(const LcdFrame &frame);
  void Parameter(std::uint8_t value);

  const LcdCommandSet &commands_;
  PanelRam ram_;
  Palette palette_;
  bool display_on_ = false;
  bool sleeping_ = true;
  int contrast_ = 0;
  BoundedLog<LcdFrame> unknown_{DisplayPanel::kUnknownLogCapacity, LogPolicy::kKeepFirst};

  // The command whose parameters are arriving (none after an unknown command).
  bool have_command_ = false;
  LcdRole role_ = LcdRole::kAccepted;
  int parameter_index_ = 0;
  std::uint8_t first_parameter_ = 0;
};

}  // namespace corvane::sim

#endif
