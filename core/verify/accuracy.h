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

// Mean, spread (largest minus smallest) and sample standard deviation (n - 1) of a series
// of reads.
struct Stats {
  int count = 0;
  double mean = 0;
  double spread = 0;
  double sd = 0;
};
Stats Summarize(const std::vector<double>& values);

// Undetermined: within the uncertainty of the limit under the guard band. NotApplied: the
// device's own input reading is off the requested level, the point is not judged.
// NoReference: no reference reading, the error is shown without a verdict. SelfCheck: a
// document (or run) without reference readings throughout carries no verdict of conformity.
enum class Verdict {
  Pass,
  Fail,
  Unstable,
  Missing,
  Undetermined,
  NotApplied,
  NoReference,
  SelfCheck
};
// "pass", "fail", "unstable", "missing", "undetermined", "not_applied", "no_reference",
// "self_check".
const char* VerdictName(Verdict v);
// The verdict as a person reads it (UTF-8): "годен", "не годен", "нестабильно", "не измерено",
// "не определено", "уровень не подан", "без эталона", "самоконтроль: без заключения о
// соответствии".
const char* VerdictWords(Verdict v);
// The verdict of a name; false for a name that is none.
bool VerdictFromName(const std::string& name, Verdict* v);

// The decision rule: simple acceptance (pass when |error| <= limit) or a guard band as wide
// as the expanded uncertainty (pass when |error| <= limit - U, fail when > limit + U).
enum class Rule { Simple, GuardBand };
const char* RuleName(Rule r);  // "simple", "guard_band"
const char* RuleWords(Rule r);  // "простая приёмка", "с защитной полосой"
bool RuleFromName(const std::string& name, Rule* r);

// What a reading's uncertainty is made of, each in the channel's unit; an expanded
// uncertainty is stated at k = 2.
struct UncertaintyTerms {
  double span = 0;        // the channel's span
  double referenceU = 0;  // of the reference reading used; 0 for the device's own
  double resolution = 0;  // of the reading used
  double sd = 0;          // of the device's reads (n - 1)
  int reads = 0;
  double levelU = 0;     // outputs: the source's expanded uncertainty, in the input's unit
  double inputSpan = 0;  // outputs: the input's span
};
constexpr double kCoverage = 2;
// The expanded uncertainty (k = 2) in % of the span, uncorrelated inputs combined.
double ExpandedUncertainty(const UncertaintyTerms& t);
// A channel's verdict from its reduced error, spread and expanded uncertainty (all % of the
// span) under rule.
Verdict Decide(double error, double spread, double uncertainty, double limit, Rule rule);

// The expanded uncertainty (k = 2) and resolution of one range of a reference instrument.
struct RangeSpec {
  bool given = false;
  double uncertainty = 0;
  double resolution = 0;
};

// How the points are judged: the class, the rule, the level tolerance, and the reference
// instruments' figures for the ranges in use.
struct Judging {
  double limit = 0.5;           // accuracy class, % of the span
  double levelTolerance = 2.0;  // % of the input span
  Rule rule = Rule::Simple;
  RangeSpec source;    // the source's range of the input's unit; not given without a source
  RangeSpec meter[2];  // the meter's range of each output's unit; not given without a meter
};

// What one channel (the input signal, output 1, output 2) gave at one point.
struct Channel {
  Stats device;               // the device's own reads
  bool hasReference = false;  // the reference meter's reading was given
  double reference = 0;
  double expected = 0;
  double error = 0;        // reduced error, % of the span
  double spreadError = 0;  // the spread, % of the span
  double uncertainty = 0;  // expanded (k = 2), % of the span
  Verdict verdict = Verdict::Missing;
  double used() const { return hasReference ? reference : device.mean; }
};

constexpr int kInput = 0;  // channel index of the input signal; outputs are 1 and 2

struct Point {
  double percent = 0;  // of the input range
  double level = 0;    // what percent means in the input's unit
  bool measured = false;
  bool levelApplied = true;  // the device's input reading lay within the tolerance
  Channel channel[3];
  Verdict verdict = Verdict::Missing;
};

// The step of a device's own reading of channel: 0.01 % for the input signal, the read-out's
// last decimal for an output current.
double DeviceResolution(int channel);
// The span of channel: 100 (%) for the input signal, the output's width otherwise.
double ChannelSpan(const Setup& setup, int channel);
const std::string& ChannelUnit(const Setup& setup, int channel);  // "%", "мА"

// The expected value of each channel, its reduced error, uncertainty and verdict. The input
// signal is read in % of the range and judged against the source; the outputs in the
// output's unit, judged on the meter's reading. A point whose input reading is off the
// requested level by more than the tolerance is NotApplied throughout.
void Evaluate(const Setup& setup, const Judging& judging, Point* point);
// The worst of the points: Fail (a failed or unstable point), NotApplied, Missing,
// Undetermined, NoReference, else Pass. No points at all is Missing.
Verdict Overall(const std::vector<Point>& points);

// "37.5 мВ": the level in the input's unit, without needless zeros.
std::string LevelText(double value, const std::string& unit);
// The number in short form: "%.6g"-like with a full stop.
std::string Number(double value, int decimals = 4);

}  // namespace verify
