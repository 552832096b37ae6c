/*
 * Interprets the frames of the display link as the panel's controller does and keeps the resulting
 * display state. Receive() counts a frame and passes it to Command() or Parameter() by its data
 * flag. Command() settles the previous command and starts the next; Parameter() collects and
 * checks the values, or hands memory write bytes to Pixel(), which assembles pixels for the RAM.
 * Apply() runs once a counted list is complete without a fault. The command in hand and a
 * half-received pixel are kept in members between frames, so a snapshot carries them as well.
 */
#include "sim/parts/lcd_controller.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace corvane::sim {

namespace {

// The colour table command lists red first: parameters 0 to 7 are red, 8 to 15 green and 16 to 19
// blue.
constexpr int kRedLevels = 8;
constexpr int kGreenLevels = 8;
constexpr int kBlueLevels = 4;

// How far the picture goes at the ends of the range: the background greys to 20 % of white
// at full drive, the ink fades to 80 % of white at none.
constexpr double kShadeRange = 0.8;

std::string Hex(std::uint8_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", v);
  return text;
}

}  // namespace

std::string Describe(const LcdLinkFault &fault) {
  char text[96];
  std::snprintf(text, sizeof text,
                "display link fault at %.6f s, frame %llu: ", SecondsFromTicks(fault.when),
                static_cast<unsigned long long>(fault.frame));
  return text + fault.what;
}

LcdController::LcdController(const LcdControllerInfo &controller) : controller_(controller) {
  for (int i = 0; i < controller.command_count; ++i) {
    // The table points into the description's own array, which must therefore outlive this object.
    commands_[controller.commands[i].opcode] = &controller.commands[i];
  }
  const LcdCommandInfo *contrast = controller.WithRole(LcdRole::kContrast);
  top_contrast_ = contrast != nullptr ? contrast->ranges.most[0] : kLcdAnyValue;
  Reset();
}

// The logs and the frame count are kept, so frame numbers run on across a reset.
void LcdController::Reset() {
  display_on_ = false;
  sleeping_ = true;
  have_command_ = false;
  command_ = nullptr;
  pending_bytes_ = 0;
  palette_ = Palette{};
  format_ = Format::k8Bit;
  scan_bits_ = 0;
  colour_bits_ = 0;
  contrast_set_ = false;
  volume_ = 0;
  // Must follow the clearing of both bit fields, as it derives the RAM's scan order from them.
  UpdateScan();
  ram_.SetColumns(0, PanelRam::kSize - 1);
  ram_.SetPages(0, PanelRam::kSize - 1);
}

void LcdController::UpdateScan() {
  const LcdScanBits &bits = controller_.scan;
  ScanOrder scan;
  // The page bit works the other way round from the column bit: clear means mirrored, so page
  // address 0 lands on row 131.
  scan.mirror_pages = (scan_bits_ & bits.pages_upward) == 0;
  scan.mirror_columns = (scan_bits_ & bits.mirror_columns) != 0;
  scan.pages_first = (scan_bits_ & bits.pages_first) != 0;
  scan.bgr = ((bits.bgr_parameter == 0 ? scan_bits_ : colour_bits_) & bits.bgr) != 0;
  ram_.set_scan(scan);
}

double LcdController::brightness() const {
  // Drive from 0 (faintest) to 1 (darkest), and the nominal setting's.
  const LcdContrastSense &sense = controller_.contrast;
  const auto drive_of = [&](int value) {
    // With a top of 63 and higher meaning fainter, 63 gives drive 0 and 0 gives drive 1.
    return static_cast<double>(sense.higher_is_fainter ? top_contrast_ - value : value) /
           top_contrast_;
  };
  const double drive = drive_of(volume_);
  const double factory = drive_of(sense.nominal);
  // Reset() leaves volume_ at 0, which need not be the nominal setting, so the flag decides here.
  if (!contrast_set_) return 1;
  // Each side of the nominal drive has its own slope. With a nominal drive of 0.5, a drive of 0.75
  // gives 1 - 0.8 * 0.25 / 0.5 = 0.6, and 0.25 gives 1.4.
  if (drive >= factory) return 1 - kShadeRange * (drive - factory) / (1 - factory);
  return 1 + kShadeRange * (factory - drive) / factory;
}

std::string LcdController::Named() const {
  return std::string(command_ != nullptr ? command_->name : "?") + " (" + Hex(opcode_) + ")";
}

void LcdController::Fault(Ticks when, std::string what) {
  // Receive() has already counted the frame, so frame_count_ is its own number. Opcode 0 is
  // recorded when no command is in hand.
  faults_.push_back(
      {when, frame_count_, have_command_ ? opcode_ : std::uint8_t{0}, std::move(what)});
}

void LcdController::Receive(const LcdFrame &frame) {
  ++frame_count_;
  if (frame.data) {
    Parameter(frame);
  } else {
    Command(frame);
  }
}

void LcdController::FrameCutShort(Ticks when, int bits) {
  // The cut frame never reaches Receive(): after three whole frames it is reported as 4, and the
  // next whole frame is number 4 too.
  faults_.push_back({when, frame_count_ + 1, 0,
                     "a frame of " + std::to_string(bits) + " bits when chip select rose"});
}

void LcdController::Command(const LcdFrame &frame) {
  // Checked before anything is overwritten: Named() and received_ still describe the previous
  // command here.
  if (have_command_ && command_ != nullptr && command_->parameters > 0 &&
      received_ < command_->parameters) {
    Fault(frame.when, Named() + " took " + std::to_string(received_) + " of its " +
                          std::to_string(command_->parameters) + " parameters");
  }
  const LcdCommandInfo *const known = commands_[frame.value];
  received_ = 0;
  bad_parameter_ = false;
  // Drops the bytes of an unfinished pixel, so the next memory write starts on a pixel boundary.
  pending_bytes_ = 0;
  opcode_ = frame.value;
  if (known == nullptr) {
    unknown_.push_back(frame);
    // Set just for the call, so that Fault() records this opcode. Clearing it afterwards makes
    // data bytes that follow count as having no command.
    have_command_ = true;
    command_ = nullptr;
    Fault(frame.when, "unknown command " + Hex(frame.value));
    have_command_ = false;
    return;
  }
  have_command_ = true;
  command_ = known;
  if (command_->role == LcdRole::kMemoryWrite) ram_.StartWrite();
  if (command_->parameters == 0) Apply();  // a software reset forgets the command too
}

void LcdController::Parameter(const LcdFrame &frame) {
  // Also guards the dereference below: between frames, have_command_ is true only with a described
  // command in command_.
  if (!have_command_) {
    Fault(frame.when, "a data byte (" + Hex(frame.value) + ") with no command before it");
    return;
  }
  const LcdCommandInfo &c = *command_;
  if (c.parameters == kLcdStream) {
    Pixel(frame.value);
    return;
  }
  if (c.parameters == kLcdUnchecked) return;
  if (received_ >= c.parameters) {
    Fault(frame.when, "a data byte (" + Hex(frame.value) + ") after the " +
                          std::to_string(c.parameters) + " parameters of " + Named());
    return;
  }
  const int index = received_++;
  // The array has kLcdMaxParameters places, so no description may count more.
  parameters_[index] = frame.value;
  // A bad value does not stop the count: the rest of the list is still checked, and each value
  // above its limit gets its own fault.
  if (frame.value > c.ranges.most[index]) {
    bad_parameter_ = true;
    Fault(frame.when, Named() + " parameter " + std::to_string(index + 1) + " is " +
                          std::to_string(frame.value) + ", above " +
                          std::to_string(c.ranges.most[index]));
  }
  if (received_ < c.parameters) return;
  // The whole list is in: checks across parameters, then the effect.
  const auto window = c.role == LcdRole::kColumnWindow || c.role == LcdRole::kPageWindow;
  if (window && parameters_[1] < parameters_[0]) {
    bad_parameter_ = true;
    Fault(frame.when, Named() + " ends at " + std::to_string(parameters_[1]) +
                          " before it starts at " + std::to_string(parameters_[0]));
  }
  if (c.role == LcdRole::kDataControl && parameters_[2] != 1 && parameters_[2] != 2 &&
      parameters_[2] != 4) {
    bad_parameter_ = true;
    Fault(frame.when,
          Named() + " grey scale " + std::to_string(parameters_[2]) + " is none of 1, 2, 4");
  }
  if (c.role == LcdRole::kPixelFormat && parameters_[0] != 2 && parameters_[0] != 3 &&
      parameters_[0] != 5) {
    bad_parameter_ = true;
    Fault(frame.when,
          Named() + " pixel format " + std::to_string(parameters_[0]) + " is none of 2, 3, 5");
  }
  if (!bad_parameter_) Apply();
}

void LcdController::Apply() {
  const std::uint8_t *p = parameters_;
  switch (command_->role) {
    case LcdRole::kColumnWindow:
      ram_.SetColumns(p[0], p[1]);
      break;
    case LcdRole::kPageWindow:
      ram_.SetPages(p[0], p[1]);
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
    case LcdRole::kContrast:
      contrast_ = p[0];
      volume_ = p[0];
      contrast_set_ = true;
      break;
    case LcdRole::kVolumeUp:
      volume_ = std::min(volume_ + 1, top_contrast_);
      contrast_set_ = true;
      break;
    case LcdRole::kVolumeDown:
      volume_ = std::max(volume_ - 1, 0);
      contrast_set_ = true;
      break;
    case LcdRole::kPalette:
      for (int i = 0; i < kRedLevels; ++i) palette_.red[i] = p[i];
      for (int i = 0; i < kGreenLevels; ++i) palette_.green[i] = p[kRedLevels + i];
      for (int i = 0; i < kBlueLevels; ++i) palette_.blue[i] = p[kRedLevels + kGreenLevels + i];
      break;
    case LcdRole::kDataControl:
      scan_bits_ = p[0];
      colour_bits_ = p[1];
      format_ = p[2] == 1 ? Format::k8Bit : p[2] == 2 ? Format::k12Bit : Format::k12BitIn2Bytes;
      UpdateScan();
      break;
    case LcdRole::kPixelFormat:
      format_ = p[0] == 2 ? Format::k8Bit : p[0] == 3 ? Format::k12Bit : Format::k16Bit;
      break;
    case LcdRole::kMemoryAccess:
      scan_bits_ = p[0];
      UpdateScan();
      break;
    case LcdRole::kSoftwareReset:
      Reset();
      break;
    default:
      break;
  }
}

void LcdController::Pixel(std::uint8_t byte) {
  switch (format_) {
    case Format::k8Bit:
      ram_.Write12(palette_.Expand(byte));
      return;
    case Format::k12Bit:
      // R1G1 B1R2 G2B2: the first pixel with the second byte, the second with the third.
      if (pending_bytes_ < 2) {
        pending_[pending_bytes_++] = byte;
        if (pending_bytes_ == 2) {
          // Bytes AB CD EF: the first two give ABC here, and the low half of CD waits for the
          // third byte.
          ram_.Write12(static_cast<std::uint16_t>(pending_[0] << 4 | pending_[1] >> 4));
        }
        return;
      }
      // Completes the example: D from the kept byte and EF make DEF.
      ram_.Write12(static_cast<std::uint16_t>((pending_[1] & 0x0F) << 8 | byte));
      pending_bytes_ = 0;
      return;
    case Format::k12BitIn2Bytes:
      if (pending_bytes_ == 0) {
        pending_[pending_bytes_++] = byte;
        return;
      }
      // The upper half of the first byte is ignored: 7A BC gives ABC.
      ram_.Write12(static_cast<std::uint16_t>((pending_[0] & 0x0F) << 8 | byte));
      pending_bytes_ = 0;
      return;
    case Format::k16Bit: {
      if (pending_bytes_ == 0) {
        pending_[pending_bytes_++] = byte;
        return;
      }
      const unsigned word = static_cast<unsigned>(pending_[0]) << 8 | byte;
      const unsigned r = (word >> 11) & 0x1F, g = (word >> 5) & 0x3F, b = word & 0x1F;
      // Drops the low bits of each channel: 0xFD20 has red 31, green 41 and blue 0, which become
      // 15, 10 and 0, stored as 0xFA0.
      ram_.Write12(static_cast<std::uint16_t>((r >> 1) << 8 | (g >> 2) << 4 | (b >> 1)));
      pending_bytes_ = 0;
      return;
    }
  }
}

namespace {

void SaveFrame(StateWriter &out, const LcdFrame &frame) {
  out.U64(frame.when);
  out.Bool(frame.data);
  out.U8(frame.value);
}

LcdFrame RestoreFrame(StateReader &in) {
  LcdFrame frame{};
  frame.when = in.U64();
  frame.data = in.Bool();
  frame.value = in.U8();
  return frame;
}

}  // namespace

// The order and width of the fields are the snapshot's layout; RestoreState() must read them in
// the same sequence.
void LcdController::SaveState(StateWriter &out) const {
  ram_.SaveState(out);
  out.Bytes(palette_.red.data(), palette_.red.size());
  out.Bytes(palette_.green.data(), palette_.green.size());
  out.Bytes(palette_.blue.data(), palette_.blue.size());
  out.Bool(display_on_);
  out.Bool(sleeping_);
  out.I32(contrast_);
  out.Bool(contrast_set_);
  out.I32(volume_);
  // Saved as the enumerator's number, so reordering Format changes the meaning of existing
  // snapshots.
  out.U8(static_cast<std::uint8_t>(format_));
  out.U8(scan_bits_);
  out.U8(colour_bits_);
  SaveLog(out, unknown_, SaveFrame);
  SaveLog(out, faults_, [](StateWriter &o, const LcdLinkFault &f) {
    o.U64(f.when);
    o.U64(f.frame);
    o.U8(f.command);
    o.Text(f.what);
  });
  out.U64(frame_count_);
  // The command in hand by its opcode: the set's entry is found again on restore.
  out.Bool(have_command_);
  out.U8(opcode_);
  out.Bytes(parameters_, sizeof parameters_);
  out.I32(received_);
  out.Bool(bad_parameter_);
  out.Bytes(pending_, sizeof pending_);
  out.I32(pending_bytes_);
}

void LcdController::RestoreState(StateReader &in) {
  ram_.RestoreState(in);
  in.Bytes(palette_.red.data(), palette_.red.size());
  in.Bytes(palette_.green.data(), palette_.green.size());
  in.Bytes(palette_.blue.data(), palette_.blue.size());
  display_on_ = in.Bool();
  sleeping_ = in.Bool();
  contrast_ = in.I32();
  contrast_set_ = in.Bool();
  volume_ = in.I32();
  const std::uint8_t format = in.U8();
  if (format > static_cast<std::uint8_t>(Format::k16Bit)) in.Fail();
  // Falls back to a valid format, as Pixel() has no branch for other values.
  format_ = format > static_cast<std::uint8_t>(Format::k16Bit) ? Format::k8Bit
                                                               : static_cast<Format>(format);
  scan_bits_ = in.U8();
  colour_bits_ = in.U8();
  RestoreLog(in, unknown_, RestoreFrame);
  RestoreLog(in, faults_, [](StateReader &i) {
    LcdLinkFault f{};
    f.when = i.U64();
    f.frame = i.U64();
    f.command = i.U8();
    f.what = i.Text();
    return f;
  });
  frame_count_ = in.U64();
  have_command_ = in.Bool();
  opcode_ = in.U8();
  command_ = nullptr;
  if (have_command_) {
    // An opcode this description lacks is refused, which keeps the rule that have_command_ implies
    // a valid command_.
    command_ = commands_[opcode_];
    if (command_ == nullptr) {
      in.Fail();
      have_command_ = false;
    }
  }
  in.Bytes(parameters_, sizeof parameters_);
  received_ = in.I32();
  bad_parameter_ = in.Bool();
  in.Bytes(pending_, sizeof pending_);
  pending_bytes_ = in.I32();
  // Both counts index arrays. A full parameter list is a valid state, and so are two pending
  // bytes, between the second and third byte of a 12-bit pair.
  if (received_ < 0 || received_ > static_cast<int>(sizeof parameters_) || pending_bytes_ < 0 ||
      pending_bytes_ > 2) {
    in.Fail();
    received_ = pending_bytes_ = 0;
  }
}

}  // namespace corvane::sim
