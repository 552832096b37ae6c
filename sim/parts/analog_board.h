// The analog side of the board: the output path, the comparator of the square wave, the
// inverting measuring front end into ADC channel 0, a probe input and a bench frequency
// counter on the output.
//
// What it models and the choices made:
// - Output path: P1.2 high (or not driven, pulled up) gives the AD9833's output through the
//   output amplifier: sine and triangle swing +-5 V around 0 V (10 V peak to peak), the
//   chip's own MSB square likewise +-5 V, mid-scale (off) is 0 V. P1.2 low gives the
//   comparator's square: 12 V while the AD9833's output is above the DAC0 threshold, 0 V
//   otherwise.
// - Comparator input: the AD9833's output scaled to span DAC0 codes 0x000 to 0xC00 on the
//   0 to AVDD range (0 V to 2.476 V). So the firmware's threshold range 0x080 to 0xC00 gives
//   duties from 95.8 % down to 0 %, 0x600 gives 50 % with the triangle, and a lower
//   threshold (Up) a higher duty. A threshold at or above the top leaves the output low.
// - A steady output (the DDS off or at 0 Hz, or the square path with the threshold outside
//   the comparator's swing) is reported as OutputWave::kOff with output_hz() 0.
// - Front end: ADC channel 0 sees (2231 - V x 1927 / 12) / 4096 x 2.5 V, so with the 2.5 V
//   reference 0 V reads code 2231 and 12 V reads 304, the factory GROUND and TWELVEVOLT.
//   The ADC clamps it to 0..4095.
// - Probe: set_probe(volts) forces the output node to an external DC voltage (the voltage
//   calibration); the counter then reads 0 Hz. The generator keeps running behind it:
//   output_wave() and output_hz() still tell what it produces.
// - Noise: when asked for (BoardOptions), the front end adds Gaussian noise with standard
//   deviation noise_volts, referred to the output. Each instant's noise is a hash of the
//   seed and the virtual time, so runs repeat exactly; OutputVolts stays clean.
// - Counter: reads the true output frequency (no gate time or resolution modelled).
// - Unpowered: the output is 0 V.
// - OutputVolts(t) uses the chip's present settings for any t (see Ad9833::Normalized).
#ifndef CORVANE_SIM_PARTS_ANALOG_BOARD_H
#define CORVANE_SIM_PARTS_ANALOG_BOARD_H

#include <cmath>
#include <cstdint>
#include <optional>

#include "sim/clock.h"
#include "sim/part_state.h"
#include "sim/parts/ad9833.h"
#include "sim/parts/power_rail.h"
#include "sim/peripherals/dac0.h"
#include "sim/peripherals/gpio.h"

namespace corvane::sim {

enum class OutputWave { kOff, kSine, kTriangle, kSquare };
// "off", "sine", "triangle" or "square", as the panels and the monitor print it.
const char *Name(OutputWave wave);

struct NoiseOptions {
  std::uint32_t seed = 0;
  double volts = 0;  // standard deviation; 0 is off
};

class AnalogBoard final : public PartState {
 public:
  static constexpr double kDirectAmplitudeVolts = 5.0;
  static constexpr double kSquareHighVolts = 12.0;
  static constexpr std::uint16_t kComparatorTopCode = 0xC00;
  static constexpr double kFrontEndZeroCode = 2231;             // 0 V
  static constexpr double kFrontEndCodesPerVolt = 1927 / 12.0;  // 12 V reads 304
  static constexpr double kAdcReferenceVolts = 2.5;

  AnalogBoard(const Clock &clock, const PowerRail &rail, const Gpio &gpio, const Ad9833 &dds,
              const Dac0 &dac, NoiseOptions noise)
      : clock_(clock), rail_(rail), gpio_(gpio), dds_(dds), dac_(dac), noise_(noise) {}

  OutputWave output_wave() const;
  double output_hz() const;
  bool square_path() const { return !gpio_.pin(1, 2); }  // P1.2 low
  // The comparator's duty cycle (0..1) at the present threshold, whichever path is chosen.
  double duty_cycle() const;
  double OutputVolts(Ticks t) const;
  // What the generator drives at time `t`, whatever the probe holds the node at: the
  // panels' trace of the output while the probe is on.
  double GeneratorVolts(Ticks t) const;
  void set_probe(std::optional<double> volts) { probe_ = volts; }
  std::optional<double> probe() const { return probe_; }
  double counter_hz() const;

  // The voltage on ADC channel `channel` at time `t`; only channel 0 is wired.
  double AdcInputVolts(unsigned channel, Ticks t) const;
  // A cheap estimate of AdcInputVolts(channel, t) from the DDS's (Ad9833::EstimateSwing)
  // and a bound on how far it may lie from it (0: it is the value itself). False where there
  // is none: the DDS has none, the comparator's output is too close to its edge to tell, or
  // noise is on.
  bool EstimateAdcInput(unsigned channel, Ticks t, double &volts, double &error) const;
  // Whether ADC channel 0 sees the direct path's line of the DDS's output at time `t`:
  // powered, no probe, no noise, P1.2 high. Then its input in ADC codes (of the 2.5 V
  // reference) is kFrontEndZeroCode - kDirectCodesPerSwing * (Normalized(t) - 0.5).
  bool DirectPathAt(Ticks t) const {
    return rail_.on_at(t) && !probe_ && !(noise_.volts > 0) && !square_path();
  }
  static constexpr double kDirectCodesPerSwing = 2 * kDirectAmplitudeVolts * kFrontEndCodesPerVolt;
  const Ad9833 &dds() const { return dds_; }

  // The part's state for a snapshot (sim/part_state.h).
  void SaveState(StateWriter &out) const override;
  void RestoreState(StateReader &in) override;

 private:
  double ThresholdFraction() const;  // DAC0 level over the comparator's input span
  // The output's voltage when the DDS's normalized output is `w` (the probe aside).
  double OutputVoltsOf(double w) const;
  // The ADC's input for `volts` on the output node.
  static double FrontEndVolts(double volts) {
    const double code = kFrontEndZeroCode - volts * kFrontEndCodesPerVolt;
    return code / 4096 * kAdcReferenceVolts;
  }
  double Noise(Ticks t) const;

  const Clock &clock_;
  const PowerRail &rail_;
  const Gpio &gpio_;
  const Ad9833 &dds_;
  const Dac0 &dac_;
  NoiseOptions noise_;
  std::optional<double> probe_;
};

// Inline: a step of every ADC sample.
// Without noise AdcInputVolts is FrontEndVolts(OutputVoltsOf(w)) of the DDS's output w. On
// the direct path that is a line in the swing w - 0.5 of slope -10 V x 1927 / 12 / 4096 x 2.5
// (-0.98), which the estimate works out as the line: it differs from those steps by their
// rounding (a few 1e-15 V), covered by the 1e-12 V the bound adds. On the square path the
// comparator decides the same for the estimate and for the value once the estimate is farther
// from the threshold than its bound, and then the voltage is the same too.
inline bool AnalogBoard::EstimateAdcInput(unsigned channel, Ticks t, double &volts,
                                          double &error) const {
  if (channel != 0 || !rail_.on_at(t) || probe_) {
    volts = AdcInputVolts(channel, t);
    error = 0;
    return true;
  }
  if (noise_.volts > 0) return false;
  double swing = 0, swing_error = 0;
  if (!dds_.EstimateSwing(t, swing, swing_error)) return false;
  if (square_path()) {
    const double above = swing - (ThresholdFraction() - 0.5);
    if (!(std::abs(above) > swing_error)) return false;
    volts = FrontEndVolts(above > 0 ? kSquareHighVolts : 0);
    error = 0;
  } else if (swing_error > 0) {
    constexpr double kSlope =
        2 * kDirectAmplitudeVolts * kFrontEndCodesPerVolt / 4096 * kAdcReferenceVolts;
    constexpr double kAtMidScale = kFrontEndZeroCode / 4096 * kAdcReferenceVolts;
    volts = kAtMidScale - kSlope * swing;
    error = swing_error * kSlope * 1.001 + 1e-12;
  } else {
    volts = FrontEndVolts(OutputVoltsOf(0.5));  // mid-scale, as the output is at rest
    error = 0;
  }
  return true;
}

}  // namespace corvane::sim

#endif
