/*
 * Turns a device's configuration into the ranges the check works with, proposes check points and
 * reduces each point's reads to a verdict. SetupFromImage fills a Setup from the register table.
 * The caller measures each Point and Summarize condenses its reads. Evaluate then works out per
 * channel the expected value, the reduced error in % of the span, the expanded uncertainty and a
 * verdict through Decide, and Overall folds the points into one. Verdict names and words share one
 * table, and Number writes figures with a full stop whatever the locale.
 */
#include "verify/accuracy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>

#include "device/device_image.h"
#include "device/register_map.h"
#include "device/register_table.h"

namespace verify {

bool ParseSpan(const std::string& text, Span* span) {
  // strtod would take "0." of "0...5мА" as a number, so the ends are cut out first.
  const size_t dots = text.find("...");
  // The text needs "..." with something before it; a leading "..." or none fails.
  if (dots == std::string::npos || dots == 0) return false;
  const std::string first = text.substr(0, dots);
  char* end = nullptr;
  const double low = std::strtod(first.c_str(), &end);
  // Anything left after the low end's number rejects the text.
  if (*end != '\0') return false;
  const char* second = text.c_str() + dots + 3;
  const double high = std::strtod(second, &end);
  // Example: "-75...+75мВ" gives low -75, then strtod reads +75 and stops at the unit, so high is
  // 75 and unit is "мВ". A high end not above the low one, or no number after the dots, fails.
  if (end == second || !(high > low)) return false;
  span->low = low;
  span->high = high;
  span->unit = end;
  span->text = text;
  // span is filled before this test, so it holds the ends even when a missing unit makes the
  // result false.
  return !span->unit.empty();
}

namespace {

// Looks value up among the register's coded items; only an item carrying a unit counts as a range.
// Otherwise reason names the field and the unknown code, and span is left untouched.
bool SpanOf(uint16_t reg, uint16_t value, Span* span, std::string* reason) {
  const regtable::Field& field = regtable::FieldOf(reg);
  const regtable::Item* item = regtable::FindItem(field, value);
  if (item && item->unit != regtable::Unit::None) {
    span->low = item->low;
    span->high = item->high;
    span->unit = regtable::UnitText(item->unit);
    span->text = item->text;
    return true;
  }
  *reason = std::string(field.label) + ": код " + std::to_string(value) + " не известен";
  return false;
}

}  // namespace

// Works on a local copy so setup is written only when every test passes; reason holds the first
// failure.
bool SetupFromImage(const DeviceImage& image, Setup* setup, std::string* reason) {
  Setup s;
  s.inputKind = image.typ_transformer;
  s.inputRange = image.inp_range;
  s.outputKind[0] = image.typ_output1;
  s.outputKind[1] = image.typ_output2;
  s.nominalCurrent = image.nominalI_for75mB;
  s.minScale = image.minSCL;
  s.maxScale = image.maxSCL;
  s.minFreq = image.MinFreq;
  s.maxFreq = image.MaxFreq;
  s.dutyLow[0] = image.PWML1;
  s.dutyHigh[0] = image.PWMH1;
  s.dutyLow[1] = image.PWML2;
  s.dutyHigh[1] = image.PWMH2;
  if (!SpanOf(reg::HR_inp_range, s.inputRange, &s.input, reason)) return false;
  // The range must belong to the kind: codes from 8 on are the current ranges.
  const bool currentRange = s.inputRange >= regtable::kFirstCurrentRange;
  // An inputKind above 1 is refused outright. Kind 1 must pair with a range code at or past
  // kFirstCurrentRange and kind 0 with one below it.
  if (s.inputKind > 1 || currentRange != (s.inputKind == 1)) {
    *reason =
        "вид входа " + std::to_string(s.inputKind) + " не подходит к диапазону " + s.input.text;
    return false;
  }
  if (!SpanOf(reg::HR_typ_output1, s.outputKind[0], &s.output[0], reason)) return false;
  if (!SpanOf(reg::HR_typ_output2, s.outputKind[1], &s.output[1], reason)) return false;
  *setup = s;
  return true;
}

std::vector<double> ProposedPoints(int count) {
  // Clamping first keeps count - 1 from being zero, so 1 becomes 2 points (0 and 100); 5 gives 0,
  // 25, 50, 75, 100.
  count = std::clamp(count, kMinPoints, kMaxPoints);
  std::vector<double> points;
  for (int i = 0; i < count; ++i) points.push_back(100.0 * i / (count - 1));
  return points;
}

Stats Summarize(const std::vector<double>& values) {
  Stats s;
  s.count = static_cast<int>(values.size());
  // An empty series leaves every figure zero with count 0.
  if (values.empty()) return s;
  double sum = 0;
  for (double v : values) sum += v;
  s.mean = sum / values.size();
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  s.spread = *hi - *lo;
  // sd needs two reads for n - 1 and stays 0 with one. Example: reads 1, 2, 3 give mean 2, spread
  // 2, sd sqrt(2 / 2) = 1.
  if (values.size() > 1) {
    double squares = 0;
    for (double v : values) squares += (v - s.mean) * (v - s.mean);
    s.sd = std::sqrt(squares / (values.size() - 1));
  }
  return s;
}

namespace {

struct VerdictText {
  Verdict verdict;
  const char* name;
  const char* words;
};
constexpr VerdictText kVerdicts[] = {
    {Verdict::Pass, "pass", "годен"},
    {Verdict::Fail, "fail", "не годен"},
    {Verdict::Unstable, "unstable", "нестабильно"},
    {Verdict::Missing, "missing", "не измерено"},
    {Verdict::Undetermined, "undetermined", "не определено"},
    {Verdict::NotApplied, "not_applied", "уровень не подан"},
    {Verdict::NoReference, "no_reference", "без эталона"},
    {Verdict::SelfCheck, "self_check", "самоконтроль: без заключения о соответствии"},
};

const VerdictText& TextOf(Verdict v) {
  for (const VerdictText& t : kVerdicts) {
    if (t.verdict == v) return t;
  }
  // A verdict not in the table falls back to kVerdicts[3], the Missing entry.
  return kVerdicts[3];
}

// How bad a verdict is when points or channels are summed up into one.
int Severity(Verdict v) {
  // Fail and Unstable share the top rank, so rank alone never lets one replace the other; Evaluate
  // and Overall break that tie themselves.
  switch (v) {
    case Verdict::Fail:
    case Verdict::Unstable:
      return 6;
    case Verdict::NotApplied:
      return 5;
    case Verdict::Missing:
      return 4;
    case Verdict::Undetermined:
      return 3;
    case Verdict::NoReference:
    case Verdict::SelfCheck:
      return 2;
    case Verdict::Pass:
      break;
  }
  return 1;
}

// A tiny margin keeps a figure of exactly a bound, after rounding, within it.
constexpr double kMargin = 1e-9;

}  // namespace

const char* VerdictName(Verdict v) { return TextOf(v).name; }
const char* VerdictWords(Verdict v) { return TextOf(v).words; }

// Names match exactly, case included, so "Pass" is refused; v is untouched on false.
bool VerdictFromName(const std::string& name, Verdict* v) {
  for (const VerdictText& t : kVerdicts) {
    if (name == t.name) {
      *v = t.verdict;
      return true;
    }
  }
  return false;
}

const char* RuleName(Rule r) { return r == Rule::GuardBand ? "guard_band" : "simple"; }
const char* RuleWords(Rule r) {
  return r == Rule::GuardBand ? "с защитной полосой" : "простая приёмка";
}
bool RuleFromName(const std::string& name, Rule* r) {
  if (name == "simple" || name == "guard_band") {
    *r = name == "simple" ? Rule::Simple : Rule::GuardBand;
    return true;
  }
  return false;
}

double ExpandedUncertainty(const UncertaintyTerms& t) {
  // A span that is not positive, NaN included, yields 0 rather than being divided by.
  if (!(t.span > 0)) return 0;
  // Each term becomes a standard uncertainty in % of the span. The reference's expanded figure is
  // divided by k, the resolution is treated as rectangular (divided by 2√3), repeatability is
  // sd/√reads, and the source level's uncertainty is taken relative to the input span.
  const double ref = t.referenceU / kCoverage / t.span * 100.0;
  const double res = t.resolution / (2.0 * std::sqrt(3.0)) / t.span * 100.0;
  const double rep =
      t.reads > 0 ? t.sd / std::sqrt(static_cast<double>(t.reads)) / t.span * 100.0 : 0;
  const double lvl = t.inputSpan > 0 ? t.levelU / kCoverage / t.inputSpan * 100.0 : 0;
  // Example: span 16 mA, reference 0.008 mA, resolution 0.001 mA, no sd or level: ref 0.025 %, res
  // about 0.0018 %, giving 2 × √(0.025² + 0.0018²) ≈ 0.050 %.
  return kCoverage * std::sqrt(ref * ref + res * res + rep * rep + lvl * lvl);
}

Verdict Decide(double error, double spread, double uncertainty, double limit, Rule rule) {
  // Spread is tested first, so a scattered point is Unstable whatever its error.
  if (spread > limit + kMargin) return Verdict::Unstable;
  const double e = std::fabs(error);
  if (rule == Rule::Simple) return e <= limit + kMargin ? Verdict::Pass : Verdict::Fail;
  // Guard band with limit 0.5 and U 0.1: |error| 0.35 passes, 0.65 fails, and 0.5 lies between 0.4
  // and 0.6, so it is Undetermined.
  if (e <= limit - uncertainty + kMargin) return Verdict::Pass;
  if (e > limit + uncertainty + kMargin) return Verdict::Fail;
  return Verdict::Undetermined;
}

double DeviceResolution(int channel) {
  if (channel == kInput) return 1.0 / regtable::kSignalUnitsPerPercent;
  const regtable::InputField& f =
      regtable::InputFieldOf(channel == 1 ? reg::IR_outputI_1 : reg::IR_outputI_2);
  return std::pow(10.0, -f.decimals);
}

double ChannelSpan(const Setup& setup, int channel) {
  // Outputs index the two-entry output array as channel - 1, so channel must be 0, 1 or 2.
  return channel == kInput ? 100.0 : setup.output[channel - 1].width();
}

const std::string& ChannelUnit(const Setup& setup, int channel) {
  static const std::string percent = "%";
  return channel == kInput ? percent : setup.output[channel - 1].unit;
}

void Evaluate(const Setup& setup, const Judging& judging, Point* point) {
  // The level and levelApplied are reset on every call, so evaluating a point again starts afresh.
  point->level = setup.input.at(point->percent);
  point->levelApplied = true;
  // An unmeasured point only gets Missing throughout; errors and uncertainties keep whatever they
  // held.
  if (!point->measured) {
    point->verdict = Verdict::Missing;
    for (Channel& c : point->channel) c.verdict = Verdict::Missing;
    return;
  }
  const double inputWidth = setup.input.width();
  const bool source = judging.source.given;
  for (int i = 0; i < 3; ++i) {
    Channel& c = point->channel[i];
    const double span = ChannelSpan(setup, i);
    c.expected = i == kInput ? point->percent : setup.output[i - 1].at(point->percent);
    // Example: output 4...20 mA at 50 % expects 12 mA; a meter reading of 12.04 mA gives (12.04 -
    // 12) / 16 × 100 = 0.25 %. Without a reference reading the device's own mean is used.
    c.error = (c.used() - c.expected) / span * 100.0;
    c.spreadError = c.device.spread / span * 100.0;
    UncertaintyTerms t;
    t.span = span;
    t.sd = c.device.sd;
    t.reads = c.device.count;
    bool judged = false;
    if (i == kInput) {
      // The input is read by the device itself against the level the source gives.
      t.referenceU = source && inputWidth > 0 ? judging.source.uncertainty / inputWidth * 100 : 0;
      t.resolution = DeviceResolution(i);
      judged = source;
    } else {
      const RangeSpec& meter = judging.meter[i - 1];
      // An output is judged only when this point has a meter reading and the meter's range figures
      // are given. Otherwise its uncertainty uses the device's own resolution and it shows
      // NoReference.
      judged = c.hasReference && meter.given;
      t.referenceU = judged ? meter.uncertainty : 0;
      t.resolution = judged ? meter.resolution : DeviceResolution(i);
      t.levelU = source ? judging.source.uncertainty : 0;
      t.inputSpan = inputWidth;
    }
    c.uncertainty = ExpandedUncertainty(t);
    c.verdict = judged ? Decide(c.error, c.spreadError, c.uncertainty, judging.limit, judging.rule)
                       : Verdict::NoReference;
  }
  // The device's own input reading tells whether the level asked for was applied at all.
  const double off = std::fabs(point->channel[kInput].device.mean - point->percent);
  // Written as a negation so that a NaN mean also counts as not applied. Example: tolerance 2,
  // requested 50 %, the device reads 52.5 %: off is 2.5, and the point becomes NotApplied over the
  // channel verdicts just worked out.
  if (!(off <= judging.levelTolerance + kMargin)) {
    point->levelApplied = false;
    point->verdict = Verdict::NotApplied;
    for (Channel& c : point->channel) c.verdict = Verdict::NotApplied;
    return;
  }
  point->verdict = Verdict::Pass;
  // The point takes its worst channel. Since Fail and Unstable rank alike, the extra test lets
  // Fail replace Unstable but not the reverse.
  for (const Channel& c : point->channel) {
    if (Severity(c.verdict) > Severity(point->verdict) ||
        (c.verdict == Verdict::Fail && point->verdict == Verdict::Unstable)) {
      point->verdict = c.verdict;
    }
  }
}

Verdict Overall(const std::vector<Point>& points) {
  if (points.empty()) return Verdict::Missing;
  Verdict worst = Verdict::Pass;
  for (const Point& p : points) {
    // Unstable points count as Fail, so the result never reads Unstable. Among equal ranks the
    // first met stays, and NoReference or SelfCheck outrank Pass.
    const Verdict v = p.verdict == Verdict::Unstable ? Verdict::Fail : p.verdict;
    if (Severity(v) > Severity(worst)) worst = v;
  }
  return worst;
}

std::string Number(double value, int decimals) {
  // The window runs under the user's locale; the protocol always takes a full stop.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(decimals) << value;
  // Fixed notation, then trailing zeros are cut: 37.5 at 4 decimals prints "37.5000" and becomes
  // "37.5", and 2.0 becomes "2".
  std::string s = out.str();
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative such as -0.00001 prints "-0.0000", which trims to "-0" and is shown as 0.
  if (s == "-0") s = "0";
  return s;
}

std::string LevelText(double value, const std::string& unit) {
  return Number(value, 4) + " " + unit;
}

}  // namespace verify
