#include "sim/files/vcd_trace.h"

#include <algorithm>
#include <cmath>

#include "sim/board.h"

namespace corvane::sim {

namespace {

constexpr std::array<const char *, VcdTrace::kCount> kNames = {
    "lcd_clk", "lcd_cs", "lcd_data", "lcd_rst", "dds_sclk", "dds_mosi", "dds_fsync", "p1_2"};

char Id(int signal) { return static_cast<char>('!' + signal); }

// Where each traced GPIO signal sits: port and pin.
struct PinSignal {
  int port;
  int pin;
  VcdTrace::Signal signal;
};
constexpr std::array<PinSignal, 5> kPins = {{
    {0, 4, VcdTrace::kLcdClk},
    {0, 5, VcdTrace::kLcdCs},
    {3, 5, VcdTrace::kLcdData},
    {3, 4, VcdTrace::kLcdRst},
    {1, 2, VcdTrace::kP12},
}};

struct SignalGroup {
  std::string_view name;
  VcdTrace::SignalSet signals;
};
constexpr std::array<SignalGroup, 4> kGroups = {{
    {"lcd", 1u << VcdTrace::kLcdClk | 1u << VcdTrace::kLcdCs | 1u << VcdTrace::kLcdData |
                1u << VcdTrace::kLcdRst},
    {"dds", 1u << VcdTrace::kDdsSclk | 1u << VcdTrace::kDdsMosi | 1u << VcdTrace::kDdsFsync},
    {"p1_2", 1u << VcdTrace::kP12},
    {"all", VcdTrace::kAllSignals},
}};

}  // namespace

std::optional<VcdTrace::SignalSet> VcdTrace::ParseSignals(std::string_view list,
                                                          std::string *error) {
  SignalSet set = 0;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    SignalSet one = 0;
    for (const SignalGroup &g : kGroups) {
      if (name == g.name) one = g.signals;
    }
    for (int s = 0; s < kCount; ++s) {
      if (name == kNames[s]) one = 1u << s;
    }
    if (one == 0) {
      *error = "'" + std::string(name) +
               "' is not a trace (lcd, dds, p1_2, all, or a single name such as dds_mosi)";
      return std::nullopt;
    }
    set |= one;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return set;
}

const char *VcdTrace::SignalName(Signal signal) { return kNames[signal]; }

VcdTrace::VcdTrace(std::ostream &out, const Clock &clock, const Options &options)
    : out_(out), clock_(clock), options_(options) {
  written_.fill(-1);
  // The AD9833 link idles with the clock and FSYNC high.
  level_[kDdsSclk] = true;
  level_[kDdsFsync] = true;
  if (!options_.append) WriteHeader();
  dumped_ = options_.append;
  last_ns_ = NowNs();
}

VcdTrace::~VcdTrace() { Finish(); }

std::uint64_t VcdTrace::NsFromTicks(double ticks) const {
  return options_.offset_ns +
         static_cast<std::uint64_t>(std::llround(ticks * 1e9 / static_cast<double>(kMasterHz)));
}

void VcdTrace::WriteHeader() {
  // No date: the same run gives the same file.
  out_ << "$version corvane virtual bench $end\n"
       << "$timescale 1ns $end\n"
       << "$scope module corvane $end\n";
  for (int s = 0; s < kCount; ++s) {
    if (Traced(s)) out_ << "$var wire 1 " << Id(s) << ' ' << kNames[s] << " $end\n";
  }
  out_ << "$upscope $end\n"
       << "$enddefinitions $end\n";
}

void VcdTrace::Attach(Board &board) {
  for (const PinSignal &p : kPins) level_[p.signal] = board.gpio().pin(p.port, p.pin);
  board.gpio().AddListener([this](int port, std::uint8_t levels) { OnGpio(port, levels); });
  board.spi().AddByteListener([this](const SpiByte &byte) { OnSpiByte(byte); });
  Flush(NowNs());
}

void VcdTrace::OnGpio(int port, std::uint8_t levels) {
  if (finished_) return;
  // Pin changes happen now and in order, so they skip the queue that the SPI bytes'
  // drawn edges need: the display link alone moves its pins millions of times a run.
  const std::uint64_t now = NowNs();
  if (!pending_.empty()) Flush(now);
  Apply(now);
  for (const PinSignal &p : kPins) {
    if (p.port == port) Set(now, p.signal, (levels >> p.pin) & 1);
  }
}

void VcdTrace::OnSpiByte(const SpiByte &byte) {
  // A byte shifted while the pins are not routed to the SPI master never reaches them.
  constexpr SignalSet kDds = 1u << kDdsSclk | 1u << kDdsMosi | 1u << kDdsFsync;
  if (finished_ || !byte.on_pins || (options_.signals & kDds) == 0) return;
  const double bit = static_cast<double>(byte.end - byte.start) / 8;
  const double t0 = static_cast<double>(byte.start);
  if (byte.frame_start) Queue(NsFromTicks(t0), kDdsFsync, false);
  for (int i = 0; i < 8; ++i) {
    Queue(NsFromTicks(t0 + i * bit), kDdsMosi, (byte.value >> (7 - i)) & 1);
    Queue(NsFromTicks(t0 + (i + 0.5) * bit), kDdsSclk, false);  // the chip samples here
    Queue(NsFromTicks(t0 + (i + 1) * bit), kDdsSclk, true);
  }
  if (!byte.frame_start) Queue(NsFromTicks(static_cast<double>(byte.end)), kDdsFsync, true);
  Flush(NowNs());
}

void VcdTrace::set_enabled(bool on) {
  if (finished_) return;
  const std::uint64_t now = NowNs();
  Flush(now);
  enabled_ = on;
  Apply(now);
}

std::optional<Ticks> VcdTrace::NextBoundary(Ticks t) const {
  std::optional<Ticks> next;
  for (std::uint64_t ns : {options_.from_ns, options_.to_ns}) {
    if (ns == std::numeric_limits<std::uint64_t>::max() || ns < options_.offset_ns) continue;
    const double ticks = std::ceil(static_cast<double>(ns - options_.offset_ns) * kMasterHz / 1e9);
    const auto b = static_cast<Ticks>(ticks);
    if (b > t && (!next || b < *next)) next = b;
  }
  return next;
}

void VcdTrace::Poll() {
  if (!finished_) Flush(NowNs());
}

void VcdTrace::Finish() {
  if (finished_) return;
  std::uint64_t end = NowNs();
  if (!pending_.empty()) end = std::max(end, pending_.rbegin()->first);
  Flush(end);
  if (recording_) WriteTime(end);
  recording_ = false;
  finished_ = true;
  out_.flush();
}

void VcdTrace::Queue(std::uint64_t ns, Signal signal, bool level) {
  pending_.emplace(ns, Edge{signal, level});
}

void VcdTrace::Flush(std::uint64_t ns) {
  while (!pending_.empty() && pending_.begin()->first <= ns) {
    const auto [when, edge] = *pending_.begin();
    pending_.erase(pending_.begin());
    Apply(when);
    Set(when, edge.signal, edge.level);
  }
  Apply(ns);
}

void VcdTrace::Set(std::uint64_t ns, Signal signal, bool level) {
  level_[signal] = level;
  if (recording_ && Traced(signal) && written_[signal] != level) {
    WriteTime(ns);
    out_ << (level ? '1' : '0') << Id(signal) << '\n';
    written_[signal] = level;
  }
}

// Opens or closes the recorded span as the window and the on/off switch say at `ns`. The
// window's edges fall between events, so a span opens at `from` and closes at `to` even when
// nothing moved there.
void VcdTrace::Apply(std::uint64_t ns) {
  const std::uint64_t since = last_ns_;
  if (!recording_ && enabled_ && ns >= options_.from_ns) {
    const std::uint64_t open = std::max(options_.from_ns, since);
    if (open < options_.to_ns) {
      WriteTime(open);
      if (!dumped_) out_ << "$dumpvars\n";
      for (int s = 0; s < kCount; ++s) {
        if (Traced(s) && written_[s] != level_[s]) {
          out_ << (level_[s] ? '1' : '0') << Id(s) << '\n';
          written_[s] = level_[s];
        }
      }
      if (!dumped_) out_ << "$end\n";
      dumped_ = true;
      recording_ = true;
    }
  }
  if (recording_ && (!enabled_ || ns >= options_.to_ns)) {
    WriteTime(enabled_ ? options_.to_ns : ns);
    recording_ = false;
  }
  last_ns_ = std::max(last_ns_, ns);
}

void VcdTrace::WriteTime(std::uint64_t ns) {
  // Edges drawn for an SPI byte can reach a little behind a pin change already written;
  // a value-change dump only moves forward, so such an edge joins the latest timestamp.
  if (written_time_ && ns <= *written_time_) return;
  out_ << '#' << ns << '\n';
  written_time_ = ns;
}

}  // namespace corvane::sim
