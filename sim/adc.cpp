#include "sim/adc.h"

#include <algorithm>
#include <cmath>

namespace corvane::sim {

namespace {
constexpr std::uint32_t kAdccon = 0x00, kAdccp = 0x04, kAdccn = 0x08, kAdcsta = 0x0C,
                        kAdcdat = 0x10;
constexpr std::uint32_t kPowered = 1u << 5, kStart = 1u << 7;
constexpr std::uint32_t kSingleSoftware = 3, kContinuousSoftware = 4;
constexpr unsigned kConversionClocks = 19;
}  // namespace

Ticks Adc::acquisition_ticks() const {
  const unsigned divider_code = std::min<unsigned>((adccon_ >> 10) & 7, 5);
  const Ticks clock_ticks = Ticks{1} << divider_code;
  return (Ticks{2} << ((adccon_ >> 8) & 3)) * clock_ticks;
}

Ticks Adc::conversion_ticks() const {
  const unsigned divider_code = std::min<unsigned>((adccon_ >> 10) & 7, 5);
  return acquisition_ticks() + kConversionClocks * (Ticks{1} << divider_code);
}

std::uint64_t Adc::conversions() const {
  if (!converting_) return 0;
  const std::uint64_t done = (clock_.now() - start_) / conversion_ticks();
  return single_ ? std::min<std::uint64_t>(done, 1) : done;
}

std::uint16_t Adc::Quantize(double volts) {
  const double code = std::floor(volts / AnalogBoard::kAdcReferenceVolts * 4096 + 0.5);
  return static_cast<std::uint16_t>(std::clamp(code, 0.0, 4095.0));
}

// Almost every sample's estimate lies well inside one of Quantize's steps (1 / 1638.4 V wide)
// together with its bound, and then that step is the sample's code; only a sample that may
// lie on either side of a step's edge is computed in full. The margin's 1e-9 codes cover
// the rounding of both ways of working out the step (a few 1e-13 codes).
std::uint16_t Adc::CodeAt(unsigned channel, Ticks t) const {
  double volts = 0, error = 0;
  if (analog_.EstimateAdcInput(channel, t, volts, error)) {
    if (error == 0) return Quantize(volts);
    constexpr double kCodesPerVolt = 4096 / AnalogBoard::kAdcReferenceVolts;
    const double code = volts * kCodesPerVolt + 0.5;
    const double margin = error * kCodesPerVolt + 1e-9;
    const double low = code - margin, high = code + margin;
    // Inside the 12 bits (no clamping) and not negative, so truncation is the floor.
    if (low >= 0 && high < 4096) {
      const auto step = static_cast<std::uint16_t>(low);
      if (step == static_cast<std::uint16_t>(high)) return step;
    }
  }
  return Quantize(analog_.AdcInputVolts(channel, t));
}

void Adc::Configure(std::uint32_t adccon) {
  const Ticks old_period = conversion_ticks();
  const bool was_converting = converting_;
  adccon_ = adccon;
  const std::uint32_t trigger = adccon & 7;
  converting_ = (adccon & kPowered) && (adccon & kStart) &&
                (trigger == kSingleSoftware || trigger == kContinuousSoftware);
  const bool single = trigger == kSingleSoftware;
  // The same continuous setting written again keeps its grid running.
  if (converting_ && was_converting && !single && !single_ && old_period == conversion_ticks()) {
    return;
  }
  single_ = single;
  start_ = clock_.now();
  read_index_ = 0;
  UpdateReadyTime();
}

// When ADCSTA next reads 1: once the conversion after the last one read completes (a single
// conversion completes once). ADCSTA is polled in a tight loop: a compare, not a division.
void Adc::UpdateReadyTime() {
  if (!converting_ || (single_ && read_index_ >= 1)) {
    ready_at_ = ~Ticks{0};
  } else {
    ready_at_ = start_ + (read_index_ + 1) * conversion_ticks();
  }
}

std::uint16_t Adc::ResultNow(std::uint64_t &latest) const {
  // Read once a conversion, as the firmware does, the latest is the next one: no division.
  const Ticks now = clock_.now();
  const Ticks period = conversion_ticks();
  if (converting_ && !single_ && now >= ready_at_ && now - ready_at_ < period) {
    latest = read_index_ + 1;
  } else {
    latest = conversions();
  }
  if (latest <= read_index_) {
    latest = read_index_;
    return last_code_;
  }
  const Ticks sampled = start_ + (latest - 1) * conversion_ticks() + acquisition_ticks();
  return CodeAt(adccp_ & 0x1F, sampled);
}

bool Adc::Peek(std::uint32_t address, unsigned width, std::uint32_t &value) {
  if (width != 4 || address != kBase + kAdcdat) return Read(address, width, value);
  std::uint64_t latest = 0;
  value = std::uint32_t{ResultNow(latest)} << 16;
  return true;
}

bool Adc::Read(std::uint32_t address, unsigned width, std::uint32_t &value) {
  if (width != 4) return false;
  if (address == kRefconAddress) {
    value = refcon_;
    return true;
  }
  switch (address - kBase) {
    case kAdccon:
      value = adccon_;
      return true;
    case kAdccp:
      value = adccp_;
      return true;
    case kAdccn:
      value = adccn_;
      return true;
    case kAdcsta:
      value = clock_.now() >= ready_at_ ? 1 : 0;
      return true;
    case kAdcdat: {
      // Only once a new conversion is done is there anything to compute.
      if (clock_.now() >= ready_at_) {
        std::uint64_t latest = 0;
        last_code_ = ResultNow(latest);
        read_index_ = latest;
        UpdateReadyTime();
      }
      value = std::uint32_t{last_code_} << 16;
      return true;
    }
    default:
      return false;
  }
}

bool Adc::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
  if (width != 4) return false;
  if (address == kRefconAddress) {
    refcon_ = value & 0xFF;
    return true;
  }
  switch (address - kBase) {
    case kAdccon:
      Configure(value & 0x1FFF);
      return true;
    case kAdccp:
      adccp_ = value & 0x1F;
      return true;
    case kAdccn:
      adccn_ = value & 0x1F;
      return true;
    default:  // ADCSTA and ADCDAT are read only
      return false;
  }
}

}  // namespace corvane::sim
