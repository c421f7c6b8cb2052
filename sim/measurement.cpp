/*
 * Computes, from the holding registers and an applied input level, what the simulated device
 * reports, and splits it into input register words. Measure clamps the level and adds Gaussian
 * noise whose spread follows the counting variant. From that noisy level it derives the frequency,
 * pulse and counter values, the input in its configured range's unit and the scaled value, and for
 * each output a timer duty and current. InputRegisterValue maps each field onto its registers,
 * with the high word at the lower address. A null NoiseSource makes every result exact.
 */
#include "sim/measurement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/register_map.h"
#include "device/register_table.h"

namespace sim {

namespace {

// The range of a code, a code past the last taken as the last.
const regtable::Item& RangeOf(uint16_t reg, uint16_t code) {
  const regtable::Field& field = regtable::FieldOf(reg);
  // A code above the field's max is looked up as max.
  return *regtable::FindItem(field, std::min<uint32_t>(code, field.max));
}

// Duties at which the output stage gives 0 % and 100 % of its range; the stored
// calibration is meant to find them.
const double kStageDuty[2][2] = {{800, 3000}, {790, 2980}};

// Test levels of operating modes 5..8.
const double kTestLevels[4] = {0.125, 0.25, 0.5, 0.75};

// Returns 0 for a null generator or non-positive sigma, so callers add it unconditionally; each
// real call draws from the shared generator, so the call order fixes the sequence for a given
// seed.
double Gauss(NoiseSource* noise, double sigma) {
  if (!noise || sigma <= 0) return 0.0;
  std::normal_distribution<double> d(0.0, sigma);
  return d(*noise);
}

uint32_t Round32(double v) {
  // !(v > 0) also catches NaN, giving 0; values from 2^32 - 1 up saturate.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(std::lround(v));
}

uint16_t FloatWord(float value, bool high) {
  // Copies the float's bit pattern; high selects bits 31..16.
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return static_cast<uint16_t>(high ? bits >> 16 : bits & 0xFFFF);
}

uint16_t U32Word(uint32_t value, bool high) {
  return static_cast<uint16_t>(high ? value >> 16 : value & 0xFFFF);
}

}  // namespace

int CountIntervalFactor(uint16_t code) {
  static const int factors[7] = {10, 5, 4, 2, 10, 5, 4};
  // Codes 7 and above count as 10.
  return code < 7 ? factors[code] : 10;
}

Measurement Measure(const HoldingRegisters& hr, double levelPercent, NoiseSource* noise) {
  Measurement m;
  // The counting variant decides how quiet the reading is.
  const uint16_t variant = hr.get(reg::HR_varCalcFreq);
  // Variant 2 with reject bits 3 gives 0.002 / 4 = 0.0005 % of noise.
  double sigma = variant == 0   ? 0.02
                 : variant == 1 ? 0.005
                                : 0.002 / (1 + hr.get(reg::HR_kol_rejectbits));
  const double level = std::clamp(levelPercent, 0.0, 100.0);
  // The noise is added after the clamp, so m.level can leave 0..100 slightly.
  m.level = level + Gauss(noise, sigma);
  const double x = m.level / 100.0;

  const double minFreq = hr.get32(reg::HR_MinFreq), maxFreq = hr.get32(reg::HR_MaxFreq);
  auto frequencyAt = [&](double fraction) {
    // Linear from MinFreq to MaxFreq and never negative; the defaults 250000..750000 at x = 0.5
    // give 500000, so pulses becomes 50000.
    return std::max(0.0, minFreq + (maxFreq - minFreq) * fraction);
  };
  m.frequency = frequencyAt(x);
  m.pulses = Round32(m.frequency / 10.0);
  const int factor = CountIntervalFactor(hr.get(reg::HR_vartFreqUpdate));
  for (uint32_t& count : m.counts) {
    // Each counter draws its own noise; with factor 4 and 500000 Hz a count is 125000.
    count = Round32(frequencyAt(x + Gauss(noise, sigma) / 100.0) / factor);
  }
  m.inputSignal = static_cast<float>(m.level * regtable::kSignalUnitsPerPercent);

  const regtable::Item& range = RangeOf(reg::HR_inp_range, hr.get(reg::HR_inp_range));
  const bool current = range.unit == regtable::Unit::Milliamperes;
  const bool millivolts = range.unit == regtable::Unit::Millivolts;  // a 75 mV shunt range
  // A 0..100 range at x = 0.5 gives 50 in the range's unit.
  const double value = range.low + (range.high - range.low) * x;
  // True for the millivolt shunt range as well as for current ranges.
  m.currentInput = current || millivolts;
  if (current) {
    m.current = static_cast<float>(value);
    m.amperes = value / 1000.0;
  } else {
    m.voltage = static_cast<float>(value);
    m.volts = millivolts ? value / 1000.0 : value;
    if (millivolts) {
      // The shunt gives its nominal current at 75 mV.
      m.amperes = hr.get(reg::HR_nominalI_for75mB) * value / 75.0;
      m.current = static_cast<float>(m.amperes);
    }
  }

  const double minScl = hr.getFloat(reg::HR_minSCL), maxScl = hr.getFloat(reg::HR_maxSCL);
  m.scaled = static_cast<float>(minScl + (maxScl - minScl) * x);

  const uint16_t mode = hr.get(reg::HR_st_main);
  const bool averaged = hr.get(reg::HR_fAverPWM) == 1;
  for (int c = 0; c < 2; ++c) {
    // The two outputs' duty registers lie six apart, so output 2 reads HR_PWML1 + 6 and HR_PWMH1 +
    // 6.
    const double low = hr.get(static_cast<uint16_t>(reg::HR_PWML1 + 6 * c));
    const double high = hr.get(static_cast<uint16_t>(reg::HR_PWMH1 + 6 * c));
    // With averaging on, the duty gets no noise.
    double fraction = std::clamp(x + (averaged ? 0.0 : Gauss(noise, 0.0001)), 0.0, 1.0);
    // Modes 5..8 replace the level with a fixed fraction; modes 1..4 then force one output's end
    // duty and leave the other on the level.
    if (mode >= 5 && mode <= 8) fraction = kTestLevels[mode - 5];
    double duty = low + (high - low) * fraction;
    if (mode == 1 + 2 * c) duty = low;   // 1: output 1 at 0 %, 3: output 2 at 0 %
    if (mode == 2 + 2 * c) duty = high;  // 2: output 1 at 100 %, 4: output 2 at 100 %
    // Clamped to the timer's top before rounding, so ocr stays within 0..kTimerTop.
    duty = std::clamp(duty, 0.0, static_cast<double>(kTimerTop));
    m.ocr[c] = static_cast<uint16_t>(std::lround(duty));
    const uint16_t outReg = static_cast<uint16_t>(reg::HR_typ_output1 + c);
    const regtable::Item& out = RangeOf(outReg, hr.get(outReg));
    // Output 1 at duty 1900 gives stage (1900 - 800) / 2200 = 0.5, i.e. 12 mA for a 4..20 item;
    // stage is not clamped, so a duty past either stage point gives a current outside the item's
    // range.
    const double stage = (duty - kStageDuty[c][0]) / (kStageDuty[c][1] - kStageDuty[c][0]);
    m.output[c] = static_cast<float>(out.low + (out.high - out.low) * stage);
  }
  return m;
}

uint16_t InputRegisterValue(const Measurement& m, uint16_t reg) {
  switch (reg) {
    case reg::IR_izm_imp:
      return U32Word(m.pulses, true);
    case reg::IR_izm_imp + 1:
      return U32Word(m.pulses, false);
    case reg::IR_freq:
      return FloatWord(static_cast<float>(m.frequency), true);
    case reg::IR_freq + 1:
      return FloatWord(static_cast<float>(m.frequency), false);
    case reg::IR_voltage:
      return FloatWord(m.voltage, true);
    case reg::IR_voltage + 1:
      return FloatWord(m.voltage, false);
    case reg::IR_current:
      return FloatWord(m.current, true);
    case reg::IR_current + 1:
      return FloatWord(m.current, false);
    case reg::IR_OCR1A:
      return m.ocr[0];
    case reg::IR_OCR1B:
      return m.ocr[1];
    case reg::IR_ICR1:
      return m.icr;
    case reg::IR_outputI_1:
      return FloatWord(m.output[0], true);
    case reg::IR_outputI_1 + 1:
      return FloatWord(m.output[0], false);
    case reg::IR_outputI_2:
      return FloatWord(m.output[1], true);
    case reg::IR_outputI_2 + 1:
      return FloatWord(m.output[1], false);
    case reg::IR_kFreq_proc:
      return FloatWord(m.inputSignal, true);
    case reg::IR_kFreq_proc + 1:
      return FloatWord(m.inputSignal, false);
    case reg::IR_izm_znSCL:
      return FloatWord(m.scaled, true);
    case reg::IR_izm_znSCL + 1:
      return FloatWord(m.scaled, false);
    default:
      break;
  }
  // Seven counters, two registers each, high word at the even offset: offset 5 is the low word of
  // counts[2].
  if (reg >= reg::IR_freqCounts && reg < reg::IR_freqCounts + 14) {
    const int i = reg - reg::IR_freqCounts;
    return U32Word(m.counts[i / 2], i % 2 == 0);
  }
  if (reg >= reg::IR_name && reg < reg::IR_name + reg::kTextRegisters) {
    return TextRegister(kDeviceName, reg - reg::IR_name);
  }
  if (reg >= reg::IR_version && reg < reg::IR_version + reg::kTextRegisters) {
    return TextRegister(kDeviceVersion, reg - reg::IR_version);
  }
  // Any other address, reserved or unknown, reads 0.
  return 0;
}

}  // namespace sim
