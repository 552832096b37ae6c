// The ADuC7024's ADC and its voltage reference: REFCON, ADCCON, ADCCP, ADCCN, ADCSTA, ADCDAT
// (12-bit result in bits 16-27; addresses and fields in platform/aduc7024_registers.h).
//
// What it models: conversions of the channel ADCCP selects, on their own time grid, each
// sampling the analog board at its virtual time; the ready flag and the result register.
//
// Choices made:
// - ADCCON: bit 5 powers the ADC, bit 7 starts conversions, bits 0-2 pick the trigger:
//   3 one software conversion, 4 continuous software conversions; the other triggers
//   (CONVstart pin, timers, PLA) are not wired and give no conversions. So 0x604 (the
//   power-up configuration) converts nothing and 0x4A4 converts continuously.
// - Rate: the ADC clock is 41.78 MHz divided by 1, 2, 4, 8, 16 or 32 (bits 10-12); a
//   conversion takes the acquisition time (2, 4, 8 or 16 clocks, bits 8-9) plus 19 clocks.
//   For 0x4A4 that is 21 clocks at 20.9 MHz: 42 master ticks, 995 kSPS. The grid starts at
//   the ADCCON write that starts conversions; a sample is taken at the end of acquisition.
// - ADCSTA reads 1 once a conversion has completed since ADCDAT was last read; reading
//   ADCDAT clears it and returns the latest result (older unread results are overwritten).
// - Single-ended only: the differential modes of bits 3-4 and ADCCN are stored, not used.
//   REFCON is stored; the internal 2.5 V reference is always the ADC's full scale.
// - No power-up settling time is modelled.
#ifndef CORVANE_SIM_PERIPHERALS_ADC_H
#define CORVANE_SIM_PERIPHERALS_ADC_H

#include <cstdint>

#include "platform/aduc7024_registers.h"
#include "sim/clock.h"
#include "sim/part_state.h"
#include "sim/parts/ad9833.h"
#include "sim/parts/analog_board.h"
#include "sim/peripheral.h"

namespace corvane::sim {

class Adc final : public Peripheral, public PartState {
 public:
  Adc(const Clock &clock, const AnalogBoard &analog) : clock_(clock), analog_(analog) {}

  bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) override;
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width) override;
  // ADCDAT without consuming the result (ADCSTA stays as it is).
  bool Peek(std::uint32_t address, unsigned width, std::uint32_t &value) override;

  bool converting() const { return converting_; }
  // Master ticks from one conversion to the next at the present ADCCON.
  Ticks conversion_ticks() const;
  std::uint64_t conversions() const;  // completed since conversions last started
  std::uint16_t last_code() const { return last_code_; }
  // When ADCSTA next reads 1 (never: the largest time); it reads 0 until then.
  Ticks ready_at() const { return ready_at_; }
  // The code the ADC makes of channel `channel` at time `t`.
  std::uint16_t CodeAt(unsigned channel, Ticks t) const;

  // The code of an input voltage: the nearest of the 4096 steps of the 2.5 V reference.
  static std::uint16_t Quantize(double volts);

  // The part's state for a snapshot (sim/part_state.h).
  void SaveState(StateWriter &out) const override;
  void RestoreState(StateReader &in) override;

 private:
  void Configure(std::uint32_t adccon);
  void UpdateReadyTime();
  Ticks acquisition_ticks() const;
  // The code ADCDAT gives now, and the conversion count that reading it consumes up to
  // (inline in adc.cpp, for the reads).
  inline std::uint16_t ResultNow(std::uint64_t &latest) const;

  // The direct path's sine or triangle as a line of the DDS's phase with its margin in codes,
  // kept while the chip does not change (its changes() count).
  struct WaveLine {
    std::uint64_t changes = ~std::uint64_t{0};
    DdsWave wave = DdsWave::kOff;  // kSine, kTriangle, or kOff for none
    Ticks from = 0;
    std::uint64_t start = 0, step = 0;
    double margin = 0, margin_per_tick = 0;
    // For a sine: the code of each 2^-16 of a turn where one code holds all through it
    // (SineCellCodes in adc.cpp), good while the margin stays within the cells' own, for
    // times before from + cells_until.
    const std::uint16_t *cells = nullptr;
    Ticks cells_until = 0;
  };
  void MakeWaveLine(std::uint64_t changes) const;
  // CodeAt's parts, inline in adc.cpp for the reads: the direct path's sine or triangle from
  // its line where that is certain (false where the line does not apply or its bound
  // straddles a step's edge), and the rest.
  inline std::uint16_t SampleCode(unsigned channel, Ticks t) const;
  inline bool LineCode(Ticks t, std::uint16_t &code) const;
  std::uint16_t EstimatedCodeAt(unsigned channel, Ticks t) const;

  const Clock &clock_;
  const AnalogBoard &analog_;
  mutable WaveLine line_;
  std::uint32_t refcon_ = 0, adccon_ = 0, adccp_ = 0, adccn_ = 0;
  bool converting_ = false;
  bool single_ = false;
  // conversion_ticks() and acquisition_ticks() at the present ADCCON, kept for the reads.
  Ticks period_ = 0, acquisition_ = 0;
  Ticks start_ = 0;
  std::uint64_t read_index_ = 0;  // conversions whose result has been read or overwritten
  std::uint16_t last_code_ = 0;
  Ticks ready_at_ = ~Ticks{0};  // ADCSTA reads 1 from then on
};

}  // namespace corvane::sim

#endif
