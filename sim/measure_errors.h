// Gain and offset errors of the input measurement and of each output, so that an accuracy
// check can be made to pass or fail.
#pragma once

#include <string>

#include "sim/measurement.h"

namespace sim {

// Channel 0 the input measurement, 1 and 2 the outputs.
struct MeasureErrors {
  // gain: % of the value; offset: in the channel's unit (% of the input range, mA).
  double gain[3] = {};
  double offset[3] = {};
  bool any() const;
};

// "input|out1|out2:GAIN[,OFFSET]" into errors; false with the reason.
bool ParseMeasureError(const std::string& text, MeasureErrors* errors, std::string* reason);
// The channel's name in the rules; -1 for none.
int MeasureErrorChannel(const std::string& name);
std::string MeasureErrorsText(const MeasureErrors& errors);

// The level the device believes it measures when levelPercent is applied.
double MeasuredLevel(const MeasureErrors& errors, double levelPercent);
// m measured at MeasuredLevel(levelPercent): the input signal beyond the range's ends as
// the error makes it, and the outputs' own errors.
void ApplyMeasureErrors(const MeasureErrors& errors, double levelPercent, Measurement* m);

extern const char kMeasureErrorHelp[];

}  // namespace sim
