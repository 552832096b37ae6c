/*
 * Carries out text commands that work the buttons, probe, display and snapshots of the simulated
 * board, and answers each with text to print. Run splits off the verb and hands the rest of the
 * line to one handler. Handlers check their arguments before touching the board, so a usage error
 * changes nothing. A timed press outlives its command: Press presses the buttons at once and
 * stores a deadline, which the caller reads through next_event() and completes through
 * AdvanceTo(). Hold, release and a restored snapshot cancel that deadline.
 */
#include "emu/gdb/bench_monitor.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "sim/files/file_io.h"
#include "sim/files/png_image.h"
#include "sim/parts/buttons.h"
#include "sim/user_input.h"

namespace corvane::emu::gdb {

namespace {

constexpr sim::Ticks kLongestPress = sim::TicksFromMillis(60000);

// The words are views into the line, not copies, so they are valid just as long as its text. Runs
// of blanks count as one separator, and a blank line gives an empty list.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The format must consume exactly one double; text beyond 63 characters is cut off.
std::string Format(const char *format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A press's duration ("250ms", "2s", "50us", "1.5s"): more than none, at most a minute.
std::optional<sim::Ticks> Duration(std::string_view text) {
  const std::optional<sim::Ticks> ticks = sim::DurationNamed(text);
  if (!ticks || *ticks == 0 || *ticks > kLongestPress) return std::nullopt;
  return ticks;
}

// One unknown name rejects the whole list, so callers never act on part of it. Naming a button
// twice is harmless, since the bits are ORed together.
std::optional<std::uint8_t> ButtonMasks(const std::vector<std::string_view> &names,
                                        std::string &error) {
  std::uint8_t mask = 0;
  for (std::string_view name : names) {
    const std::optional<sim::Button> b = sim::ParseButton(name);
    if (!b) {
      error = "no button '" + std::string(name) + "' (" + sim::ButtonNameList() + ")\n";
      return std::nullopt;
    }
    mask |= sim::ButtonMask(*b);
  }
  return mask;
}

std::string HeldText(std::uint8_t held) {
  std::string text;
  // Bit i of the mask stands for the button with enum value i, so names come out in enum order,
  // whatever order they were typed in.
  for (unsigned i = 0; i < 8; ++i) {
    if (held & (1u << i)) {
      text += (text.empty() ? "" : " ") + std::string(sim::ButtonName(static_cast<sim::Button>(i)));
    }
  }
  return text.empty() ? "none" : text;
}

}  // namespace

std::string BenchMonitor::Run(std::string_view line) {
  const std::vector<std::string_view> words = Words(line);
  if (words.empty() || words[0] == "help") return Help();
  const std::string_view verb = words[0];
  // The second word points into the line, so the pointer difference is its offset: in "probe
  // -1.25" that is 7, and args becomes "-1.25". This holds because Words returns views of this
  // very line.
  const std::string_view args =
      words.size() > 1 ? line.substr(static_cast<std::size_t>(words[1].data() - line.data())) : "";
  if (verb == "time") return Time();
  if (verb == "press") return Press(args);
  if (verb == "hold") return Hold(args);
  if (verb == "release") {
    board_.buttons().ReleaseAll();
    // Without this the old deadline would still fire and could let go of buttons held since.
    release_at_.reset();
    pressed_ = 0;
    return "held: none\n";
  }
  if (verb == "probe") return Probe(args);
  if (verb == "screen") return Screen();
  if (verb == "output") return Output();
  if (verb == "png") return Png(args);
  if (verb == "snapshot" && snapshot_files_) return Snapshot(args);
  // With no report set, the command falls through to the unknown-command answer.
  if (verb == "history" && history_report_) return history_report_();
  return "unknown monitor command '" + std::string(verb) + "' (monitor help lists them)\n";
}

std::string BenchMonitor::Help() const {
  return "monitor commands of the Corvane bench (virtual time stands still while the core is "
         "halted):\n"
         "  time                     the virtual time\n"
         "  press BUTTON [DURATION]  hold a button for DURATION (default 100ms; also 2s, 500us)\n"
         "                           of virtual time, from when the core runs on\n"
         "  hold BUTTON...           hold these buttons (and only these) until release\n"
         "  release                  let go of every button\n"
         "  probe VOLTS | probe off  force the output to a DC voltage, or take the probe off\n"
         "  screen                   the display's text rows and the large digits\n"
         "  output                   the waveform, the counter's frequency, the output path,\n"
         "                           DAC0 and the duty cycle\n"
         "  png PATH                 save the display as a PNG\n"
         "  snapshot save FILE       save the whole bench as it is now to FILE\n"
         "  snapshot restore FILE    the whole bench as FILE holds it (the core moves there)\n"
         "  history                  how far back reverse execution can go, and where the\n"
         "                           core is in it (its instruction count)\n"
         "  help                     this list\n"
         "buttons: " +
         sim::ButtonNameList() + "\n";
}

std::string BenchMonitor::Time() const {
  char text[96];
  std::snprintf(text, sizeof text, "virtual time: %.9f s (%llu master clock ticks)\n",
                board_.clock().seconds(), static_cast<unsigned long long>(board_.clock().now()));
  return text;
}

std::string BenchMonitor::Press(std::string_view args) {
  const std::vector<std::string_view> words = Words(args);
  if (words.empty() || words.size() > 2) return "usage: press BUTTON [DURATION]\n";
  std::string error;
  const std::optional<std::uint8_t> mask = ButtonMasks({words[0]}, error);
  if (!mask) return error;
  sim::Ticks duration = kDefaultPress;
  if (words.size() == 2) {
    const std::optional<sim::Ticks> d = Duration(words[1]);
    if (!d) return "a press lasts a duration such as 100ms, 2s or 500us, up to 60s\n";
    duration = *d;
  }
  // Finishes an earlier press that is already due. Otherwise its buttons would still count as
  // pressed and would be held on until the new deadline.
  AdvanceTo(board_.clock().now());
  // Adds to what is already down, so buttons kept by hold stay held during the press.
  board_.buttons().HoldMask(board_.buttons().held() | *mask);
  pressed_ |= *mask;
  // Presses that overlap share this one deadline, and the latest sets it: a press due at 100 ms,
  // followed at 40 ms by one of 200 ms, ends together with it at 240 ms.
  release_at_ = board_.clock().now() + duration;
  return "pressing " + std::string(words[0]) +
         Format(" for %.6f s", sim::SecondsFromTicks(duration)) +
         " once the core runs on; held: " + HeldText(board_.buttons().held()) + "\n";
}

std::string BenchMonitor::Hold(std::string_view args) {
  const std::vector<std::string_view> words = Words(args);
  if (words.empty()) return "usage: hold BUTTON...\n";
  std::string error;
  const std::optional<std::uint8_t> mask = ButtonMasks(words, error);
  if (!mask) return error;
  // Replaces the whole set, so buttons not named are let go. The pending release is dropped with
  // it, or it would later cut into this hold.
  board_.buttons().HoldMask(*mask);
  release_at_.reset();
  pressed_ = 0;
  return "held: " + HeldText(*mask) + "\n";
}

std::string BenchMonitor::Probe(std::string_view args) {
  const std::vector<std::string_view> words = Words(args);
  if (words.size() != 1) return "usage: probe VOLTS | probe off\n";
  if (words[0] == "off") {
    // No value means no probe, which differs from a probe forcing 0 V.
    board_.analog().set_probe(std::nullopt);
    return "probe: off\n";
  }
  const std::optional<double> volts = sim::ProbeVolts(words[0], sim::VoltUnit::kOptional);
  if (!volts) {
    return "the probe takes a voltage from " + Format("%.0f", -sim::kProbeLimitVolts) + " to " +
           Format("%.0f", sim::kProbeLimitVolts) + " (5, -1.25, 12V) or off\n";
  }
  board_.analog().set_probe(*volts);
  return Format("probe: %.3f V\n", *volts);
}

std::string BenchMonitor::Screen() const {
  sim::DisplayPanel &display = board_.display();
  std::string text;
  for (int row = 1; row <= 8; ++row) {
    text += "row " + std::to_string(row) + ": |" + display.Row(row) + "|\n";
  }
  return text + "digits: " + display.Digits() + "\n";
}

std::string BenchMonitor::Output() const {
  sim::AnalogBoard &analog = board_.analog();
  std::string text = std::string("waveform: ") + sim::Name(analog.output_wave()) + "\n";
  text += Format("counter: %.3f Hz\n", analog.counter_hz());
  text += std::string("path: ") + (analog.square_path() ? "square (comparator)" : "direct") + "\n";
  text += "dac0: " + std::to_string(board_.dac().code()) + "\n";
  // The duty cycle is a fraction, so 0.25 prints as 25.0 %. It is shown for the square path alone.
  text += analog.square_path() ? Format("duty cycle: %.1f %%\n", analog.duty_cycle() * 100)
                               : std::string("duty cycle: -\n");
  // The sweep has no flag of its own here; it is read from whether timer 2 is running.
  text += std::string("sweep: ") + (board_.timer2().running() ? "running" : "stopped") + "\n";
  text += "held: " + HeldText(board_.buttons().held()) + "\n";
  return text;
}

std::string BenchMonitor::Png(std::string_view args) const {
  const std::vector<std::string_view> words = Words(args);
  // Arguments split at blanks, so a path containing a space gets the usage text.
  if (words.size() != 1) return "usage: png PATH\n";
  const std::string path(words[0]);
  constexpr int kSize = sim::DisplayPanel::kSize;
  std::vector<sim::Rgb> pixels;
  pixels.reserve(static_cast<std::size_t>(kSize) * kSize);
  // Pixels go in row by row from the top: (x, y) lands at index y * kSize + x.
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) pixels.push_back(board_.display().pixel(x, y));
  }
  const std::vector<unsigned char> png = sim::EncodePng(kSize, kSize, pixels);
  if (png.empty()) return "cannot write " + path + ": the picture could not be encoded\n";
  // The bench's one way of writing a file: a regular file replaced whole, a device or a
  // FIFO written in place, a symbolic link followed, and every error told.
  std::string error;
  if (!sim::WriteFileAtomically(path, png.data(), png.size(), error)) return error + "\n";
  return "png: " + path + "\n";
}

std::string BenchMonitor::Snapshot(std::string_view args) {
  const std::vector<std::string_view> words = Words(args);
  if (words.size() != 2 || (words[0] != "save" && words[0] != "restore")) {
    return "usage: snapshot save FILE | snapshot restore FILE\n";
  }
  const bool save = words[0] == "save";
  const std::string path(words[1]);
  std::string error;
  // On failure the monitor keeps its pending press; just a successful restore clears it.
  if (!snapshot_files_(save, path, error)) return error + "\n";
  if (save) return "snapshot saved: " + path + "\n";
  // The monitor's own press in progress belongs to the time it was made in.
  release_at_.reset();
  pressed_ = 0;
  // The clock is read after the restore, so this is the time the board now stands at.
  return "snapshot restored: " + path + Format(", virtual time %.9f s\n", board_.clock().seconds());
}

// Does nothing before the deadline, so it can be called at any time; a call exactly at the
// deadline counts as due.
void BenchMonitor::AdvanceTo(sim::Ticks now) {
  if (!release_at_ || now < *release_at_) return;
  // Clears the bits the presses own and leaves the rest: held 0x05 with pressed 0x04 becomes 0x01.
  board_.buttons().HoldMask(board_.buttons().held() & static_cast<std::uint8_t>(~pressed_));
  pressed_ = 0;
  release_at_.reset();
}

}  // namespace corvane::emu::gdb
