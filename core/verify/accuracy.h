// The accuracy check after a calibration: which input levels to apply, what the outputs
// should deliver at each, and how far what they deliver is off. No I/O here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DeviceImage;

namespace verify {

// A range as the register table gives it: its ends, unit and text ("-75...+75мВ").
struct Span {
  double low = 0;
  double high = 0;
  std::string unit;
  std::string text;
  double width() const { return high - low; }
  double at(double percent) const { return low + width() * percent / 100.0; }
};
// The ends and unit a range's text names; false when text is no "LOW...HIGHUNIT". The
// table's texts are checked against its numbers with it.
bool ParseSpan(const std::string& text, Span* span);

// What the check needs of the device's configuration and calibration.
struct Setup {
  uint16_t inputKind = 0;
  uint16_t inputRange = 0;
  uint16_t outputKind[2] = {};
  uint16_t nominalCurrent = 0;
  float minScale = 0, maxScale = 0;
  uint32_t minFreq = 0, maxFreq = 0;  // input calibration, Hz at 0 % and 100 %
  uint16_t dutyLow[2] = {}, dutyHigh[2] = {};
  Span input;
  Span output[2];
};
// From the configuration in the image; false with the reason when a range is not one the
// register table knows (an unprogrammed device).
bool SetupFromImage(const DeviceImage& image, Setup* setup, std::string* reason);

constexpr int kMinPoints = 2;
constexpr int kMaxPoints = 11;
// Evenly spread over 0..100 % of the input range; count is kept to 2..11.
std::vector<double> ProposedPoints(int count);

// Mean and spread (largest minus smallest) of a series of reads.
struct Stats {
  int count = 0;
  double mean = 0;
  double spread = 0;
};
Stats Summarize(const std::vector<double>& values);

enum class Verdict { Pass, Fail, Unstable, Missing };
const char* VerdictName(Verdict v);  // "pass", "fail", "unstable", "missing"
// The verdict as a person reads it (UTF-8): "годен", "не годен", "нестабильно", "не измерено".
const char* VerdictWords(Verdict v);

// What one channel (the input signal, output 1, output 2) gave at one point.
struct Channel {
  Stats device;               // the device's own reads
  bool hasReference = false;  // the reference meter's reading was given
  double reference = 0;
  double expected = 0;
  double error = 0;        // reduced error, % of the span
  double spreadError = 0;  // the spread, % of the span
  Verdict verdict = Verdict::Missing;
  double used() const { return hasReference ? reference : device.mean; }
};

constexpr int kInput = 0;  // channel index of the input signal; outputs are 1 and 2

struct Point {
  double percent = 0;  // of the input range
  double level = 0;    // what percent means in the input's unit
  bool measured = false;
  Channel channel[3];
  Verdict verdict = Verdict::Missing;
};

// The expected value of each channel, its reduced error and verdict against limit (%).
// The input signal is read in % of the range, the outputs in the output's unit.
void Evaluate(const Setup& setup, double limit, Point* point);
// Pass when every point is measured and passed; Missing when some are not measured and no
// measured one failed; otherwise Fail.
Verdict Overall(const std::vector<Point>& points);

// "37.5 мВ": the level in the input's unit, without needless zeros.
std::string LevelText(double value, const std::string& unit);
// The number in short form: "%.6g"-like with a full stop.
std::string Number(double value, int decimals = 4);

}  // namespace verify
