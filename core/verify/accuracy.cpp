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
  if (dots == std::string::npos || dots == 0) return false;
  const std::string first = text.substr(0, dots);
  char* end = nullptr;
  const double low = std::strtod(first.c_str(), &end);
  if (*end != '\0') return false;
  const char* second = text.c_str() + dots + 3;
  const double high = std::strtod(second, &end);
  if (end == second || !(high > low)) return false;
  span->low = low;
  span->high = high;
  span->unit = end;
  span->text = text;
  return !span->unit.empty();
}

namespace {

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
  count = std::clamp(count, kMinPoints, kMaxPoints);
  std::vector<double> points;
  for (int i = 0; i < count; ++i) points.push_back(100.0 * i / (count - 1));
  return points;
}

Stats Summarize(const std::vector<double>& values) {
  Stats s;
  s.count = static_cast<int>(values.size());
  if (values.empty()) return s;
  double sum = 0;
  for (double v : values) sum += v;
  s.mean = sum / values.size();
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  s.spread = *hi - *lo;
  return s;
}

const char* VerdictName(Verdict v) {
  switch (v) {
    case Verdict::Pass:
      return "pass";
    case Verdict::Fail:
      return "fail";
    case Verdict::Unstable:
      return "unstable";
    case Verdict::Missing:
      break;
  }
  return "missing";
}

const char* VerdictWords(Verdict v) {
  switch (v) {
    case Verdict::Pass:
      return "годен";
    case Verdict::Fail:
      return "не годен";
    case Verdict::Unstable:
      return "нестабильно";
    case Verdict::Missing:
      break;
  }
  return "не измерено";
}

void Evaluate(const Setup& setup, double limit, Point* point) {
  point->level = setup.input.at(point->percent);
  if (!point->measured) {
    point->verdict = Verdict::Missing;
    for (Channel& c : point->channel) c.verdict = Verdict::Missing;
    return;
  }
  point->verdict = Verdict::Pass;
  for (int i = 0; i < 3; ++i) {
    Channel& c = point->channel[i];
    const double span = i == kInput ? 100.0 : setup.output[i - 1].width();
    c.expected = i == kInput ? point->percent : setup.output[i - 1].at(point->percent);
    c.error = (c.used() - c.expected) / span * 100.0;
    c.spreadError = c.device.spread / span * 100.0;
    // A tiny margin keeps an error of exactly the limit, after rounding, a pass.
    const double margin = 1e-9;
    if (c.spreadError > limit + margin) {
      c.verdict = Verdict::Unstable;
    } else {
      c.verdict = std::fabs(c.error) <= limit + margin ? Verdict::Pass : Verdict::Fail;
    }
    if (c.verdict == Verdict::Fail) point->verdict = Verdict::Fail;
    if (c.verdict == Verdict::Unstable && point->verdict == Verdict::Pass) {
      point->verdict = Verdict::Unstable;
    }
  }
}

Verdict Overall(const std::vector<Point>& points) {
  bool missing = points.empty();
  for (const Point& p : points) {
    if (p.verdict == Verdict::Fail || p.verdict == Verdict::Unstable) return Verdict::Fail;
    if (p.verdict == Verdict::Missing) missing = true;
  }
  return missing ? Verdict::Missing : Verdict::Pass;
}

std::string Number(double value, int decimals) {
  // The window runs under the user's locale; the protocol always takes a full stop.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(decimals) << value;
  std::string s = out.str();
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string LevelText(double value, const std::string& unit) {
  return Number(value, 4) + " " + unit;
}

}  // namespace verify
