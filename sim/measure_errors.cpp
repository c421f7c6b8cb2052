/*
 * Parses, prints and applies gain and offset errors for three channels, the input measurement and
 * two outputs, indexed 0..2 alike in kNames, gain and offset. ParseMeasureError fills one channel
 * from a "name:gain[,offset]" rule, and MeasureErrorsText lists every channel. MeasuredLevel
 * shifts the input level by channel 0's error. ApplyMeasureErrors then adjusts a Measurement
 * already computed at that level: the input signal only where the shifted level leaves 0..100 %,
 * the outputs always.
 */
#include "sim/measure_errors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "device/register_table.h"

namespace sim {

namespace {

const char* const kNames[3] = {"input", "out1", "out2"};

// Accepts only text that strtod consumes to the end, finite and within ±1000; "2.5" gives 2.5,
// while "", "2.5x", "1e4" and "nan" give false and leave *value untouched.
bool Real(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v) || std::fabs(v) > 1000) return false;
  *value = v;
  return true;
}

}  // namespace

const char kMeasureErrorHelp[] =
    "  error                 show the measurement errors\n"
    "  error WHAT GAIN [OFFSET]  WHAT input, out1 or out2: GAIN % of the value, OFFSET\n"
    "                        in % of the input range (input) or mA (outputs)\n"
    "  error off             no measurement errors\n";

// A default MeasureErrors, all zeros, gives false.
bool MeasureErrors::any() const {
  for (int c = 0; c < 3; ++c) {
    if (gain[c] != 0 || offset[c] != 0) return true;
  }
  return false;
}

int MeasureErrorChannel(const std::string& name) {
  for (int c = 0; c < 3; ++c) {
    if (name == kNames[c]) return c;
  }
  return -1;
}

bool ParseMeasureError(const std::string& text, MeasureErrors* errors, std::string* reason) {
  const size_t colon = text.find(':');
  // Without a colon, substr(0, npos) takes the whole text as the name and values stays empty, so
  // Real rejects the gain: "out1" alone fails, "out1:2" sets gain 2 and offset 0, and "out1:2,0.1"
  // sets both.
  const int c = MeasureErrorChannel(text.substr(0, colon));
  const std::string values = colon == std::string::npos ? "" : text.substr(colon + 1);
  const size_t comma = values.find(',');
  double gain = 0, offset = 0;
  if (c < 0 || !Real(values.substr(0, comma), &gain) ||
      (comma != std::string::npos && !Real(values.substr(comma + 1), &offset))) {
    *reason = "error rule is input|out1|out2:GAIN[,OFFSET], not \"" + text + "\"";
    return false;
  }
  // Reached only when everything parsed, so a failed rule leaves errors unchanged; an omitted
  // offset overwrites the channel's old offset with 0.
  errors->gain[c] = gain;
  errors->offset[c] = offset;
  return true;
}

std::string MeasureErrorsText(const MeasureErrors& errors) {
  std::string out;
  for (int c = 0; c < 3; ++c) {
    char line[128];
    // %% prints a literal percent sign; the offset's unit is % for the input and mA for the
    // outputs.
    std::snprintf(line, sizeof line, "error %s gain %g %% offset %g %s\n", kNames[c],
                  errors.gain[c], errors.offset[c], c == 0 ? "%" : "mA");
    out += line;
  }
  return out;
}

double MeasuredLevel(const MeasureErrors& errors, double levelPercent) {
  // Gain 2 and offset 0.5 at level 50 give 50 * 1.02 + 0.5 = 51.5.
  return levelPercent * (1 + errors.gain[0] / 100.0) + errors.offset[0];
}

void ApplyMeasureErrors(const MeasureErrors& errors, double levelPercent, Measurement* m) {
  // The model keeps its level within the range; the input reading itself may go beyond.
  const double wanted = MeasuredLevel(errors, levelPercent);
  // Level 99 with gain 2 wants 100.98, which clamps to 100, so beyond is 0.98 and is added back to
  // the clamped m->level; inside the range beyond is 0 and inputSignal keeps Measure's value.
  const double beyond = wanted - std::clamp(wanted, 0.0, 100.0);
  if (beyond != 0)
    m->inputSignal = static_cast<float>((m->level + beyond) * regtable::kSignalUnitsPerPercent);
  // Output c takes error channel c + 1; 12 mA with gain -1 and offset 0.05 becomes 12 * 0.99 +
  // 0.05 = 11.93.
  for (int c = 0; c < 2; ++c) {
    m->output[c] =
        static_cast<float>(m->output[c] * (1 + errors.gain[c + 1] / 100.0) + errors.offset[c + 1]);
  }
}

}  // namespace sim
