// The accuracy check's figures, verdicts and protocol files, without a device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "device/device_image.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "verify/accuracy.h"
#include "verify/protocol.h"

namespace {

using verify::Verdict;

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
    const regtable::Item* item = regtable::FindItem(regtable::FieldOf(c.reg), c.value);
    ASSERT_NE(item, nullptr);
    verify::Span span;
    ASSERT_TRUE(verify::ParseSpan(item->text, &span)) << item->text;
    EXPECT_EQ(span.low, c.low) << item->text;
    EXPECT_EQ(span.high, c.high) << item->text;
    EXPECT_EQ(span.unit, c.unit) << item->text;
  }
  for (const regtable::Item& item : regtable::FieldOf(reg::HR_inp_range).items) {
    verify::Span span;
    EXPECT_TRUE(verify::ParseSpan(item.text, &span)) << item.text;
  }
  verify::Span span;
  EXPECT_FALSE(verify::ParseSpan("250-500-750", &span));
  EXPECT_FALSE(verify::ParseSpan("5...0мА", &span));
}

TEST(VerifySetup, ProposesPointsAndLevelsInTheInputUnit) {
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
  EXPECT_EQ(verify::LevelText(setup.input.at(50), setup.input.unit), "37.5 мВ");
  EXPECT_EQ(setup.output[0].at(25), 8.0);
  EXPECT_EQ(setup.output[1].at(25), -2.5);
}

TEST(VerifySetup, AnUnknownRangeStopsWithTheReason) {
  struct Case {
    uint8_t kind, range, out1, out2;
  };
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
    EXPECT_FALSE(reason.empty());
  }
}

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

TEST(VerifyEvaluate, ReducedErrorAndVerdictPerChannel) {
  const verify::Setup setup = FourToTwenty();
  struct Case {
    double percent;
    double input, out1, out2;  // device means
    double spread1;            // spread of output 1
    bool hasRef1;
    double ref1;
    double err1;  // expected reduced error of output 1, %
    Verdict v1, point;
  };
  // At 50 %: output 1 should give 12 mA, output 2 2.5 mA.
  const Case cases[] = {
      {50, 50.0, 12.0, 2.5, 0, false, 0, 0.0, Verdict::Pass, Verdict::Pass},
      {50, 50.0, 12.08, 2.5, 0, false, 0, 0.5, Verdict::Pass, Verdict::Pass},
      {50, 50.0, 12.1, 2.5, 0, false, 0, 0.625, Verdict::Fail, Verdict::Fail},
      {50, 50.0, 11.9, 2.5, 0, false, 0, -0.625, Verdict::Fail, Verdict::Fail},
      {50, 50.0, 12.0, 2.5, 0.1, false, 0, 0.0, Verdict::Unstable, Verdict::Unstable},
      // The reference meter's figure counts, not the device's own.
      {50, 50.0, 12.0, 2.5, 0, true, 12.16, 1.0, Verdict::Fail, Verdict::Fail},
      {50, 50.0, 13.0, 2.5, 0, true, 12.04, 0.25, Verdict::Pass, Verdict::Pass},
      {0, 0.0, 4.0, 0.0, 0, false, 0, 0.0, Verdict::Pass, Verdict::Pass},
      // The input signal itself off by 0.6 % fails the point.
      {100, 100.6, 20.0, 5.0, 0, false, 0, 0.0, Verdict::Pass, Verdict::Fail},
  };
  for (const Case& c : cases) {
    verify::Point p;
    p.percent = c.percent;
    p.measured = true;
    p.channel[0].device = {5, c.input, 0};
    p.channel[1].device = {5, c.out1, c.spread1};
    p.channel[1].hasReference = c.hasRef1;
    p.channel[1].reference = c.ref1;
    p.channel[2].device = {5, c.out2, 0};
    verify::Evaluate(setup, 0.5, &p);
    SCOPED_TRACE(testing::Message() << c.percent << " " << c.out1 << " ref " << c.ref1);
    EXPECT_DOUBLE_EQ(p.level, c.percent / 5.0);
    EXPECT_NEAR(p.channel[1].error, c.err1, 1e-9);
    EXPECT_EQ(p.channel[1].verdict, c.v1);
    EXPECT_EQ(p.verdict, c.point);
  }
}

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
  EXPECT_EQ(verify::Overall(V{}), Verdict::Missing);
}

TEST(VerifyProtocol, AReadingThatIsNoNumberStaysValidJsonAndFails) {
  verify::Protocol p;
  p.deviceName = "R740\"ТМ\"";
  p.setup = FourToTwenty();
  verify::Point point;
  point.percent = 50;
  point.measured = true;
  point.channel[0].device = {5, 50, 0};
  point.channel[1].device = {5, std::nan(""), 0};
  point.channel[2].device = {5, 2.5, 0};
  verify::Evaluate(p.setup, 0.5, &point);
  p.points = {point};
  const nlohmann::json j = nlohmann::json::parse(verify::JsonText(p));
  EXPECT_EQ(j["device"]["name"], "R740\"ТМ\"");
  EXPECT_TRUE(j["points"][0]["channels"]["output1"]["device_mean"].is_null());
  EXPECT_EQ(j["points"][0]["channels"]["output1"]["verdict"], "fail");
  EXPECT_EQ(j["verdict"], "fail");
  EXPECT_NE(verify::CsvText(p).find("device,\"R740\"\"ТМ\"\"\"\n"), std::string::npos);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A protocol's file name can be typed in a Latin shell whatever the device calls itself.
TEST(VerifyProtocol, FileNamesAreLatinOnly) {
  struct Case {
    const char* device;
    const char* stem;
  };
  const Case cases[] = {
      {"R740ТМ", "R740TM_5_20261217-194126"},
      {"Щит №3 ёж", "Shchit__3_yozh_5_20261217-194126"},
      {"", "r740tm_5_20261217-194126"},
      {"\xff\xfeR", "__R_5_20261217-194126"},
  };
  for (const Case& c : cases) {
    verify::Protocol p;
    p.deviceName = c.device;
    p.address = 5;
    p.time = "2026-12-17 19:41:26";
    const std::string stem = verify::ProtocolStem(p);
    EXPECT_EQ(stem, c.stem) << c.device;
    for (unsigned char ch : stem) EXPECT_LT(ch, 0x80) << c.device;
  }
}

TEST(VerifyProtocol, SavedUnderTheDataDirectoryNeverOverwriting) {
  char tmpl[] = "/tmp/r740verifyXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  setenv("XDG_DATA_HOME", root.c_str(), 1);
  EXPECT_EQ(verify::ProtocolDirectory(), root + "/r740tm/protocols");

  verify::Protocol p;
  p.deviceName = "R740ТМ/1";
  p.address = 7;
  p.time = "2026-12-17 04:30:05";
  p.setup = FourToTwenty();
  EXPECT_EQ(verify::ProtocolStem(p), "R740TM_1_7_20261217-043005");
  std::string error;
  const auto first = verify::SaveProtocol(verify::ProtocolDirectory(), p,
                                          {{"json", "one"}, {"csv", "one,csv"}}, &error);
  ASSERT_EQ(first.size(), 2u) << error;
  const auto second = verify::SaveProtocol(verify::ProtocolDirectory(), p,
                                           {{"json", "two"}, {"csv", "two,csv"}}, &error);
  ASSERT_EQ(second.size(), 2u) << error;
  const std::string dir = root + "/r740tm/protocols/R740TM_1_7_20261217-043005";
  EXPECT_EQ(first[0], dir + ".json");
  EXPECT_EQ(second[0], dir + "-2.json");
  EXPECT_EQ(second[1], dir + "-2.csv");
  EXPECT_EQ(Slurp(first[0]), "one");
  EXPECT_EQ(Slurp(second[1]), "two,csv");
  // Only the protocols are left: no temporary file.
  std::system(("ls -A " + root + "/r740tm/protocols | wc -l > " + root + "/count").c_str());
  EXPECT_EQ(Slurp(root + "/count"), "4\n");
  std::system(("rm -rf " + root).c_str());
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
