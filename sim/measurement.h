// The measurement model: what the device measures and outputs for an input level, given
// its holding registers.
#pragma once

#include <cstdint>
#include <random>

#include "sim/registers.h"

namespace sim {

struct Measurement {
  double level = 0.0;        // input signal, % of the range (with noise)
  double frequency = 0.0;    // converter frequency, Hz
  uint32_t pulses = 0;       // IR 0-1: pulses in 100 ms
  uint32_t counts[7] = {};   // IR 28-41: the latest counter results
  float voltage = 0.0f;      // IR 6-7: mV for the 75 mV ranges, V for the others, 0 for current
  float current = 0.0f;      // IR 10-11: mA for current ranges, A through the 75 mV shunt
  float inputSignal = 0.0f;  // IR 25-26: in regtable::kSignalUnitsPerPercent
  float scaled = 0.0f;       // IR 44-45: the value in the ordered range
  float output[2] = {};      // IR 21-24: output currents, mA
  uint16_t ocr[2] = {};      // IR 14-15: duties in force
  uint16_t icr = kTimerTop;  // IR 16

  // The input as a meter sees it: volts and amperes.
  double volts = 0.0;
  double amperes = 0.0;
  bool currentInput = false;
};

// Noise generator; a null generator gives the exact model.
using NoiseSource = std::mt19937;

// Counts per second for one counter result of interval code HR 9.
int CountIntervalFactor(uint16_t code);

Measurement Measure(const HoldingRegisters& hr, double levelPercent, NoiseSource* noise);

// The value of one input register (0 for the reserved ones).
uint16_t InputRegisterValue(const Measurement& m, uint16_t reg);

}  // namespace sim
