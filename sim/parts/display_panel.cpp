// The panel: the link receiver feeding the controller of the build, which holds the RAM.
#include "sim/parts/display_panel.h"

#include "sim/files/png_image.h"
#include "sim/parts/lcd_controller.h"
#include "sim/parts/lcd_link_receiver.h"
#include "sim/screen_reader.h"

namespace corvane::sim {

namespace {

// Joins the receiver, which assembles frames from the pins, to the controller, which interprets
// them and owns the RAM. The receiver's callbacks capture `this`, so a panel must stay at one
// address for its whole life; MakeDisplayPanel creates it on the heap.
class LcdPanel : public DisplayPanel {
 public:
  LcdPanel(DisplayKind kind, Gpio &gpio, const Clock &clock)
      : kind_(kind),
        controller_(BuildOf(kind).controller),
        receiver_(
            gpio, clock,
            [this](const LcdFrame &frame) {
              // Logged before the controller sees it, so the log also holds frames the controller
              // does not know.
              frames_.push_back(frame);
              if (!frame.data) {
                // A command restarts both values. A command followed by data 0xFF, 0xFF, 0x00
                // leaves a count of 3 and the white flag false, and the flag stays false until the
                // next command. With no data yet it is true.
                data_since_command_ = 0;
                white_since_command_ = true;
              } else {
                ++data_since_command_;
                white_since_command_ = white_since_command_ && frame.value == 0xFF;
              }
              controller_.Receive(frame);
            },
            [this] { controller_.Reset(); },
            [this](Ticks when, int bits) { controller_.FrameCutShort(when, bits); }) {}

  DisplayKind kind() const override { return kind_; }
  const LcdControllerInfo &controller() const override { return controller_.description(); }
  const BoundedLog<LcdFrame> &frames() const override { return frames_; }
  const BoundedLog<LcdFrame> &unknown_commands() const override {
    return controller_.unknown_commands();
  }
  void ClearLogs() override {
    frames_.clear();
    controller_.ClearUnknown();
  }

  std::uint8_t ram(int column, int page) const override {
    return controller_.ram().at(column, page);
  }
  bool display_on() const override { return controller_.display_on(); }
  bool sleeping() const override { return controller_.sleeping(); }
  const BoundedLog<LcdLinkFault> &link_faults() const override { return controller_.link_faults(); }
  void ClearLinkFaults() override { controller_.ClearFaults(); }
  int contrast() const override { return controller_.contrast(); }
  double brightness() const override { return controller_.brightness(); }
  int pending_bits() const override { return receiver_.pending_bits(); }
  std::uint64_t data_frames_since_command() const override { return data_since_command_; }
  bool white_since_command() const override { return white_since_command_; }

  Rgb pixel(int x, int y) const override {
    // Returns before shading, since a brightness above 1 would lift black to grey.
    if (!display_on() || sleeping()) return {0, 0, 0};
    // The vertical axis is flipped: y = 0 at the top reads RAM index 131, and y = 131 reads index
    // 0. The horizontal axis is passed on unchanged.
    return ShadePixel(ShowColour(controller_.ram().colour(x, kSize - 1 - y)), brightness());
  }

  bool WritePng(const std::string &path) const override {
    std::vector<Rgb> picture;
    picture.reserve(kSize * kSize);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) picture.push_back(pixel(x, y));
    }
    return WritePngFile(path, kSize, kSize, picture);
  }

  // The kind goes first so that RestoreState can reject a snapshot before changing any member.
  // Both methods must keep the same order of fields.
  void SaveState(StateWriter &out) const override {
    out.U8(static_cast<std::uint8_t>(kind_));
    SaveLogCount(out, frames_);
    out.U64(data_since_command_);
    out.Bool(white_since_command_);
    controller_.SaveState(out);
    receiver_.SaveState(out);
  }
  void RestoreState(StateReader &in) override {
    // A snapshot of the other controller's build cannot be this panel's.
    if (in.U8() != static_cast<std::uint8_t>(kind_)) in.Fail();
    // Also stops when the stream had already failed, leaving the panel as it was.
    if (!in.ok()) return;
    RestoreLogCount(in, frames_);
    data_since_command_ = in.U64();
    white_since_command_ = in.Bool();
    controller_.RestoreState(in);
    receiver_.RestoreState(in);
  }

  std::string Row(int row) const override { return ReadTextRow(controller_.ram(), row); }
  std::string Digits() const override { return ReadFrequencyDigits(controller_.ram()); }

 private:
  DisplayKind kind_;
  BoundedLog<LcdFrame> frames_{kFrameLogCapacity};
  // Declared before the receiver, so it exists before the receiver that calls into it and is
  // destroyed after it.
  LcdController controller_;
  LcdLinkReceiver receiver_;
  std::uint64_t data_since_command_ = 0;
  bool white_since_command_ = true;
};

}  // namespace

Rgb ShadePixel(Rgb colour, double brightness) {
  const auto shade = [brightness](std::uint8_t c) {
    // Up to 1 the channel is scaled towards black, above 1 it moves towards white. A channel of
    // 100 becomes 50 at brightness 0.5, and 100 + 155 x 0.8 = 224 at 1.8.
    const double v = brightness <= 1 ? c * brightness : c + (255 - c) * (brightness - 1);
    // Clamped before the cast, as converting an out-of-range double to an 8-bit integer is
    // undefined. Adding 0.5 rounds to nearest, and 255.5 still truncates to 255.
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5);
  };
  if (brightness == 1) return colour;
  return {shade(colour.r), shade(colour.g), shade(colour.b)};
}

std::unique_ptr<DisplayPanel> MakeDisplayPanel(DisplayKind kind, Gpio &gpio, const Clock &clock) {
  return std::make_unique<LcdPanel>(kind, gpio, clock);
}

const char *BuildLabel(DisplayKind kind) {
  // Built once, on the first call, and not changed afterwards, so the returned pointers stay valid
  // until the program ends. The kind is used as the index, so DisplayBuilds() must list the builds
  // in the order of DisplayKind.
  static const std::vector<std::string> labels = [] {
    std::vector<std::string> made;
    for (const DisplayBuild &build : DisplayBuilds()) {
      made.push_back(std::string(build.module) + " (" + build.controller.maker + ")");
    }
    return made;
  }();
  return labels[static_cast<std::size_t>(kind)].c_str();
}

}  // namespace corvane::sim
