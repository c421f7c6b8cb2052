// The accuracy check's figures, verdicts and protocol files, without a device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "device/device_image.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "settings/ini_text.h"
#include "settings/settings_schema.h"
#include "verify/accuracy.h"
#include "verify/protocol.h"
#include "verify/references.h"

namespace {

using verify::Verdict;

// ParseSpan reads a range text of the register table into its low end, high end and unit.
TEST(VerifySpan, EveryRangeOfTheRegisterTableHasEndsAndUnit) {
  struct Case {
    uint16_t reg, value;
    double low, high;
    const char* unit;
  };
  const Case cases[] = {
      {reg::HR_inp_range, 0, -75, 75, "мВ"}, {reg::HR_inp_range, 1, 0, 75, "мВ"},
      {reg::HR_inp_range, 7, 0, 1000, "В"},  {reg::HR_inp_range, 10, 4, 20, "мА"},
      {reg::HR_inp_range, 11, -5, 5, "мА"},  {reg::HR_typ_output1, 2, 4, 20, "мА"},
      {reg::HR_typ_output2, 3, -5, 5, "мА"},
  };
  for (const Case& c : cases) {
    // FieldOf takes the register and FindItem the value; a value not in the table fails here.
    const regtable::Item* item = regtable::FindItem(regtable::FieldOf(c.reg), c.value);
    ASSERT_NE(item, nullptr);
    verify::Span span;
    ASSERT_TRUE(verify::ParseSpan(item->text, &span)) << item->text;
    EXPECT_EQ(span.low, c.low) << item->text;
    EXPECT_EQ(span.high, c.high) << item->text;
    EXPECT_EQ(span.unit, c.unit) << item->text;
  }
  // Every item of the input-range field, not just the sampled ones, must parse.
  for (const regtable::Item& item : regtable::FieldOf(reg::HR_inp_range).items) {
    verify::Span span;
    EXPECT_TRUE(verify::ParseSpan(item.text, &span)) << item.text;
  }
  verify::Span span;
  // Texts with three numbers, or with a low end above the high end, are refused.
  EXPECT_FALSE(verify::ParseSpan("250-500-750", &span));
  EXPECT_FALSE(verify::ParseSpan("5...0мА", &span));
}

TEST(VerifySetup, ProposesPointsAndLevelsInTheInputUnit) {
  // The points are spread evenly from 0 to 100: 5 gives steps of 25, and 1 still gives both ends.
  // Asking for 40 gives 11.
  EXPECT_EQ(verify::ProposedPoints(5), (std::vector<double>{0, 25, 50, 75, 100}));
  EXPECT_EQ(verify::ProposedPoints(1), (std::vector<double>{0, 100}));
  EXPECT_EQ(verify::ProposedPoints(40).size(), 11u);

  DeviceImage image = {};
  image.typ_transformer = 0;
  image.inp_range = 1;  // 0...75мВ
  image.typ_output1 = 2;
  image.typ_output2 = 3;
  verify::Setup setup;
  std::string reason;
  ASSERT_TRUE(verify::SetupFromImage(image, &setup, &reason)) << reason;
  // Half of 0...75 mV is 37.5, which LevelText prints with the unit.
  EXPECT_EQ(verify::LevelText(setup.input.at(50), setup.input.unit), "37.5 мВ");
  // Output 1, type 2, is 4...20 mA: at 25 %, 4 + 0.25 × 16 = 8. Output 2, type 3, is -5...5 mA: -5
  // + 0.25 × 10 = -2.5.
  EXPECT_EQ(setup.output[0].at(25), 8.0);
  EXPECT_EQ(setup.output[1].at(25), -2.5);
}

TEST(VerifySetup, AnUnknownRangeStopsWithTheReason) {
  struct Case {
    uint8_t kind, range, out1, out2;
  };
  // Each case has at least one value the table cannot place. Range 9 is refused under kind 0,
  // although FourToTwenty uses it under kind 1, so a range is valid only with its transformer
  // kind.
  const Case cases[] = {{0, 0xFF, 0, 0}, {1, 2, 0, 0}, {0, 9, 0, 0},
                        {0, 0, 0xFF, 0}, {0, 0, 0, 4}, {0xFF, 0xFF, 0xFF, 0xFF}};
  for (const Case& c : cases) {
    DeviceImage image = {};
    image.typ_transformer = c.kind;
    image.inp_range = c.range;
    image.typ_output1 = c.out1;
    image.typ_output2 = c.out2;
    verify::Setup setup;
    std::string reason;
    EXPECT_FALSE(verify::SetupFromImage(image, &setup, &reason)) << int(c.range);
    // A refusal must always come with a reason.
    EXPECT_FALSE(reason.empty());
  }
}

// The setup of the evaluation tests: a 0...20 mA input with outputs of 4...20 mA (span 16) and
// 0...5 mA (span 5).
verify::Setup FourToTwenty() {
  DeviceImage image = {};
  image.typ_transformer = 1;
  image.inp_range = 9;    // 0...20мА
  image.typ_output1 = 2;  // 4...20мА, span 16
  image.typ_output2 = 0;  // 0...5мА, span 5
  verify::Setup setup;
  std::string reason;
  EXPECT_TRUE(verify::SetupFromImage(image, &setup, &reason)) << reason;
  return setup;
}

// A source of 0.004 mA (k = 2) on the 20 mA input and a meter of 0.0096 mA with a 0.001 mA
// step on the outputs.
verify::Judging Judged(verify::Rule rule = verify::Rule::Simple) {
  // The limit of 0.5 % and the level tolerance of 2 % are reduced errors in percent of span. The
  // source and meter are each set as present, with an uncertainty and a resolution.
  verify::Judging j;
  j.limit = 0.5;
  j.levelTolerance = 2.0;
  j.rule = rule;
  j.source = {true, 0.004, 0.001};
  j.meter[0] = j.meter[1] = {true, 0.0096, 0.001};
  return j;
}

// A point measured at percent: the device's means (sd 0, no spread) and the meter's readings
// (NaN: none).
verify::Point Measured(double percent, double input, double out1, double out2, double ref1,
                       double ref2) {
  verify::Point p;
  p.percent = percent;
  p.measured = true;
  // Five reads at the given mean, with no spread and an sd of 0; the tests below overwrite single
  // fields where a case needs them.
  p.channel[0].device = {5, input, 0, 0};
  p.channel[1].device = {5, out1, 0, 0};
  p.channel[2].device = {5, out2, 0, 0};
  const double refs[2] = {ref1, ref2};
  // Channels 1 and 2 are the outputs. A NaN reading clears hasReference and leaves reference at 0.
  for (int c = 1; c <= 2; ++c) {
    p.channel[c].hasReference = !std::isnan(refs[c - 1]);
    p.channel[c].reference = p.channel[c].hasReference ? refs[c - 1] : 0;
  }
  return p;
}

// Reduced error is (reference − expected) / span × 100. At 50 %, 12.08 mA gives 0.08 / 16 × 100 =
// 0.5 %, exactly the limit, and passes; 12.1 mA gives 0.625 % and fails.
TEST(VerifyEvaluate, ReducedErrorAndVerdictPerChannel) {
  const verify::Setup setup = FourToTwenty();
  const double none = std::nan("");
  struct Case {
    double percent;
    double input, out1, out2;  // device means
    double spread1;            // spread of output 1
    double ref1;               // the meter's reading of output 1; NaN: none
    double err1;               // expected reduced error of output 1, %
    Verdict v1, point;
  };
  // At 50 %: output 1 should give 12 mA, output 2 2.5 mA (the meter reads it so).
  const Case cases[] = {
      {50, 50.0, 12.0, 2.5, 0, 12.0, 0.0, Verdict::Pass, Verdict::Pass},
      {50, 50.0, 12.0, 2.5, 0, 12.08, 0.5, Verdict::Pass, Verdict::Pass},
      {50, 50.0, 12.0, 2.5, 0, 12.1, 0.625, Verdict::Fail, Verdict::Fail},
      {50, 50.0, 12.0, 2.5, 0, 11.9, -0.625, Verdict::Fail, Verdict::Fail},
      {50, 50.0, 12.0, 2.5, 0.1, 12.0, 0.0, Verdict::Unstable, Verdict::Unstable},
      // The meter's figure counts, not the device's own.
      {50, 50.0, 13.0, 2.5, 0, 12.04, 0.25, Verdict::Pass, Verdict::Pass},
      // Without the meter's reading the device's own is shown and not judged.
      {50, 50.0, 12.1, 2.5, 0, none, 0.625, Verdict::NoReference, Verdict::NoReference},
      {0, 0.0, 4.0, 0.0, 0, 4.0, 0.0, Verdict::Pass, Verdict::Pass},
      // The input signal itself off by 0.6 % fails the point.
      {100, 100.6, 20.0, 5.0, 0, 20.0, 0.0, Verdict::Pass, Verdict::Fail},
  };
  for (const Case& c : cases) {
    verify::Point p =
        Measured(c.percent, c.input, c.out1, c.out2, c.ref1, setup.output[1].at(c.percent));
    // A spread of 0.1 mA, which is 0.625 % of 16, gives Unstable even with zero error.
    p.channel[1].device.spread = c.spread1;
    // Judged() without an argument uses the Simple rule.
    verify::Evaluate(setup, Judged(), &p);
    SCOPED_TRACE(testing::Message() << c.percent << " " << c.out1 << " ref " << c.ref1);
    // The level is the input's expected current: 50 % of 0...20 mA is 10 mA, which is percent / 5.
    EXPECT_DOUBLE_EQ(p.level, c.percent / 5.0);
    EXPECT_NEAR(p.channel[1].error, c.err1, 1e-9);
    EXPECT_EQ(p.channel[1].verdict, c.v1);
    EXPECT_EQ(p.verdict, c.point);
  }
}

// The expanded uncertainty and the verdict under each rule, against figures worked out by
// hand. Output 1 (4...20 mA, span 16 mA), 4 reads with sd 0.0128 mA: repeatability
// 0.0128 / 2 / 16 * 100 = 0.04 %; the meter: 0.0096 / 2 / 16 * 100 = 0.03 %, its step
// 0.001 / (2 * sqrt 3) / 16 * 100 = 0.0018042 %; the source: 0.004 / 2 / 20 * 100 = 0.01 %.
// U = 2 * sqrt(0.03^2 + 0.04^2 + 0.0018042^2 + 0.01^2) = 0.1020442 %: under the guard band
// pass up to 0.3979558 %, fail beyond 0.6020442 %. Without the meter the device's step is
// 0.0001 mA: U = 2 * sqrt(0.04^2 + 0.00018042^2 + 0.01^2) = 0.0824629 %. The input (span
// 100 %, step 0.01 %, sd 0): U = 2 * sqrt(0.01^2 + 0.0028868^2) = 0.0208167 %.
TEST(VerifyEvaluate, UncertaintyAndVerdictByTheRule) {
  const verify::Setup setup = FourToTwenty();
  const double none = std::nan("");
  using R = verify::Rule;
  struct Case {
    const char* what;
    R rule;
    double input;  // the device's input reading at 50 %
    double ref1;   // the meter's reading of output 1 (12 mA expected)
    double u1;     // hand-worked U of output 1, %
    Verdict v1, point;
  };
  // 12.072 mA is 0.45 %, between 0.398 and 0.602, so it is Undetermined under the guard band but
  // passes simple acceptance at 0.5 %. 11.912 mA is −0.55 %. An input of 47.5 is 2.5 % off the
  // level, beyond the 2 % tolerance, so the level was not applied. 51.9 is within tolerance, but
  // its 1.9 % input error fails the point.
  const Case cases[] = {
      {"a pass", R::GuardBand, 50, 12.04, 0.1020442, Verdict::Pass, Verdict::Pass},
      {"within U of the limit, below", R::GuardBand, 50, 12.072, 0.1020442, Verdict::Undetermined,
       Verdict::Undetermined},
      {"the same under simple acceptance", R::Simple, 50, 12.072, 0.1020442, Verdict::Pass,
       Verdict::Pass},
      {"within U of the limit, above", R::GuardBand, 50, 11.912, 0.1020442, Verdict::Undetermined,
       Verdict::Undetermined},
      {"the same under simple acceptance", R::Simple, 50, 11.912, 0.1020442, Verdict::Fail,
       Verdict::Fail},
      {"a fail", R::GuardBand, 50, 12.12, 0.1020442, Verdict::Fail, Verdict::Fail},
      {"no reference", R::GuardBand, 50, none, 0.0824629, Verdict::NoReference,
       Verdict::NoReference},
      {"the level not applied", R::GuardBand, 47.5, 12.04, 0.1020442, Verdict::NotApplied,
       Verdict::NotApplied},
      {"the level within its tolerance", R::GuardBand, 51.9, 12.04, 0.1020442, Verdict::Pass,
       Verdict::Fail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    verify::Point p = Measured(50, c.input, 12.0, 2.5, c.ref1, 2.5);
    // With sd 0 the input's U comes from the source and its step alone: 0.0208167 %.
    p.channel[0].device.sd = 0;
    // This replaces output 1's device figures with the hand-worked case: 4 reads, a spread of 0.03
    // mA and an sd of 0.0128 mA.
    p.channel[1].device = {4, 12.0, 0.03, 0.0128};
    verify::Evaluate(setup, Judged(c.rule), &p);
    EXPECT_NEAR(p.channel[1].uncertainty, c.u1, 1e-6);
    EXPECT_NEAR(p.channel[0].uncertainty, 0.0208167, 1e-6);
    EXPECT_EQ(p.channel[1].verdict, c.v1);
    EXPECT_EQ(p.verdict, c.point);
    // levelApplied is false exactly when the level was out of tolerance.
    EXPECT_EQ(p.levelApplied, c.v1 != Verdict::NotApplied);
  }
  // Without a source the input is not judged and the level adds nothing to the outputs.
  verify::Judging noSource = Judged();
  // Without a source the input gets NoReference, and the source's 0.01 % term drops out of the
  // output's U.
  noSource.source = {};
  verify::Point p = Measured(50, 50, 12.0, 2.5, 12.0, 2.5);
  p.channel[1].device = {4, 12.0, 0.03, 0.0128};
  verify::Evaluate(setup, noSource, &p);
  EXPECT_EQ(p.channel[0].verdict, Verdict::NoReference);
  EXPECT_NEAR(p.channel[1].uncertainty,
              2 * std::sqrt(0.03 * 0.03 + 0.04 * 0.04 + 0.0018042 * 0.0018042), 1e-6);
  // The pure pieces alone.
  EXPECT_EQ(verify::Decide(0.39, 0, 0.1, 0.5, R::GuardBand), Verdict::Pass);
  EXPECT_EQ(verify::Decide(0.61, 0, 0.1, 0.5, R::GuardBand), Verdict::Fail);
  EXPECT_EQ(verify::Decide(0.1, 0.6, 0.1, 0.5, R::Simple), Verdict::Unstable);
  // The sd is the sample one: the mean is 2.5, the squared deviations add to 5, and 5 / (4 − 1)
  // gives sqrt(5/3).
  EXPECT_NEAR(verify::Summarize({1, 2, 3, 4}).sd, std::sqrt(5.0 / 3.0), 1e-12);
}

// The precedence these cases show: Fail, or Unstable, beats everything; Undetermined beats Pass;
// NotApplied beats Missing; Missing beats Pass; and an empty list is Missing.
TEST(VerifyEvaluate, OverallVerdict) {
  auto point = [](Verdict v) {
    verify::Point p;
    p.verdict = v;
    return p;
  };
  using V = std::vector<verify::Point>;
  EXPECT_EQ(verify::Overall(V{point(Verdict::Pass), point(Verdict::Pass)}), Verdict::Pass);
  EXPECT_EQ(verify::Overall(V{point(Verdict::Pass), point(Verdict::Missing)}), Verdict::Missing);
  EXPECT_EQ(verify::Overall(V{point(Verdict::Unstable), point(Verdict::Missing)}), Verdict::Fail);
  EXPECT_EQ(verify::Overall(V{point(Verdict::Pass), point(Verdict::Fail)}), Verdict::Fail);
  EXPECT_EQ(verify::Overall(V{point(Verdict::Undetermined), point(Verdict::Pass)}),
            Verdict::Undetermined);
  EXPECT_EQ(verify::Overall(V{point(Verdict::NotApplied), point(Verdict::Missing)}),
            Verdict::NotApplied);
  EXPECT_EQ(verify::Overall(V{point(Verdict::Fail), point(Verdict::NotApplied)}), Verdict::Fail);
  EXPECT_EQ(verify::Overall(V{}), Verdict::Missing);
}

// A protocol of a unit checked with both references throughout.
verify::Protocol Calibrated(const std::string& serial, const std::string& time) {
  // The protocol number is the time's year followed by -000001. Both outputs' meter readings equal
  // their expected values at 0, 50 and 100 %.
  verify::Protocol p;
  p.serial = serial;
  p.deviceName = "R740ТМ";
  p.address = 5;
  p.time = time;
  p.number = time.substr(0, 4) + "-000001";
  p.setup = FourToTwenty();
  p.references = {{"source", "Калибратор", "S1", "С-1", "2027-06-30", "мА", 0.004, 0.001},
                  {"meter", "Вольтметр", "M1", "С-2", "2027-03-01", "мА", 0.0096, 0.001}};
  p.runs.push_back({});
  p.runs.back().time = time;
  for (double percent : {0.0, 50.0, 100.0}) {
    verify::Point point = Measured(percent, percent, 0, 0, p.setup.output[0].at(percent),
                                   p.setup.output[1].at(percent));
    // The judging comes from the protocol itself, so the references set here decide whether a
    // source and a meter are present.
    verify::Evaluate(p.setup, p.judging(), &point);
    p.runs.back().points.push_back(point);
  }
  return p;
}

TEST(VerifyProtocol, AReadingThatIsNoNumberStaysValidJson) {
  verify::Protocol p = Calibrated("А1", "2026-12-17 04:30:00");
  p.deviceName = "R740\"ТМ\"";
  verify::Point& point = p.runs.back().points[1];
  point.channel[1].hasReference = false;
  // A NaN device mean must come out as JSON null, because NaN is no JSON number.
  point.channel[1].device.mean = std::nan("");
  // With the meter's role set to none, the document, its verdict and the run's verdict all become
  // self_check, and no next due date is given.
  p.references[1].role = "none";  // no meter: the device's own reads are judged by nobody
  verify::Evaluate(p.setup, p.judging(), &point);
  const nlohmann::json j = nlohmann::json::parse(verify::JsonText(p));
  EXPECT_EQ(j["device"]["name"], "R740\"ТМ\"");
  const nlohmann::json& ch = j["runs"][0]["points"][1]["channels"]["output1"];
  EXPECT_TRUE(ch["device_mean"].is_null());
  EXPECT_EQ(ch["verdict"], "no_reference");
  EXPECT_EQ(j["document"], "self_check");
  EXPECT_EQ(j["verdict"], "self_check");
  EXPECT_EQ(j["runs"][0]["verdict"], "self_check");
  EXPECT_EQ(j["next_due"], "");
  // In CSV each inner quote is doubled and the field is put in quotes.
  EXPECT_NE(verify::CsvText(p).find("device,\"R740\"\"ТМ\"\"\"\n"), std::string::npos);
}

// Every key of format 2, and the protocol read back as it was written.
TEST(VerifyProtocol, FormatTwoHoldsTheCertificateAndReadsBack) {
  verify::Protocol p = Calibrated("А123", "2026-12-17 04:30:00");
  p.tag = "ЩР-3, ввод 1";
  p.toolVersion = verify::ToolVersion();
  p.intervalMonths = 14;
  // 2026-12-17 plus 14 months is 2028-02-17.
  p.nextDue = verify::NextDue(p.time, p.intervalMonths);
  p.engineer = "Иванов И.И.";
  p.approver = "Петров П.П.";
  p.rule = verify::Rule::GuardBand;
  verify::Run asFound = p.runs.back();
  asFound.stage = verify::Stage::AsFound;
  // An unmeasured last point makes the as-found run's verdict missing and lists 100 in
  // missing_points.
  asFound.points[2].measured = false;
  verify::Evaluate(p.setup, p.judging(), &asFound.points[2]);
  asFound.stopped = "прибор не ответил";
  // Inserted at the front, the as-found run is runs[0] and the as-left run is runs[1]. The overall
  // verdict stays pass while runs[0] is missing.
  p.runs.insert(p.runs.begin(), asFound);
  const nlohmann::json j = nlohmann::json::parse(verify::JsonText(p));
  for (const char* key : {"kind",          "format",
                          "number",        "document",
                          "tool_version",  "time",
                          "next_due",      "interval_months",
                          "unit",          "device",
                          "engineer",      "approver",
                          "ambient",       "method",
                          "limit_percent", "level_tolerance_percent",
                          "decision_rule", "coverage_factor",
                          "settle_ms",     "reads",
                          "references",    "configuration",
                          "calibration",   "runs",
                          "verdict"}) {
    EXPECT_TRUE(j.contains(key)) << key;
  }
  EXPECT_EQ(j["format"], 2);
  EXPECT_EQ(j["document"], "calibration");
  EXPECT_EQ(j["next_due"], "2028-02-17");
  EXPECT_EQ(j["unit"]["serial"], "А123");
  EXPECT_EQ(j["unit"]["tag"], "ЩР-3, ввод 1");
  EXPECT_EQ(j["decision_rule"], "guard_band");
  EXPECT_EQ(j["coverage_factor"], 2);
  EXPECT_FALSE(j["method"].get<std::string>().empty());
  EXPECT_EQ(j["references"][1]["valid_until"], "2027-03-01");
  EXPECT_EQ(j["references"][1]["unit"], "мА");
  EXPECT_EQ(j["runs"].size(), 2u);
  EXPECT_EQ(j["runs"][0]["stage"], "as_found");
  EXPECT_EQ(j["runs"][0]["verdict"], "missing");
  EXPECT_EQ(j["runs"][0]["missing_points"], nlohmann::json({100}));
  EXPECT_EQ(j["runs"][1]["stage"], "as_left");
  EXPECT_EQ(j["verdict"], "pass");
  const nlohmann::json& ch = j["runs"][1]["points"][1]["channels"]["output1"];
  for (const char* key : {"unit", "span", "expected", "device_mean", "device_sd", "device_spread",
                          "reads", "reference", "source", "error_percent", "spread_percent",
                          "uncertainty_percent", "verdict"}) {
    EXPECT_TRUE(ch.contains(key)) << key;
  }
  EXPECT_EQ(ch["unit"], "мА");
  // The span is in the channel's own unit: 16 mA for 4...20 mA.
  EXPECT_EQ(ch["span"], 16);
  // The input channel is given in percent.
  EXPECT_EQ(j["runs"][1]["points"][1]["channels"]["input"]["unit"], "%");
  EXPECT_EQ(j["runs"][1]["points"][1]["level_applied"], true);

  verify::Protocol back;
  std::string error;
  // Reading back and writing again must give the same text to the byte.
  ASSERT_TRUE(verify::ReadProtocol(verify::JsonText(p), &back, &error)) << error;
  EXPECT_EQ(verify::JsonText(back), verify::JsonText(p));
  // An earlier format names no unit: it is no protocol of a serial number.
  EXPECT_FALSE(
      verify::ReadProtocol(R"({"kind": "r740tm-accuracy-protocol", "format": 1})", &back, &error));
  // A format-1 file is refused with a message, since it names no unit.
  EXPECT_FALSE(error.empty());
}

TEST(VerifyProtocol, TheNextDueDateKeepsToTheMonth) {
  // When the target month is shorter, the day is clamped: 31 January plus 1 month is 28 February
  // in 2026, and 31 August 2027 plus 6 months is 29 February, since 2028 is a leap year. An empty
  // time gives an empty date.
  EXPECT_EQ(verify::NextDue("2026-12-17 04:30:00", 12), "2027-12-17");
  EXPECT_EQ(verify::NextDue("2026-01-31 10:00:00", 1), "2026-02-28");
  EXPECT_EQ(verify::NextDue("2027-08-31 10:00:00", 6), "2028-02-29");
  EXPECT_EQ(verify::NextDue("", 12), "");
}

// Reads a whole file into a string for comparison.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A protocol's file name can be typed in a Latin shell whatever the unit's serial number.
TEST(VerifyProtocol, FileNamesAreLatinOnly) {
  struct Case {
    const char* serial;
    const char* stem;
  };
  // Cyrillic is spelled in Latin letters, and other characters, including the bytes that are not
  // UTF-8, become '_'. An empty serial is replaced by "r740tm". The stem ends in "_" and the
  // number.
  const Case cases[] = {
      {"А123", "A123_2026-000042"},
      {"Щит №3 ёж", "Shchit__3_yozh_2026-000042"},
      {"", "r740tm_2026-000042"},
      {"\xff\xfeR", "__R_2026-000042"},
  };
  for (const Case& c : cases) {
    verify::Protocol p;
    p.serial = c.serial;
    p.deviceName = "R740ТМ";
    p.address = 5;
    p.number = "2026-000042";
    p.time = "2026-12-17 19:41:26";
    const std::string stem = verify::ProtocolStem(p);
    EXPECT_EQ(stem, c.stem) << c.serial;
    // Every byte of the stem must be ASCII.
    for (unsigned char ch : stem) EXPECT_LT(ch, 0x80) << c.serial;
  }
}

// A unique directory under /tmp that lives as long as the object and is removed with rm -rf when
// it goes.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/r740verifyXXXXXX";
    // mkdtemp fills in the XXXXXX of tmpl itself and returns null on failure, which leaves the
    // path empty for the test to check.
    path_ = mkdtemp(tmpl) ? tmpl : "";
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(VerifyProtocol, SavedUnderTheDataDirectoryNeverOverwriting) {
  TempDir root;
  ASSERT_FALSE(root.path().empty());
  // ProtocolDirectory adds r740tm/protocols to XDG_DATA_HOME; the variable is unset again so later
  // tests do not see it.
  setenv("XDG_DATA_HOME", root.path().c_str(), 1);
  EXPECT_EQ(verify::ProtocolDirectory(), root.path() + "/r740tm/protocols");
  unsetenv("XDG_DATA_HOME");
  const std::string dir = root.path() + "/r740tm/protocols";

  verify::Protocol p = Calibrated("А-7/1", "2026-12-17 04:30:05");
  p.number = "2026-000007";
  // А becomes A and the slash becomes '_'.
  EXPECT_EQ(verify::ProtocolStem(p), "A-7_1_2026-000007");
  std::string error;
  // Each pair is an extension and the file's content. The result lists the paths written, in that
  // order, and is empty on refusal.
  const auto first = verify::SaveProtocol(dir, p, {{"json", "one"}, {"csv", "one,csv"}}, &error);
  ASSERT_EQ(first.size(), 2u) << error;
  // The same stem saved again gets a "-2" suffix instead of overwriting the first files.
  const auto second = verify::SaveProtocol(dir, p, {{"json", "two"}, {"csv", "two,csv"}}, &error);
  ASSERT_EQ(second.size(), 2u) << error;
  EXPECT_EQ(first[0], dir + "/A-7_1_2026-000007.json");
  EXPECT_EQ(second[0], dir + "/A-7_1_2026-000007-2.json");
  EXPECT_EQ(second[1], dir + "/A-7_1_2026-000007-2.csv");
  EXPECT_EQ(Slurp(first[0]), "one");
  EXPECT_EQ(Slurp(second[1]), "two,csv");
  // Only the protocols are left: no temporary file.
  std::system(("ls " + dir + " | wc -l > " + root.path() + "/count").c_str());
  // Two saves of two files each leave exactly 4 entries.
  EXPECT_EQ(Slurp(root.path() + "/count"), "4\n");

  // Nothing measured, or no serial number: nothing is written.
  struct Case {
    const char* what;
    std::function<void(verify::Protocol*)> spoil;
    const char* reason;
  };
  // Each case copies the saved protocol and spoils one thing; the error text must name the reason.
  const Case refused[] = {
      {"no serial", [](verify::Protocol* q) { q->serial.clear(); }, "заводской номер"},
      {"nothing measured",
       [](verify::Protocol* q) {
         for (verify::Point& pt : q->runs.back().points) pt.measured = false;
       },
       "не измерена ни одна точка"},
  };
  for (const Case& c : refused) {
    verify::Protocol q = p;
    c.spoil(&q);
    error.clear();
    EXPECT_TRUE(verify::SaveProtocol(dir, q, {{"json", "x"}}, &error).empty()) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // A folder that cannot be written is said so in words, and nothing is left behind.
  std::ofstream(root.path() + "/file") << "x";
  error.clear();
  EXPECT_TRUE(verify::SaveProtocol(root.path() + "/file/sub", p, {{"json", "x"}}, &error).empty());
  EXPECT_NE(error.find("на пути к каталогу есть файл"), std::string::npos) << error;
  // Root ignores directory permissions, so the write-protection checks are skipped for it.
  if (geteuid() != 0) {
    const std::string locked = root.path() + "/locked";
    // Mode 0500 lets the owner read and enter the directory but not write to it.
    ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
    error.clear();
    EXPECT_TRUE(verify::SaveProtocol(locked, p, {{"json", "x"}}, &error).empty());
    EXPECT_NE(error.find("нет прав на запись"), std::string::npos) << error;
    EXPECT_FALSE(verify::DirectoryWritable(locked + "/sub", &error));
    EXPECT_TRUE(verify::TakeNumber(locked, 2026, &error).empty());
  }
}

// The number is the installation's: each one given once, in order, also to processes that
// ask at the same moment.
TEST(VerifyProtocol, NumbersAreNeverGivenTwice) {
  TempDir root;
  const std::string dir = root.path() + "/protocols";
  std::string error;
  // The counter runs across years: 2027 gets 000002 after 2026's 000001, so the year is only a
  // prefix.
  EXPECT_EQ(verify::TakeNumber(dir, 2026, &error), "2026-000001") << error;
  EXPECT_EQ(verify::TakeNumber(dir, 2027, &error), "2027-000002") << error;
  constexpr int kChildren = 4, kEach = 10;
  for (int c = 0; c < kChildren; ++c) {
    // Each child takes 10 numbers into its own file. The inner block closes the file before _exit,
    // which ends the child without flushing streams or returning into the inherited test code.
    if (fork() == 0) {
      {
        std::string e;
        std::ofstream out(dir + "/taken" + std::to_string(c));
        for (int i = 0; i < kEach; ++i) out << verify::TakeNumber(dir, 2027, &e) << "\n";
      }
      _exit(0);
    }
  }
  // Waits for all four children before reading their files.
  for (int c = 0; c < kChildren; ++c) wait(nullptr);
  std::set<std::string> taken;
  for (int c = 0; c < kChildren; ++c) {
    std::istringstream in(Slurp(dir + "/taken" + std::to_string(c)));
    // insert returns false for a number seen before, so any duplicate fails here.
    for (std::string n; std::getline(in, n);) EXPECT_TRUE(taken.insert(n).second) << n;
  }
  EXPECT_EQ(taken.size(), static_cast<size_t>(kChildren * kEach));
  // 2 numbers taken first plus 40 from the children makes 42. Zero padding makes string order
  // match numeric order.
  EXPECT_EQ(*taken.rbegin(), "2027-000042");
  // A counter that is no number is never guessed over.
  std::ofstream(dir + "/.number") << "x\n";
  EXPECT_EQ(verify::TakeNumber(dir, 2027, &error), "");
  EXPECT_NE(error.find("счётчик"), std::string::npos) << error;
}

// Two units at one address are two histories; format-1 files are never listed.
TEST(VerifyProtocol, HistoryIsKeptBySerialNumber) {
  TempDir root;
  const std::string dir = root.path();
  struct Saved {
    const char* serial;
    const char* time;
    const char* number;
    double off;  // output 1's reference reading off by, mA
  };
  // The offsets apply to output 1 at 50 %. 0.016 mA is 0.1 % and passes; −0.12 mA is −0.75 % and
  // fails, so the largest error is 0.75.
  const Saved saved[] = {
      {"А1", "2026-10-01 09:00:00", "2026-000001", 0.016},
      {"Б2", "2026-11-01 09:00:00", "2026-000002", 0.0},
      {"А1", "2026-12-01 09:00:00", "2026-000003", -0.12},
  };
  std::string error;
  for (const Saved& s : saved) {
    verify::Protocol p = Calibrated(s.serial, s.time);
    p.number = s.number;
    verify::Point& pt = p.runs.back().points[1];
    pt.channel[1].reference += s.off;
    verify::Evaluate(p.setup, p.judging(), &pt);
    // Б2's source stuck at 80 % for the last point: its -20 % is no error of the unit.
    verify::Point& last = p.runs.back().points[2];
    // For Б2, an input of 80 at 100 % is 20 % off the level, beyond the tolerance. The point is
    // NotApplied, and its error is not counted in the largest error.
    last.channel[0].device.mean = std::string(s.serial) == "Б2" ? 80 : 100;
    verify::Evaluate(p.setup, p.judging(), &last);
    ASSERT_FALSE(verify::SaveProtocol(dir, p, {{"json", verify::JsonText(p)}}, &error).empty())
        << error;
  }
  // A format-1 file for the same address is never listed in any history.
  std::ofstream(dir + "/R740TM_5_20261201-090000.json")
      << R"({"kind": "r740tm-accuracy-protocol", "format": 1, "time": "2026-12-02 09:00:00",
            "device": {"name": "R740ТМ", "address": 5}, "points": []})";
  // Entries come newest first and only for the serial asked for.
  const std::vector<verify::HistoryEntry> a = verify::History(dir, "А1");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].number, "2026-000003");
  EXPECT_EQ(a[0].verdict, Verdict::Fail);
  EXPECT_NEAR(a[0].largestError, 0.75, 1e-9);
  EXPECT_EQ(a[1].number, "2026-000001");
  EXPECT_EQ(a[1].verdict, Verdict::Pass);
  EXPECT_NEAR(a[1].largestError, 0.1, 1e-9);
  const std::vector<verify::HistoryEntry> b = verify::History(dir, "Б2");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].time, "2026-11-01 09:00:00");
  EXPECT_EQ(b[0].verdict, Verdict::NotApplied);
  EXPECT_NEAR(b[0].largestError, 0, 1e-9);
  // An empty serial or a missing directory gives an empty history.
  EXPECT_TRUE(verify::History(dir, "").empty());
  EXPECT_TRUE(verify::History(dir + "/none", "А1").empty());
}

// The register of reference instruments as the settings file keeps it.
TEST(VerifyReferences, TheRegisterReadsBackAndAnExpiredOneIsRefused) {
  std::vector<verify::Reference> list(2);
  list[0].type = "Fluke 707";
  list[0].serial = "123";
  list[0].certificate = "С-ГЧ/01-12-2026/123";
  list[0].validUntil = "2026-03-01";
  list[0].range[verify::kMillivolts] = {true, 0.02, 0.01};
  list[0].range[verify::kMilliamperes] = {true, 0.002, 0.001};
  list[1].type = "Agilent 34401A";
  list[1].serial = "MY41";
  list[1].validUntil = "2027-03-01";
  list[1].range[verify::kVolts] = {true, 0.0005, 0};
  settings::IniText ini;
  // The list is written into the ini text, serialized and parsed again before loading.
  verify::SaveReferences(list, &ini);
  settings::IniText reread;
  reread.Parse(ini.Serialize());
  // The keys of the second instrument carry the number 2.
  EXPECT_EQ(reread.ReadString(settings::kReferencesSection, "ЗАВОДСКОЙ_НОМЕР2", ""), "MY41");
  const std::vector<verify::Reference> back = verify::LoadReferences(reread);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].certificate, "С-ГЧ/01-12-2026/123");
  EXPECT_EQ(back[0].rangeOf("мВ")->uncertainty, 0.02);
  EXPECT_EQ(back[0].rangeOf("мА")->resolution, 0.001);
  EXPECT_EQ(back[0].rangeOf("В"), nullptr);
  EXPECT_EQ(back[1].rangeOf("В")->uncertainty, 0.0005);
  EXPECT_EQ(verify::FindReference(back, "MY41"), &back[1]);
  EXPECT_EQ(verify::FindReference(back, "none"), nullptr);

  // Figures as a person types them: a comma taken, anything that is no positive number not.
  settings::IniText typed;
  typed.Parse(
      "[эталоны]\nЧИСЛО=3\nЗАВОДСКОЙ_НОМЕР1=A\nДЕЙСТВИТЕЛЕН_ДО1=30.06.2027\n"
      "НЕОПРЕДЕЛЕННОСТЬ_МВ1= 0,02 \nНЕОПРЕДЕЛЕННОСТЬ_МА1=-1\nНЕОПРЕДЕЛЕННОСТЬ_В1=abc\n"
      "ТИП2=без номера\nЗАВОДСКОЙ_НОМЕР3=C\n");
  const std::vector<verify::Reference> read = verify::LoadReferences(typed);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].validUntil, "2027-06-30");
  ASSERT_NE(read[0].rangeOf("мВ"), nullptr);
  EXPECT_EQ(read[0].rangeOf("мВ")->uncertainty, 0.02);
  EXPECT_EQ(read[0].rangeOf("мА"), nullptr);
  EXPECT_EQ(read[0].rangeOf("В"), nullptr);
  EXPECT_EQ(read[1].serial, "C");

  struct Case {
    const char* date;
    bool valid;
  };
  // A reference is valid through the whole last day: 23:59:59 on 2026-03-01 passes and midnight of
  // the next day does not. The refusal prints the date as dd.mm.yyyy.
  const Case cases[] = {
      {"2026-02-28 10:00:00", true}, {"2026-03-01 23:59:59", true}, {"2026-03-02 00:00:00", false}};
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(verify::ReferenceValid(back[0], c.date, &reason), c.valid) << c.date;
    if (!c.valid) {
      EXPECT_EQ(reason, "поверка эталона Fluke 707 № 123 истекла 01.03.2026");
    }
  }
  verify::Reference undated = back[0];
  // A validity date that is no date is refused with its own reason.
  undated.validUntil = "скоро";
  std::string reason;
  EXPECT_FALSE(verify::ReferenceValid(undated, "2026-01-01", &reason));
  EXPECT_NE(reason.find("не указан срок"), std::string::npos);
}

}  // namespace
