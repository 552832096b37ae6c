/*
 * Turns a PanelStatus into the JSON text of the status message. StatusJson first builds the arrays
 * for scope, rows and held buttons as JSON text, then chains all members through a JsonObject,
 * which supplies the quotes, commas and closing brace. Strings go through JsonString and plain
 * numbers through JsonNumber; the scope samples are the exception, printed with a precision that
 * depends on what is plotted.
 */
#include "web/panel_status.h"

#include <cstdio>

#include "sim/parts/buttons.h"
#include "web/panel_protocol.h"

namespace corvane::web {

namespace {

class JsonObject {
 public:
  JsonObject() : text_("{") {}
  // `value` must already be valid JSON and `key` must need no escaping, since both are copied as
  // they are. The text is longer than the opening brace once a member is in, which is when a comma
  // is due.
  JsonObject &Raw(const char *key, const std::string &value) {
    if (text_.size() > 1) text_ += ',';
    text_ += '"';
    text_ += key;
    text_ += "\":";
    text_ += value;
    return *this;
  }
  JsonObject &String(const char *key, const std::string &value) {
    return Raw(key, JsonString(value));
  }
  JsonObject &Number(const char *key, double value) { return Raw(key, JsonNumber(value)); }
  JsonObject &Bool(const char *key, bool value) { return Raw(key, value ? "true" : "false"); }
  std::string Close() { return text_ + "}"; }

 private:
  std::string text_;
};

}  // namespace

std::string StatusJson(const PanelStatus &s) {
  std::string scope = "[";
  char number[32];
  for (std::size_t i = 0; i < s.scope.size(); ++i) {
    // Four digits of volts, and hertz to the millihertz, are more than a plot can show.
    const char *format = s.scope_sweep ? "%.3f" : "%.4g";
    // A voltage of 1.23456 becomes 1.235. A sweep needs fixed decimals: 12345.678 Hz would shrink
    // to 1.235e+04 with four significant digits.
    std::snprintf(number, sizeof number, format, s.scope[i]);
    if (i > 0) scope += ',';
    scope += number;
  }
  scope += "]";
  std::string rows = "[";
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    if (i > 0) rows += ',';
    rows += JsonString(s.rows[i]);
  }
  rows += "]";
  std::string held = "[";
  for (unsigned b = 0; b < 8; ++b) {
    // The shift binds tighter than the mask, so this tests bit b: held = 0x05 lists the buttons
    // with values 0 and 2.
    if ((s.held >> b & 1) == 0) continue;
    // The length is tested rather than b, because the first button listed need not be bit 0.
    if (held.size() > 1) held += ',';
    held += JsonString(sim::ButtonName(static_cast<sim::Button>(b)));
  }
  held += "]";
  return JsonObject()
      .String("type", "status")
      .String("engine", s.engine)
      .String("build", s.build)
      .String("state", s.state)
      .Bool("state_kept", s.state_kept)
      .Bool("power", s.power)
      .Bool("stopped", s.stopped)
      .Number("time", s.virtual_seconds)
      .Number("speed", s.speed)
      .Number("pace", s.pace)
      .Bool("behind", s.behind)
      .String("waveform", s.waveform)
      .Number("counter_hz", s.counter_hz)
      .String("path", s.square_path ? "square" : "direct")
      .Number("dac0", s.dac0_code)
      .Number("duty", s.duty_cycle)
      .Bool("sweep", s.sweep_running)
      .String("scope_kind", s.scope_sweep ? "sweep" : "wave")
      .Number("scope_seconds", s.scope_seconds)
      .Raw("scope", scope)
      .Raw("probe", s.probe_volts ? JsonNumber(*s.probe_volts) : "null")
      .Number("mclk_ppm", s.mclk_ppm)
      .Raw("held", held)
      .Number("tabs", s.tabs)
      .Raw("rows", rows)
      .String("digits", s.digits)
      .Number("vcd_seconds", s.vcd_seconds)
      .Number("vcd_quiet_seconds", s.vcd_quiet_seconds)
      .String("console_line", s.console_line)
      .String("console_answer", s.console_answer)
      .Number("console_count", s.console_count)
      .Close();
}

}  // namespace corvane::web
