// Placeholder panel until the controller models exist: it receives nothing.
#include "sim/display_panel.h"

namespace corvane::sim {

namespace {
// Both logs are the one vector `none_`, which nothing fills, so the references returned stay empty
// and last as long as the panel.
class BlankPanel : public DisplayPanel {
 public:
  explicit BlankPanel(DisplayKind kind) : kind_(kind) {}
  DisplayKind kind() const override { return kind_; }
  const std::vector<LcdFrame> &frames() const override { return none_; }
  const std::vector<LcdFrame> &unknown_commands() const override { return none_; }
  void ClearLogs() override {}
  std::uint8_t ram(int, int) const override { return 0xFF; }
  bool display_on() const override { return false; }
  Rgb pixel(int, int) const override { return {0, 0, 0}; }
  bool WritePng(const std::string &) const override { return false; }
  // Blanks of a fixed length, 16 characters whatever row is asked for.
  std::string Row(int) const override { return std::string(16, ' '); }
  std::string Digits() const override { return std::string(7, ' '); }

 private:
  DisplayKind kind_;
  std::vector<LcdFrame> none_;
};
}  // namespace

// The GPIO and clock go unused: each kind gets the same panel, differing only in what kind()
// reports.
std::unique_ptr<DisplayPanel> MakeDisplayPanel(DisplayKind kind, Gpio &, const Clock &) {
  return std::make_unique<BlankPanel>(kind);
}

}  // namespace corvane::sim
