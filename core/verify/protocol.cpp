/*
 * Renders an accuracy Protocol as JSON and as CSV, reads the JSON form back, and keeps the
 * protocol files in a directory. document() decides whether the record stands as a calibration or
 * only as a self-check, and that choice blanks next_due and replaces the run verdicts in both
 * outputs. SaveProtocol first writes each file to a flushed temporary in the target directory. It
 * then hard-links the whole set under the first base name free for every extension. TakeNumber
 * hands out running numbers from a counter file guarded by an flock'd lock file. History reads
 * back every JSON file there through ReadProtocol and filters by serial.
 */
#include "verify/protocol.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "device/latin_name.h"
#include "json/json.h"
#include "verify/references.h"

namespace verify {
namespace {

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Quotes a CSV field only when it holds a comma, quote, CR or LF, doubling inner quotes: a"b
// becomes "a""b".
std::string Cell(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Why a file could not be made, in words.
std::string Reason(int error) {
  // Maps the errno of a failed file operation to words; any other code is reported by number.
  switch (error) {
    case EACCES:
    case EPERM:
      return "нет прав на запись";
    case EROFS:
      return "диск только для чтения";
    case ENOSPC:
    case EDQUOT:
      return "нет места на диске";
    case ENOENT:
      return "нет такого каталога";
    case ENOTDIR:
      return "на пути к каталогу есть файл";
    default:
      return "ошибка записи " + std::to_string(error);
  }
}

// A reading that is no number (a float register holding NaN) is null in JSON, empty in CSV.
std::string Num(double v) { return std::isfinite(v) ? Number(v, 6) : "null"; }
std::string CsvNum(double v) { return std::isfinite(v) ? Number(v, 6) : ""; }

// Ends with a comma after the calibration object, so more members must follow. The keys must match
// those ReadProtocol reads back.
void SetupJson(std::ostream& o, const Setup& s) {
  o << "  \"configuration\": {\n"
    << "    \"input_kind\": " << s.inputKind << ",\n"
    << "    \"input_range\": " << s.inputRange << ",\n"
    << "    \"input_range_text\": " << Quote(s.input.text) << ",\n"
    << "    \"output1_kind\": " << s.outputKind[0] << ",\n"
    << "    \"output1_text\": " << Quote(s.output[0].text) << ",\n"
    << "    \"output2_kind\": " << s.outputKind[1] << ",\n"
    << "    \"output2_text\": " << Quote(s.output[1].text) << ",\n"
    << "    \"nominal_current\": " << s.nominalCurrent << ",\n"
    << "    \"scale_min\": " << Num(s.minScale) << ",\n"
    << "    \"scale_max\": " << Num(s.maxScale) << "\n  },\n"
    << "  \"calibration\": {\n"
    << "    \"freq_0\": " << s.minFreq << ",\n"
    << "    \"freq_100\": " << s.maxFreq << ",\n"
    << "    \"pwm1_low\": " << s.dutyLow[0] << ",\n"
    << "    \"pwm1_high\": " << s.dutyHigh[0] << ",\n"
    << "    \"pwm2_low\": " << s.dutyLow[1] << ",\n"
    << "    \"pwm2_high\": " << s.dutyHigh[1] << "\n  },\n";
}

}  // namespace

const char* ChannelName(int channel) {
  // kInput names the input, 1 names the first output, and any other index names the second.
  return channel == kInput ? "input" : channel == 1 ? "output1" : "output2";
}

const char* StageName(Stage s) { return s == Stage::AsFound ? "as_found" : "as_left"; }
const char* StageWords(Stage s) { return s == Stage::AsFound ? "до настройки" : "после настройки"; }
// Only the two exact names are accepted; on failure s is left untouched.
bool StageFromName(const std::string& name, Stage* s) {
  if (name != "as_found" && name != "as_left") return false;
  *s = name == "as_found" ? Stage::AsFound : Stage::AsLeft;
  return true;
}

const char* DocumentName(Document d) {
  return d == Document::Calibration ? "calibration" : "self_check";
}

bool Run::anyMeasured() const {
  for (const Point& p : points) {
    if (p.measured) return true;
  }
  return false;
}

std::vector<double> Run::missing() const {
  std::vector<double> percents;
  for (const Point& p : points) {
    if (!p.measured) percents.push_back(p.percent);
  }
  return percents;
}

bool Protocol::anyMeasured() const {
  for (const Run& r : runs) {
    if (r.anyMeasured()) return true;
  }
  return false;
}

// Any missing condition falls to SelfCheck: a source role, a meter role, at least one measured
// point, and, in each measured point, reference readings for both outputs with no NoReference
// verdict on any of the three channels.
Document Protocol::document() const {
  // Every measured point needs the source's level and the meter's readings of both outputs.
  bool source = false, meter = false;
  for (const ReferenceUse& r : references) {
    source = source || r.role == "source";
    meter = meter || r.role == "meter";
  }
  if (!source || !meter || !anyMeasured()) return Document::SelfCheck;
  for (const Run& r : runs) {
    for (const Point& p : r.points) {
      if (!p.measured) continue;
      for (int c = 1; c <= 2; ++c) {
        if (!p.channel[c].hasReference || p.channel[c].verdict == Verdict::NoReference) {
          return Document::SelfCheck;
        }
      }
      if (p.channel[kInput].verdict == Verdict::NoReference) return Document::SelfCheck;
    }
  }
  return Document::Calibration;
}

// A self-check never yields pass or fail; otherwise the protocol takes the verdict of the last run
// in the list.
Verdict Protocol::verdict() const {
  if (runs.empty()) return Verdict::Missing;
  if (document() == Document::SelfCheck) return Verdict::SelfCheck;
  return runs.back().verdict();
}

// Reference figures are matched by role and unit. A later reference with the same role and unit
// replaces an earlier one, and both outputs take the same meter entry when their units match.
Judging Protocol::judging() const {
  Judging j;
  j.limit = limit;
  j.levelTolerance = levelTolerance;
  j.rule = rule;
  for (const ReferenceUse& r : references) {
    const RangeSpec figures{true, r.uncertainty, r.resolution};
    if (r.role == "source" && r.unit == setup.input.unit) j.source = figures;
    for (int k = 0; k < 2; ++k) {
      if (r.role == "meter" && r.unit == setup.output[k].unit) j.meter[k] = figures;
    }
  }
  return j;
}

const char* ToolVersion() { return R740_TOOL_VERSION; }

// The point count comes from the last run. settleMs is shown in seconds to one decimal (3000 ms
// gives 3.0), and the rule text follows p.rule. JsonText and CsvText use this text only when the
// protocol has no method of its own.
std::string MethodText(const Protocol& p) {
  const size_t points = p.runs.empty() ? 0 : p.runs.back().points.size();
  std::string text =
      "Прямые измерения. На вход прибора от эталонного источника подаётся сигнал в " +
      std::to_string(points) + " точках диапазона входа; в каждой точке за выдержку " +
      Number(p.settleMs / 1000.0, 1) +
      " с снимается отсчётов входного сигнала и выходных токов: " + std::to_string(p.reads) +
      ", выходные токи измеряются эталонным измерителем. Приведённая погрешность — отклонение "
      "от ожидаемого значения в % от диапазона канала; СКО — среднее квадратическое отклонение "
      "отсчётов прибора; расширенная неопределённость U (k = 2) складывается из неопределённости "
      "эталонов, дискретности отсчёта и повторяемости. Точка, в которой входной сигнал прибора "
      "отличается от заданного более чем на " +
      Number(p.levelTolerance, 3) + " % диапазона, не оценивается. Правило решения: ";
  text += p.rule == Rule::GuardBand
              ? "с защитной полосой: годен, если |погрешность| ≤ предел − U; не годен, если "
                "|погрешность| > предел + U; иначе не определено."
              : "простая приёмка: годен, если |погрешность| ≤ предел.";
  return text;
}

// Adds months to a text beginning YYYY-MM-DD and clamps the day to the length of the resulting
// month. January 31 plus one month gives February 28, or 29 in a leap year. Text after the date is
// ignored, and an unreadable date or month outside 1..12 gives an empty result.
std::string NextDue(const std::string& time, int months) {
  int y = 0, m = 0, d = 0;
  if (std::sscanf(time.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 || m < 1 || m > 12) return "";
  // Counting months from year zero makes the carry plain: month 11 plus 3 gives (m - 1) + 3 = 13,
  // so the year rises by one and m = 13 % 12 + 1 = 2.
  const int total = y * 12 + (m - 1) + months;
  y = total / 12;
  m = total % 12 + 1;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int last = m == 2 && leap ? 29 : kDays[m - 1];
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d > last ? last : d);
  return text;
}

namespace {

// Keys match ChannelFromJson. reference is null without a reference reading, which is how reading
// back restores hasReference.
void ChannelJson(std::ostream& o, const Setup& s, int c, const Channel& ch) {
  o << "{\"unit\": " << Quote(ChannelUnit(s, c)) << ", \"span\": " << Num(ChannelSpan(s, c))
    << ", \"expected\": " << Num(ch.expected) << ", \"device_mean\": " << Num(ch.device.mean)
    << ", \"device_sd\": " << Num(ch.device.sd) << ", \"device_spread\": " << Num(ch.device.spread)
    << ", \"reads\": " << ch.device.count
    << ", \"reference\": " << (ch.hasReference ? Num(ch.reference) : "null")
    << ", \"source\": " << Quote(ch.hasReference ? "reference" : "device")
    << ", \"error_percent\": " << Num(ch.error) << ", \"spread_percent\": " << Num(ch.spreadError)
    << ", \"uncertainty_percent\": " << Num(ch.uncertainty)
    << ", \"verdict\": " << Quote(VerdictName(ch.verdict)) << "}";
}

// With selfCheck set, the run verdict is written as SelfCheck. Channels are written only for
// measured points, and missing_points lists the percents of the unmeasured ones.
void RunJson(std::ostream& o, const Protocol& p, const Run& run, bool selfCheck) {
  o << "    {\"stage\": " << Quote(StageName(run.stage)) << ",\n     \"time\": " << Quote(run.time)
    << ",\n     \"points\": [";
  for (size_t i = 0; i < run.points.size(); ++i) {
    const Point& pt = run.points[i];
    o << (i ? ",\n" : "\n") << "       {\"percent\": " << Num(pt.percent)
      << ", \"level\": " << Num(pt.level) << ", \"unit\": " << Quote(p.setup.input.unit)
      << ", \"measured\": " << (pt.measured ? "true" : "false")
      << ", \"level_applied\": " << (pt.levelApplied ? "true" : "false")
      << ", \"verdict\": " << Quote(VerdictName(pt.verdict));
    if (pt.measured) {
      o << ",\n        \"channels\": {";
      for (int c = 0; c < 3; ++c) {
        o << (c ? ",\n          " : "\n          ") << Quote(ChannelName(c)) << ": ";
        ChannelJson(o, p.setup, c, pt.channel[c]);
      }
      o << "}";
    }
    o << "}";
  }
  std::string missing;
  for (double percent : run.missing()) missing += (missing.empty() ? "" : ", ") + Num(percent);
  o << "\n     ],\n     \"missing_points\": [" << missing << "],\n"
    << "     \"stopped\": " << Quote(run.stopped) << ",\n"
    << "     \"verdict\": " << Quote(VerdictName(selfCheck ? Verdict::SelfCheck : run.verdict()))
    << "}";
}

}  // namespace

// The document kind is computed once and used for both next_due and the run verdicts, so the
// header and the runs agree.
std::string JsonText(const Protocol& p) {
  const Document document = p.document();
  std::ostringstream o;
  o << "{\n  \"kind\": \"r740tm-accuracy-protocol\",\n  \"format\": 2,\n"
    << "  \"number\": " << Quote(p.number) << ",\n"
    << "  \"document\": " << Quote(DocumentName(document)) << ",\n"
    << "  \"tool_version\": " << Quote(p.toolVersion) << ",\n"
    << "  \"time\": " << Quote(p.time) << ",\n"
    << "  \"next_due\": " << Quote(document == Document::SelfCheck ? "" : p.nextDue) << ",\n"
    << "  \"interval_months\": " << p.intervalMonths << ",\n"
    << "  \"unit\": {\"serial\": " << Quote(p.serial) << ", \"tag\": " << Quote(p.tag) << "},\n"
    << "  \"device\": {\"name\": " << Quote(p.deviceName)
    << ", \"version\": " << Quote(p.deviceVersion) << ", \"address\": " << p.address
    << ", \"port\": " << Quote(p.port) << "},\n"
    << "  \"engineer\": " << Quote(p.engineer) << ",\n"
    << "  \"approver\": " << Quote(p.approver) << ",\n"
    << "  \"ambient\": " << Quote(p.ambient) << ",\n"
    << "  \"method\": " << Quote(p.method.empty() ? MethodText(p) : p.method) << ",\n"
    << "  \"limit_percent\": " << Num(p.limit) << ",\n"
    << "  \"level_tolerance_percent\": " << Num(p.levelTolerance) << ",\n"
    << "  \"decision_rule\": " << Quote(RuleName(p.rule)) << ",\n"
    << "  \"coverage_factor\": " << Num(kCoverage) << ",\n"
    << "  \"settle_ms\": " << p.settleMs << ",\n"
    << "  \"reads\": " << p.reads << ",\n"
    << "  \"references\": [";
  for (size_t i = 0; i < p.references.size(); ++i) {
    const ReferenceUse& r = p.references[i];
    o << (i ? ",\n" : "\n") << "    {\"role\": " << Quote(r.role) << ", \"type\": " << Quote(r.type)
      << ", \"serial\": " << Quote(r.serial) << ", \"certificate\": " << Quote(r.certificate)
      << ", \"valid_until\": " << Quote(r.validUntil) << ", \"unit\": " << Quote(r.unit)
      << ", \"uncertainty\": " << Num(r.uncertainty) << ", \"resolution\": " << Num(r.resolution)
      << "}";
  }
  // An empty list closes on the same line, so it is written as [].
  o << (p.references.empty() ? "],\n" : "\n  ],\n");
  SetupJson(o, p.setup);
  o << "  \"runs\": [";
  for (size_t i = 0; i < p.runs.size(); ++i) {
    o << (i ? ",\n" : "\n");
    RunJson(o, p, p.runs[i], document == Document::SelfCheck);
  }
  o << (p.runs.empty() ? "],\n" : "\n  ],\n");
  o << "  \"verdict\": " << Quote(VerdictName(p.verdict())) << "\n}\n";
  return o.str();
}

// Writes two tables. The first is a field,value block with references numbered from 1 and keys
// prefixed by stage. The second has one row per channel, so three rows per point, under a fixed
// 18-column header.
std::string CsvText(const Protocol& p) {
  std::ostringstream o;
  const Setup& s = p.setup;
  const Document document = p.document();
  std::vector<std::pair<std::string, std::string>> head = {
      {"number", p.number},
      {"document", DocumentName(document)},
      {"tool_version", p.toolVersion},
      {"serial", p.serial},
      {"tag", p.tag},
      {"device", p.deviceName},
      {"version", p.deviceVersion},
      {"address", std::to_string(p.address)},
      {"port", p.port},
      {"time", p.time},
      {"next_due", document == Document::SelfCheck ? "" : p.nextDue},
      {"interval_months", std::to_string(p.intervalMonths)},
      {"engineer", p.engineer},
      {"approver", p.approver},
      {"ambient", p.ambient},
      {"method", p.method.empty() ? MethodText(p) : p.method},
      {"limit_percent", CsvNum(p.limit)},
      {"level_tolerance_percent", CsvNum(p.levelTolerance)},
      {"decision_rule", RuleName(p.rule)},
      {"coverage_factor", CsvNum(kCoverage)},
      {"settle_ms", std::to_string(p.settleMs)},
      {"reads", std::to_string(p.reads)},
  };
  for (size_t i = 0; i < p.references.size(); ++i) {
    const ReferenceUse& r = p.references[i];
    const std::string k = "reference" + std::to_string(i + 1) + "_";
    head.insert(head.end(), {{k + "role", r.role},
                             {k + "type", r.type},
                             {k + "serial", r.serial},
                             {k + "certificate", r.certificate},
                             {k + "valid_until", r.validUntil},
                             {k + "unit", r.unit},
                             {k + "uncertainty", CsvNum(r.uncertainty)},
                             {k + "resolution", CsvNum(r.resolution)}});
  }
  head.insert(head.end(), {
                              {"input_range", s.input.text},
                              {"output1", s.output[0].text},
                              {"output2", s.output[1].text},
                              {"nominal_current", std::to_string(s.nominalCurrent)},
                              {"scale_min", CsvNum(s.minScale)},
                              {"scale_max", CsvNum(s.maxScale)},
                              {"freq_0", std::to_string(s.minFreq)},
                              {"freq_100", std::to_string(s.maxFreq)},
                              {"pwm1_low", std::to_string(s.dutyLow[0])},
                              {"pwm1_high", std::to_string(s.dutyHigh[0])},
                              {"pwm2_low", std::to_string(s.dutyLow[1])},
                              {"pwm2_high", std::to_string(s.dutyHigh[1])},
                          });
  for (const Run& run : p.runs) {
    const std::string k = std::string(StageName(run.stage)) + "_";
    head.push_back({k + "time", run.time});
    head.push_back({k + "stopped", run.stopped});
    head.push_back({k + "verdict", VerdictName(document == Document::SelfCheck ? Verdict::SelfCheck
                                                                               : run.verdict())});
  }
  head.push_back({"verdict", VerdictName(p.verdict())});
  o << "field,value\n";
  for (const auto& [k, v] : head) o << k << "," << Cell(v) << "\n";
  o << "\nstage,percent,level,unit,level_applied,channel,channel_unit,expected,device_mean,"
       "device_sd,device_spread,reads,reference,source,error_percent,spread_percent,"
       "uncertainty_percent,verdict\n";
  for (const Run& run : p.runs) {
    for (const Point& pt : run.points) {
      for (int c = 0; c < 3; ++c) {
        const Channel& ch = pt.channel[c];
        o << StageName(run.stage) << "," << CsvNum(pt.percent) << "," << CsvNum(pt.level) << ","
          << Cell(s.input.unit) << "," << (pt.levelApplied ? "yes" : "no") << "," << ChannelName(c)
          << "," << Cell(ChannelUnit(s, c)) << ",";
        if (pt.measured) {
          o << CsvNum(ch.expected) << "," << CsvNum(ch.device.mean) << "," << CsvNum(ch.device.sd)
            << "," << CsvNum(ch.device.spread) << "," << ch.device.count << ","
            << (ch.hasReference ? CsvNum(ch.reference) : "") << ","
            << (ch.hasReference ? "reference" : "device") << "," << CsvNum(ch.error) << ","
            << CsvNum(ch.spreadError) << "," << CsvNum(ch.uncertainty) << ",";
        } else {
          // For an unmeasured point, ten empty cells keep the 18 columns aligned, with 0 in the
          // reads column.
          o << ",,,,0,,,,,,";
        }
        o << VerdictName(ch.verdict) << "\n";
      }
    }
  }
  return o.str();
}

namespace {

// Absent numbers read as 0, except device_mean and error_percent, which read as NaN so that
// History skips them. The result depends only on whether the verdict name is known.
bool ChannelFromJson(const jsontext::Value& j, Channel* ch) {
  if (j.type != jsontext::Value::Object) return false;
  ch->expected = j["expected"].num();
  ch->device.mean = j["device_mean"].num(NAN);
  ch->device.sd = j["device_sd"].num();
  ch->device.spread = j["device_spread"].num();
  ch->device.count = static_cast<int>(j["reads"].num());
  ch->hasReference = j["reference"].type == jsontext::Value::Number;
  ch->reference = j["reference"].num();
  ch->error = j["error_percent"].num(NAN);
  ch->spreadError = j["spread_percent"].num();
  ch->uncertainty = j["uncertainty_percent"].num();
  return VerdictFromName(j["verdict"].str(), &ch->verdict);
}

}  // namespace

// out is written only on full success: a known kind, format 2, parseable ranges, known stages,
// sound points and a serial. Absent fields take defaults, such as a 12-month interval, a 0.5 %
// limit and a 2 % level tolerance.
bool ReadProtocol(const std::string& json, Protocol* out, std::string* error) {
  jsontext::Value j;
  if (!jsontext::Parse(json, &j, error)) return false;
  if (j["kind"].str() != "r740tm-accuracy-protocol") {
    *error = "это не протокол проверки";
    return false;
  }
  // num() gives 0 when format is absent, so such a document is rejected here too.
  if (j["format"].num() != 2) {
    *error = "протокол прежнего вида: в нём нет заводского номера";
    return false;
  }
  Protocol p;
  p.number = j["number"].str();
  p.toolVersion = j["tool_version"].str();
  p.time = j["time"].str();
  p.nextDue = j["next_due"].str();
  p.intervalMonths = static_cast<int>(j["interval_months"].num(12));
  p.serial = j["unit"]["serial"].str();
  p.tag = j["unit"]["tag"].str();
  p.deviceName = j["device"]["name"].str();
  p.deviceVersion = j["device"]["version"].str();
  p.address = static_cast<int>(j["device"]["address"].num());
  p.port = j["device"]["port"].str();
  p.engineer = j["engineer"].str();
  p.approver = j["approver"].str();
  p.ambient = j["ambient"].str();
  p.method = j["method"].str();
  p.limit = j["limit_percent"].num(0.5);
  p.levelTolerance = j["level_tolerance_percent"].num(2.0);
  RuleFromName(j["decision_rule"].str(), &p.rule);
  p.settleMs = static_cast<int>(j["settle_ms"].num());
  p.reads = static_cast<int>(j["reads"].num());
  for (const jsontext::Value& r : j["references"].items) {
    ReferenceUse use;
    use.role = r["role"].str();
    use.type = r["type"].str();
    use.serial = r["serial"].str();
    use.certificate = r["certificate"].str();
    use.validUntil = r["valid_until"].str();
    use.unit = r["unit"].str();
    use.uncertainty = r["uncertainty"].num();
    use.resolution = r["resolution"].num();
    p.references.push_back(use);
  }
  const jsontext::Value& conf = j["configuration"];
  const jsontext::Value& cal = j["calibration"];
  Setup& s = p.setup;
  s.inputKind = static_cast<uint16_t>(conf["input_kind"].num());
  s.inputRange = static_cast<uint16_t>(conf["input_range"].num());
  s.outputKind[0] = static_cast<uint16_t>(conf["output1_kind"].num());
  s.outputKind[1] = static_cast<uint16_t>(conf["output2_kind"].num());
  s.nominalCurrent = static_cast<uint16_t>(conf["nominal_current"].num());
  s.minScale = static_cast<float>(conf["scale_min"].num(NAN));
  s.maxScale = static_cast<float>(conf["scale_max"].num(NAN));
  s.minFreq = static_cast<uint32_t>(cal["freq_0"].num());
  s.maxFreq = static_cast<uint32_t>(cal["freq_100"].num());
  s.dutyLow[0] = static_cast<uint16_t>(cal["pwm1_low"].num());
  s.dutyHigh[0] = static_cast<uint16_t>(cal["pwm1_high"].num());
  s.dutyLow[1] = static_cast<uint16_t>(cal["pwm2_low"].num());
  s.dutyHigh[1] = static_cast<uint16_t>(cal["pwm2_high"].num());
  if (!ParseSpan(conf["input_range_text"].str(), &s.input) ||
      !ParseSpan(conf["output1_text"].str(), &s.output[0]) ||
      !ParseSpan(conf["output2_text"].str(), &s.output[1])) {
    *error = "в протоколе нет диапазонов";
    return false;
  }
  for (const jsontext::Value& r : j["runs"].items) {
    Run run;
    if (!StageFromName(r["stage"].str(), &run.stage)) {
      *error = "в протоколе неизвестный этап проверки";
      return false;
    }
    run.time = r["time"].str();
    run.stopped = r["stopped"].str();
    for (const jsontext::Value& pt : r["points"].items) {
      Point point;
      point.percent = pt["percent"].num();
      point.level = pt["level"].num();
      point.measured = pt["measured"].boolean;
      // A point without level_applied counts as applied.
      point.levelApplied =
          pt["level_applied"].type != jsontext::Value::Bool || pt["level_applied"].boolean;
      bool ok = VerdictFromName(pt["verdict"].str(), &point.verdict);
      for (int c = 0; c < 3 && ok && point.measured; ++c) {
        ok = ChannelFromJson(pt["channels"][ChannelName(c)], &point.channel[c]);
      }
      // For an unmeasured point, every channel verdict is set to Missing, whatever the file held.
      if (!point.measured) {
        for (Channel& ch : point.channel) ch.verdict = Verdict::Missing;
      }
      if (!ok) {
        *error = "в протоколе испорчена точка " + Number(point.percent) + " %";
        return false;
      }
      run.points.push_back(point);
    }
    p.runs.push_back(run);
  }
  // The serial is checked last, after the whole tree has been read.
  if (p.serial.empty()) {
    *error = "в протоколе нет заводского номера";
    return false;
  }
  *out = p;
  return true;
}

// XDG_DATA_HOME is used only as an absolute path; otherwise HOME/.local/share is used, or
// ./.local/share when HOME is unset or empty.
std::string ProtocolDirectory() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && *data == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/share";
  }
  return base + "/r740tm/protocols";
}

// Any character of the transliterated serial other than a digit, Latin letter or '-' becomes '_',
// and an empty result takes a fixed name. Without a number, the digits of time are used, with one
// '-' added at the first space after eight digits, so a date-and-time text gives the date digits,
// a dash and the time digits.
std::string ProtocolStem(const Protocol& p) {
  // Latin letters only: a Cyrillic serial number cannot be typed in a Latin shell.
  std::string name;
  for (unsigned char c : LatinName(p.serial)) {
    const bool keep =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    name += keep ? static_cast<char>(c) : '_';
  }
  if (name.empty()) name = "r740tm";
  std::string number = p.number;
  if (number.empty()) {
    for (char c : p.time) {
      if (c >= '0' && c <= '9') number += c;
      if (number.size() == 8 && c == ' ') number += '-';
    }
  }
  return name + "_" + number;
}

namespace {

// The installation's protocol counter, beside the protocols.
constexpr const char* kCounterName = ".number";
// A protocol of 11 points and two runs is some tens of kilobytes.
constexpr long kMaxProtocolSize = 4L << 20;

// Creates each prefix of dir in turn and accepts existing ones: "/a/b" tries "" (skipped), then
// "/a", then "/a/b".
bool MakeDirectories(const std::string& dir, std::string* error) {
  std::string path;
  size_t i = 0;
  while (i <= dir.size()) {
    const size_t slash = dir.find('/', i);
    path = dir.substr(0, slash == std::string::npos ? dir.size() : slash);
    if (!path.empty() && mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = path + ": " + Reason(errno);
      return false;
    }
    if (slash == std::string::npos) break;
    i = slash + 1;
  }
  return true;
}

// A temporary file in dir with the content, flushed to disk; empty on failure.
std::string WriteTemporary(const std::string& dir, const std::string& content, std::string* error) {
  std::string path = dir + "/.protocol-XXXXXX";
  // mkstemp fills in the XXXXXX in place, hence the writable &path[0]; the file is created private
  // and widened to 0644 below.
  const int fd = mkstemp(&path[0]);
  if (fd < 0) {
    *error = dir + ": " + Reason(errno);
    return "";
  }
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    // An interrupted write is retried. A result of zero is treated as a failure so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = path + ": " + Reason(errno);
      close(fd);
      unlink(path.c_str());
      return "";
    }
    done += static_cast<size_t>(n);
  }
  fchmod(fd, 0644);
  // fsync runs before the caller links or renames the file, so the content reaches the disk before
  // the final name appears.
  if (fsync(fd) != 0 || close(fd) != 0) {
    *error = path + ": " + Reason(errno);
    unlink(path.c_str());
    return "";
  }
  return path;
}

}  // namespace

// Creates the directory if needed, then requires both write and search permission on it.
bool DirectoryWritable(const std::string& dir, std::string* error) {
  if (!MakeDirectories(dir, error)) return false;
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    *error = dir + ": " + Reason(errno);
    return false;
  }
  return true;
}

// Temporaries go into dir itself because hard links cannot cross file systems. The result lists
// the written paths in the order of files and is empty on any failure.
std::vector<std::string> SaveProtocol(const std::string& dir, const Protocol& p,
                                      const std::vector<SavedFile>& files, std::string* error) {
  if (p.serial.empty()) {
    *error = "не указан заводской номер прибора";
    return {};
  }
  if (!p.anyMeasured()) {
    *error = "не измерена ни одна точка: сохранять нечего";
    return {};
  }
  if (!MakeDirectories(dir, error)) return {};
  std::vector<std::string> temps;
  for (const SavedFile& f : files) {
    // If one temporary fails, all those already made are removed.
    temps.push_back(WriteTemporary(dir, f.content, error));
    if (temps.back().empty()) {
      for (const std::string& t : temps) unlink(t.c_str());
      return {};
    }
  }
  const std::string stem = dir + "/" + ProtocolStem(p);
  std::vector<std::string> written;
  // Tries stem, stem-2 and so on up to stem-999. A clash on any extension undoes the set at that
  // base, and any other link error ends the search by setting n to 1000.
  for (int n = 1; n < 1000 && written.empty(); ++n) {
    const std::string base = n == 1 ? stem : stem + "-" + std::to_string(n);
    // link() never replaces a file: the name is taken only when it was free.
    bool clash = false;
    for (size_t i = 0; i < files.size() && !clash; ++i) {
      const std::string path = base + "." + files[i].extension;
      if (link(temps[i].c_str(), path.c_str()) == 0) {
        written.push_back(path);
      } else if (errno == EEXIST) {
        clash = true;
      } else {
        *error = path + ": " + Reason(errno);
        clash = true;
        n = 1000;
      }
    }
    if (clash) {
      for (const std::string& w : written) unlink(w.c_str());
      written.clear();
    }
  }
  // The temporaries are removed whether or not linking succeeded; a written file keeps its content
  // through its own link.
  for (const std::string& t : temps) unlink(t.c_str());
  // The error may already hold a link failure; otherwise no base up to 999 was free for every
  // extension.
  if (written.empty() && error->empty()) *error = stem + ": нет свободного имени";
  return written;
}

namespace {

// The counter holds the last number given; it is replaced whole, never written in place.
bool WriteCounter(const std::string& dir, long value, std::string* error) {
  const std::string temp = WriteTemporary(dir, std::to_string(value) + "\n", error);
  if (temp.empty()) return false;
  const std::string path = dir + "/" + kCounterName;
  if (rename(temp.c_str(), path.c_str()) != 0) {
    *error = path + ": " + Reason(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

// The exclusive lock spans both reading and writing the counter, so concurrent callers get
// different numbers. A missing counter counts as 0, so the first number is 1, printed as the year,
// a dash and six digits (000001). An empty result means failure.
std::string TakeNumber(const std::string& dir, int year, std::string* error) {
  if (!MakeDirectories(dir, error)) return "";
  const std::string lockPath = dir + "/" + kCounterName + ".lock";
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) {
    *error = lockPath + ": " + Reason(errno);
    return "";
  }
  while (flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      *error = lockPath + ": " + Reason(errno);
      close(lock);
      return "";
    }
  }
  long last = 0;
  std::string number;
  {
    std::ifstream in(dir + "/" + kCounterName);
    std::string text;
    // An empty or unreadable counter leaves last at 0.
    if (in && !(in >> text).fail()) {
      char* end = nullptr;
      last = std::strtol(text.c_str(), &end, 10);
      // Trailing characters or a negative value mark the counter as spoiled. last = -1 then skips
      // the write and the function returns empty.
      if (*end != '\0' || last < 0) {
        *error = dir + "/" + kCounterName + ": счётчик номеров испорчен";
        last = -1;
      }
    }
  }
  if (last >= 0 && WriteCounter(dir, last + 1, error)) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%06ld", year, last + 1);
    number = text;
  }
  // The lock file stays in place; only the lock is released.
  flock(lock, LOCK_UN);
  close(lock);
  return number;
}

// Reads only regular *.json files that are not hidden and are no larger than kMaxProtocolSize.
// Files that fail ReadProtocol or carry another serial are skipped.
std::vector<HistoryEntry> History(const std::string& dir, const std::string& serial) {
  std::vector<HistoryEntry> entries;
  DIR* d = opendir(dir.c_str());
  if (!d) return entries;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > 5 && name[0] != '.' && name.compare(name.size() - 5, 5, ".json") == 0) {
      names.push_back(name);
    }
  }
  closedir(d);
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxProtocolSize) {
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    Protocol p;
    std::string error;
    if (!ReadProtocol(bytes.str(), &p, &error) || p.serial != serial) continue;
    HistoryEntry h;
    h.path = path;
    h.number = p.number;
    h.time = p.time;
    h.document = p.document();
    h.verdict = p.verdict();
    h.anyMeasured = p.anyMeasured();
    if (!p.runs.empty()) {
      // A point whose level was not applied says nothing of the unit's error.
      for (const Point& pt : p.runs.back().points) {
        if (!pt.measured || !pt.levelApplied) continue;
        for (const Channel& ch : pt.channel) {
          // largestError is the largest absolute error over all three channels of the last run,
          // counting only measured points with the level applied; NaN errors are skipped.
          if (std::isfinite(ch.error))
            h.largestError = std::max(h.largestError, std::fabs(ch.error));
        }
      }
    }
    entries.push_back(h);
  }
  // Newest first, comparing time as text and breaking ties by number as text; this orders
  // correctly only while all times share one format.
  std::sort(entries.begin(), entries.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
    return a.time != b.time ? a.time > b.time : a.number > b.number;
  });
  return entries;
}

// The reference must be valid at the protocol's time. Each unit needs its own figures, and an
// entry with the same role, serial and unit is added only once, so repeated calls do not duplicate
// it. A unit without figures stops the loop, and entries for earlier units stay added.
bool UseReference(const Reference& ref, const std::string& role,
                  const std::vector<std::string>& units, Protocol* p, std::string* reason) {
  if (!ReferenceValid(ref, p->time, reason)) return false;
  for (const std::string& unit : units) {
    const RangeSpec* range = ref.rangeOf(unit);
    if (!range) {
      *reason =
          "у эталона " + ref.type + " № " + ref.serial + " не указана неопределённость для " + unit;
      return false;
    }
    bool listed = false;
    for (const ReferenceUse& u : p->references) {
      listed = listed || (u.role == role && u.serial == ref.serial && u.unit == unit);
    }
    if (!listed) {
      p->references.push_back({role, ref.type, ref.serial, ref.certificate, ref.validUntil, unit,
                               range->uncertainty, range->resolution});
    }
  }
  return true;
}

}  // namespace verify
