// How a panel controller is described, once, for both the firmware's driver module and the
// bench's model of the chip: every command the controller knows (mnemonic, opcode, what it
// does, how many parameters it takes and the largest value of each), where its scan and
// colour-order bits sit, and how its contrast command reads. Each controller's own
// description is a header beside its driver module (velisca_controller.h,
// ormidan_controller.h).
//
// Constant expressions only, no library headers: the freestanding image takes its opcodes
// and parameter counts from here, and nothing of it is stored in the image unless the
// driver reads it at run time.
#ifndef CORVANE_DISPLAY_LCD_DESCRIPTION_H
#define CORVANE_DISPLAY_LCD_DESCRIPTION_H

namespace corvane {

// What a command does, in the terms the model works in. kAccepted commands are taken with
// their parameters and have no modelled effect.
enum class LcdRole : unsigned char {
  kAccepted,
  kColumnWindow,
  kPageWindow,
  kMemoryWrite,
  kDisplayOn,
  kDisplayOff,
  kSleepOut,
  kSleepIn,
  kContrast,      // Epson VOLCTR, Philips SETCON
  kVolumeUp,      // Epson VOLUP
  kVolumeDown,    // Epson VOLDOWN
  kPalette,       // RGBSET8, RGBSET
  kDataControl,   // Epson DATCTL: scan direction, colour order, grey scale
  kPixelFormat,   // Philips COLMOD
  kMemoryAccess,  // Philips MADCTL: mirroring, scan direction, colour order
  kSoftwareReset,
};

// Parameter counts that are not a number of bytes.
constexpr signed char kLcdStream = -1;     // any number of data bytes (a memory write)
constexpr signed char kLcdUnchecked = -2;  // parameters neither counted nor checked

// The most parameters any described command takes (the palettes' 20 levels).
constexpr int kLcdMaxParameters = 20;
// The largest value of a parameter that may take any byte.
constexpr unsigned char kLcdAnyValue = 0xFF;

// The largest value of each parameter, kLcdAnyValue where nothing is checked.
struct LcdRanges {
  unsigned char most[kLcdMaxParameters];
};

// Ranges from the largest value of the first parameters; those not given take any value.
template <typename... Values>
constexpr LcdRanges LcdMost(Values... values) {
  LcdRanges ranges{};
  for (unsigned char &most : ranges.most) most = kLcdAnyValue;
  const int given[] = {static_cast<int>(values)..., 0};
  for (unsigned i = 0; i < sizeof...(Values); ++i) {
    ranges.most[i] = static_cast<unsigned char>(given[i]);
  }
  return ranges;
}

// The page and column windows: two addresses, 0 to 131.
constexpr LcdRanges kLcdAddressRanges = LcdMost(131, 131);
// The palettes: eight levels of red, eight of green, four of blue, 4 bits each.
constexpr LcdRanges kLcdPaletteRanges =
    LcdMost(15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15);

struct LcdCommandInfo {
  const char *name;
  unsigned char opcode;
  LcdRole role;
  signed char parameters;  // a count, kLcdStream or kLcdUnchecked
  LcdRanges ranges;
};

// Where the scan and colour-order bits sit in the parameters of the command that sets them
// (the data control or memory access command): a mask in parameter 1 for each, and for the
// colour order the parameter that holds it. The page direction is named by the bit that
// puts page 0 at the bottom of this panel, as the bring-ups set it.
struct LcdScanBits {
  unsigned char pages_upward;
  unsigned char mirror_columns;
  unsigned char pages_first;
  unsigned char bgr;
  unsigned char bgr_parameter;  // 0 for parameter 1, 1 for parameter 2
};

// How the contrast command's first parameter shows: the value at which the panel shows the
// colours as they are (the factory setting), and whether a higher value gives a fainter
// picture (an electronic volume) or a darker one. Its range is the command's own.
struct LcdContrastSense {
  unsigned char nominal;
  bool higher_is_fainter;
};

struct LcdControllerInfo {
  const char *maker;  // as the panels show it: "Epson", "Philips PCF8833"
  const LcdCommandInfo *commands;
  int command_count;
  LcdScanBits scan;
  LcdContrastSense contrast;

  // The described command of an opcode, or nullptr for one the controller does not know.
  constexpr const LcdCommandInfo *Find(unsigned char opcode) const {
    for (int i = 0; i < command_count; ++i) {
      if (commands[i].opcode == opcode) return &commands[i];
    }
    return nullptr;
  }
  // The first command with a role (every controller has one of each role the model needs).
  constexpr const LcdCommandInfo *WithRole(LcdRole role) const {
    for (int i = 0; i < command_count; ++i) {
      if (commands[i].role == role) return &commands[i];
    }
    return nullptr;
  }
  // The parameter count of an opcode, kLcdUnchecked for one the controller does not know.
  constexpr int ParametersOf(unsigned char opcode) const {
    for (int i = 0; i < command_count; ++i) {
      if (commands[i].opcode == opcode) return commands[i].parameters;
    }
    return kLcdUnchecked;
  }
};

// Whether a description can serve the driver and the model: no opcode described twice, and
// one command each for the windows (two addresses), the memory write (a stream), display on
// and off and the contrast, which the driver sends and the model looks up by role.
constexpr bool LcdDescriptionSound(const LcdControllerInfo &controller) {
  for (int i = 0; i < controller.command_count; ++i) {
    for (int j = i + 1; j < controller.command_count; ++j) {
      if (controller.commands[i].opcode == controller.commands[j].opcode) return false;
    }
  }
  const LcdRole needed[] = {LcdRole::kColumnWindow, LcdRole::kPageWindow, LcdRole::kMemoryWrite,
                            LcdRole::kDisplayOn,    LcdRole::kDisplayOff, LcdRole::kContrast};
  for (const LcdRole role : needed) {
    int found = 0;
    for (int i = 0; i < controller.command_count; ++i) {
      const LcdCommandInfo &command = controller.commands[i];
      if (command.role != role) continue;
      ++found;
      const bool window = role == LcdRole::kColumnWindow || role == LcdRole::kPageWindow;
      if (window && command.parameters != 2) return false;
      if (role == LcdRole::kMemoryWrite && command.parameters != kLcdStream) return false;
      if (role == LcdRole::kContrast && command.parameters < 1) return false;
    }
    if (found != 1) return false;
  }
  return true;
}

// A description's table from its X-macro list: X(NAME, opcode, role, parameters, ranges).
#define CORVANE_LCD_COMMAND_INFO(name, opcode, role, parameters, ranges) \
  ::corvane::LcdCommandInfo{#name, opcode, ::corvane::LcdRole::role, parameters, ranges},
// The mnemonics as the driver's names: constexpr byte NAME = opcode.
#define CORVANE_LCD_OPCODE_NAME(name, opcode, role, parameters, ranges) \
  constexpr unsigned char name = opcode;

// The contrast procedure's scale, 0 faintest to 63 strongest, which each controller's
// description maps onto its own contrast command.
constexpr int kLcdTopContrastSetting = 63;

// The palette both bring-ups load, as the parameters of the palette command: the eight
// levels of the red and green fields, then the four of the blue field.
// clang-format off
#define CORVANE_LCD_PALETTE                         \
  0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0F,   \
  0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0F,   \
  0x00, 0x04, 0x09, 0x0F
// clang-format on
constexpr unsigned char kLcdPaletteSize = 20;

// A bring-up sequence as data: entries of a header byte, the command and its parameters,
// closed by kLcdScriptEnd. The header holds the number of parameters that follow, with
// kLcdSettle for the controller's settling wait after them.
constexpr unsigned char kLcdParameterCount = 0x1F;
constexpr unsigned char kLcdSettle = 0x80;
constexpr unsigned char kLcdScriptEnd = 0xFF;

// A script entry's header byte and command, the parameter count taken from the
// controller's description; the settling form waits after the parameters.
#define CORVANE_LCD_STEP(controller, name) \
  static_cast<unsigned char>((controller).ParametersOf(name)), name
#define CORVANE_LCD_SETTLING_STEP(controller, name) \
  static_cast<unsigned char>((controller).ParametersOf(name) | ::corvane::kLcdSettle), name

// Whether every entry of a script names a described command with exactly its parameter
// count, and the script ends where its last entry does.
template <unsigned N>
constexpr bool LcdScriptMatches(const LcdControllerInfo &controller,
                                const unsigned char (&script)[N]) {
  unsigned at = 0;
  while (at < N && script[at] != kLcdScriptEnd) {
    if (at + 1 >= N) return false;
    const int count = script[at] & kLcdParameterCount;
    if (controller.ParametersOf(script[at + 1]) != count) return false;
    at += 2 + static_cast<unsigned>(count);
  }
  return at == N - 1;
}

}  // namespace corvane

#endif
