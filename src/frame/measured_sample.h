// One read of the measured values, as the trends take it.
#pragma once

#include <QMetaType>
#include <cstdint>

struct MeasuredSample {
  // The curves, in this order.
  enum Value { InputSignal, Voltage, Current, Output1, Output2, Frequency, kCount };
  int64_t wallMs = 0;  // ms since 1970
  double value[kCount] = {};
  unsigned valid = 0;   // bit i: value i came from a successful read
  int inputRange = -1;  // the input range code (HR 1) the values were read under; -1: unknown

  bool has(int i) const { return (valid >> i) & 1u; }
};

Q_DECLARE_METATYPE(MeasuredSample)
