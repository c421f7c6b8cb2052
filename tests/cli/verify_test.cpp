// `verify` against the simulated transducer: an engineer at the prompt (a scripted input
// that sets the simulator's level when asked to apply it), or a command that applies it.
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <streambuf>

#include "cli_fixture.h"
#include "verify/protocol.h"

namespace clitest {
namespace {

// Each line the check asks for is made when it is asked for.
class ScriptedInput : public std::streambuf {
 public:
  // false ends the input.
  using Next = std::function<bool(int line, std::string* text)>;
  explicit ScriptedInput(Next next) : next_(std::move(next)) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    std::string text;
    if (done_ || !next_(line_++, &text)) {
      done_ = true;
      return traits_type::eof();
    }
    buffer_ = text + "\n";
    setg(&buffer_[0], &buffer_[0], &buffer_[0] + buffer_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  Next next_;
  std::string buffer_;
  int line_ = 0;
  bool done_ = false;
};

const double kPercents[] = {0, 25, 50, 75, 100};

// What the meter reads on each output at point k of a device whose outputs are right: 4...20
// mA gives 4 + 0.16 mA per %, -5...+5 mA gives -5 + 0.1 mA per %.
double Out1(int k) { return 4 + 0.16 * kPercents[k]; }
double Out2(int k) { return -5 + 0.1 * kPercents[k]; }
std::string TrueReadings(int k) { return std::to_string(Out1(k)) + " " + std::to_string(Out2(k)); }
// A two-point check is made at 0 and 100 %: point k of it is point 4k of five.
double TwoPoints(int k) { return kPercents[4 * k]; }
std::string TwoPointReadings(int k, double off1) {
  return std::to_string(Out1(4 * k) + off1) + " " + std::to_string(Out2(4 * k));
}

class VerifyTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    StartSim({{5, 9600}});
    // 0...75 mV in; 4...20 mA and -5...+5 mA out; duties at the output stage's points, as
    // a good calibration leaves them.
    const std::pair<uint16_t, uint16_t> setup[] = {
        {reg::HR_typ_transformer, 0}, {reg::HR_inp_range, 1}, {reg::HR_typ_output1, 2},
        {reg::HR_typ_output2, 3},     {reg::HR_PWML1, 800},   {reg::HR_PWMH1, 3000},
        {reg::HR_PWML2, 790},         {reg::HR_PWMH2, 2980}};
    for (const auto& [r, value] : setup) ASSERT_TRUE(sim_->setRegister(5, r, value));
    dir_ = File("protocols");
  }

  // The register of reference instruments in the settings file the CLI reads by default: a
  // source in mV, a meter in mA valid until meterValid.
  void WriteRegister(const std::string& meterValid = "2099-12-31", const std::string& more = "") {
    std::ofstream(config_ + "/r740tm.ini")
        << "[эталоны]\nЧИСЛО=2\nТИП1=Калибратор\nЗАВОДСКОЙ_НОМЕР1=S-1\n"
           "СВИДЕТЕЛЬСТВО1=С-1/2026\nДЕЙСТВИТЕЛЕН_ДО1=2099-12-31\nНЕОПРЕДЕЛЕННОСТЬ_МВ1=0.015\n"
           "ДИСКРЕТНОСТЬ_МВ1=0.001\nТИП2=Мультиметр\nЗАВОДСКОЙ_НОМЕР2=M-2\nСВИДЕТЕЛЬСТВО2=С-2/"
           "2026\n"
           "ДЕЙСТВИТЕЛЕН_ДО2="
        << meterValid << "\nНЕОПРЕДЕЛЕННОСТЬ_МА2=0.0016\nДИСКРЕТНОСТЬ_МА2=0.0001\n"
        << more;
  }
  std::vector<std::string> WithReferences(std::vector<std::string> extra = {}) {
    WriteRegister();
    extra.insert(extra.end(), {"--source", "S-1", "--meter", "M-2"});
    return extra;
  }

  // The engineer: at line 2k applies point k (the level level(k), else the point's) and
  // presses Enter; at line 2k+1 types the reference readings refs(k) (empty: none).
  CliRun Check(std::function<std::string(int)> refs = nullptr,
               std::function<void(int)> before = nullptr, std::vector<std::string> extra = {},
               std::function<double(int)> level = nullptr, const std::string& serial = "А-17") {
    ScriptedInput script([&](int line, std::string* text) {
      const int point = line / 2;
      if (point >= 5) return false;
      if (line % 2 == 0) {
        if (before) before(point);
        sim_->setLevel(level ? level(point) : kPercents[point]);
        text->clear();
      } else {
        *text = refs ? refs(point) : "";
      }
      return true;
    });
    std::istream in(&script);
    std::vector<std::string> args =
        At({"verify", "--settle", "0", "--reads", "3", "--dir", dir_, "--engineer", "Иванов",
            "--ambient", "23 C, 45 %", "--serial", serial, "--tag", "ЩР-3"});
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream out, err;
    CliRun r;
    r.code = cli::Main(args, out, err, false, in);
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  std::string Written(const std::string& run, const std::string& ext) {
    const std::string mark = "протокол: ";
    for (size_t at = run.find(mark); at != std::string::npos; at = run.find(mark, at + 1)) {
      const std::string path = run.substr(at + mark.size(), run.find('\n', at) - at - mark.size());
      if (path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0)
        return path;
    }
    ADD_FAILURE() << "no " << ext << " in " << run;
    return "";
  }

  nlohmann::json Json(const CliRun& r) {
    std::ifstream in(Written(r.out, ".json"));
    return nlohmann::json::parse(in);
  }
  // The points of the protocol's last run.
  static const nlohmann::json& Points(const nlohmann::json& j) {
    return j["runs"].back()["points"];
  }

  size_t MeasuredReads() const {
    size_t n = 0;
    for (const sim::RequestRecord& q : sim_->requests()) n += q.start == reg::IR_outputI_1;
    return n;
  }

  std::string dir_;
};

TEST_F(VerifyTest, ACalibratedDevicePasses) {
#ifdef R740_PROTOCOL_PDF_TOOL
  setenv("R740_PROTOCOL_PDF", R740_PROTOCOL_PDF_TOOL, 1);
#endif
  const CliRun r = Check(TrueReadings, nullptr, WithReferences({"--approver", "Петров"}));
  unsetenv("R740_PROTOCOL_PDF");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
#ifdef R740_PROTOCOL_PDF_TOOL
  // The PDF carries the same protocol, laid out for the file.
  const std::string pdf = Written(r.out, ".pdf");
  const std::string text = File("protocol.txt");
  ASSERT_EQ(std::system(("pdftotext '" + pdf + "' '" + text + "'").c_str()), 0);
  std::ifstream in(text);
  std::stringstream laid;
  laid << in.rdbuf();
  EXPECT_NE(laid.str().find("Иванов"), std::string::npos);
#endif
  EXPECT_NE(r.out.find("точка 2 из 5: 25 % - подайте на вход 18.75 мВ и нажмите Enter"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("самоконтроль"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("итог: соответствует классу\n"), std::string::npos);
  const nlohmann::json j = Json(r);
  // Named by the serial number in Latin letters and the installation's number.
  const std::string year = j["time"].get<std::string>().substr(0, 4);
  EXPECT_EQ(j["number"], year + "-000001");
  EXPECT_EQ(Written(r.out, ".json"), dir_ + "/A-17_" + year + "-000001.json");
  EXPECT_NE(r.out.find("протокол № " + year + "-000001\n"), std::string::npos) << r.out;
  EXPECT_EQ(j["format"], 2);
  EXPECT_EQ(j["document"], "calibration");
  EXPECT_EQ(j["unit"]["serial"], "А-17");
  EXPECT_EQ(j["unit"]["tag"], "ЩР-3");
  EXPECT_EQ(j["device"]["address"], 5);
  EXPECT_EQ(j["engineer"], "Иванов");
  EXPECT_EQ(j["approver"], "Петров");
  EXPECT_EQ(j["ambient"], "23 C, 45 %");
  EXPECT_EQ(j["decision_rule"], "simple");
  EXPECT_EQ(j["interval_months"], 12);
  EXPECT_EQ(j["next_due"].get<std::string>().substr(0, 4), std::to_string(std::stoi(year) + 1));
  EXPECT_FALSE(j["tool_version"].get<std::string>().empty());
  ASSERT_EQ(j["references"].size(), 2u);
  EXPECT_EQ(j["references"][0]["role"], "source");
  EXPECT_EQ(j["references"][0]["unit"], "мВ");
  EXPECT_EQ(j["references"][0]["certificate"], "С-1/2026");
  EXPECT_EQ(j["references"][1]["role"], "meter");
  EXPECT_EQ(j["references"][1]["uncertainty"], 0.0016);
  EXPECT_EQ(j["configuration"]["input_range_text"], "0...75мВ");
  EXPECT_EQ(j["calibration"]["pwm1_high"], 3000);
  EXPECT_EQ(j["verdict"], "pass");
  ASSERT_EQ(j["runs"].size(), 1u);
  EXPECT_EQ(j["runs"][0]["stage"], "as_left");
  ASSERT_EQ(Points(j).size(), 5u);
  for (int k = 0; k < 5; ++k) {
    const nlohmann::json& p = Points(j)[k];
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(p["level"].get<double>(), 0.75 * kPercents[k]);
    EXPECT_DOUBLE_EQ(p["channels"]["output1"]["expected"].get<double>(), Out1(k));
    EXPECT_DOUBLE_EQ(p["channels"]["output2"]["expected"].get<double>(), Out2(k));
    EXPECT_EQ(p["channels"]["output1"]["source"], "reference");
    EXPECT_EQ(p["channels"]["output1"]["reads"], 3);
    EXPECT_GT(p["channels"]["output1"]["uncertainty_percent"].get<double>(), 0);
    // Within half a duty count of the stage.
    EXPECT_LT(std::fabs(p["channels"]["input"]["error_percent"].get<double>()), 0.01);
    EXPECT_EQ(p["verdict"], "pass");
  }
  // Each point read 3 times on the wire.
  EXPECT_EQ(MeasuredReads(), 15u);
}

// Without reference readings the protocol is the device's self-check: errors shown, no
// verdict of conformity, no next due date.
TEST_F(VerifyTest, WithoutReferenceReadingsTheProtocolIsASelfCheck) {
  struct Case {
    const char* what;
    bool references;                        // the source and the meter picked
    std::function<std::string(int)> typed;  // the readings typed
  };
  const Case cases[] = {
      {"no references at all", false, nullptr},
      {"references but no readings", true, nullptr},
      {"a reading missing at one point", true,
       [](int k) { return k == 3 ? std::to_string(Out1(k)) : TrueReadings(k); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CliRun r =
        Check(c.typed, nullptr, c.references ? WithReferences() : std::vector<std::string>{});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("итог: самоконтроль прибора, без заключения о соответствии\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("соответствует классу"), std::string::npos) << r.out;
    const nlohmann::json j = Json(r);
    EXPECT_EQ(j["document"], "self_check");
    EXPECT_EQ(j["verdict"], "self_check");
    EXPECT_EQ(j["runs"][0]["verdict"], "self_check");
    EXPECT_EQ(j["next_due"], "");
    EXPECT_EQ(j["references"].size(), c.references ? 2u : 0u);
    const nlohmann::json& out2 = Points(j)[3]["channels"]["output2"];
    EXPECT_EQ(out2["verdict"], "no_reference");
    EXPECT_EQ(out2["source"], "device");
    EXPECT_LT(std::fabs(out2["error_percent"].get<double>()), 0.05);
  }
  // Without references the engineer is told before the first point.
  const CliRun r = Check();
  EXPECT_LT(r.out.find("выйдет протокол самоконтроля прибора"), r.out.find("точка 1 из 5"));
  EXPECT_NE(r.out.find("- без эталона\n"), std::string::npos) << r.out;
}

TEST_F(VerifyTest, AnOutputOffBeyondTheClassFails) {
  // 0.1 mA on 16 mA is 0.625 %: beyond 0.5 %. 0.04 mA on 10 mA is 0.4 %: within. The meter
  // reads what the outputs give.
  sim_->command("error out1 0 0.1");
  sim_->command("error out2 0 0.04");
  const CliRun r = Check(
      [](int k) { return std::to_string(Out1(k) + 0.1) + " " + std::to_string(Out2(k) + 0.04); },
      nullptr, WithReferences());
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("не соответствует классу\n"), std::string::npos);
  // The verdicts a person reads are words, not the JSON's values.
  EXPECT_NE(r.out.find("% - не годен\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("% - годен\n"), std::string::npos) << r.out;
  for (const char* word : {"pass", "fail"}) EXPECT_EQ(r.out.find(word), std::string::npos) << word;
  const nlohmann::json j = Json(r);
  EXPECT_EQ(j["verdict"], "fail");
  for (const nlohmann::json& p : Points(j)) {
    EXPECT_NEAR(p["channels"]["output1"]["error_percent"].get<double>(), 0.625, 1e-4);
    EXPECT_EQ(p["channels"]["output1"]["verdict"], "fail");
    EXPECT_NEAR(p["channels"]["output2"]["error_percent"].get<double>(), 0.4, 1e-4);
    EXPECT_EQ(p["channels"]["output2"]["verdict"], "pass");
    EXPECT_EQ(p["verdict"], "fail");
  }
  // Under the guard band 0.4 % lies within the uncertainty of the limit.
  const CliRun guarded =
      Check([](int k) { return std::to_string(Out1(k)) + " " + std::to_string(Out2(k) + 0.048); },
            nullptr, WithReferences({"--rule", "guard-band"}));
  EXPECT_EQ(guarded.code, 1) << guarded.out << guarded.err;
  EXPECT_NE(guarded.out.find("соответствие не определено"), std::string::npos) << guarded.out;
  const nlohmann::json g = Json(guarded);
  EXPECT_EQ(g["decision_rule"], "guard_band");
  EXPECT_EQ(g["verdict"], "undetermined");
  EXPECT_EQ(Points(g)[2]["channels"]["output2"]["verdict"], "undetermined");
  EXPECT_NE(guarded.out.find("- не определено\n"), std::string::npos);
}

// A level the device does not see is refused, not judged: the source stuck 5 % high at the
// middle point.
TEST_F(VerifyTest, ALevelNotAppliedIsNotJudged) {
  const CliRun r = Check(TrueReadings, nullptr, WithReferences(),
                         [](int k) { return k == 2 ? 55.0 : kPercents[k]; });
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("уровень не подан: прибор показывает 55 % вместо 50 % (допуск 2 %)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("итог: не все уровни поданы\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("не годен"), std::string::npos) << r.out;
  const nlohmann::json j = Json(r);
  const nlohmann::json& p = Points(j)[2];
  EXPECT_EQ(p["level_applied"], false);
  EXPECT_EQ(p["verdict"], "not_applied");
  EXPECT_EQ(p["channels"]["output1"]["verdict"], "not_applied");
  EXPECT_NEAR(p["channels"]["input"]["device_mean"].get<double>(), 55, 0.01);
  EXPECT_EQ(Points(j)[1]["verdict"], "pass");
  EXPECT_EQ(j["verdict"], "not_applied");
  // The point was read all the same: 3 reads at each of 5 points.
  EXPECT_EQ(MeasuredReads(), 15u);

  // A wider tolerance takes the same level.
  const CliRun wide = Check(TrueReadings, nullptr, WithReferences({"--level-tolerance", "6"}),
                            [](int k) { return k == 2 ? 55.0 : kPercents[k]; });
  EXPECT_EQ(Points(Json(wide))[2]["level_applied"], true);
  EXPECT_EQ(Json(wide)["level_tolerance_percent"], 6);
}

TEST_F(VerifyTest, TypedReferenceReadingsTakePrecedenceAndTheCsvReadsBack) {
  // The device is right; the meter shows output 1 0.12 mA high (0.75 %) and says nothing
  // of output 2, except at 100 % where it shows 5.03 mA (0.3 %).
  const CliRun r = Check(
      [](int k) {
        const std::string out1 = std::to_string(Out1(k) + 0.12);
        return k == 4 ? out1 + " 5,03" : out1;
      },
      nullptr, WithReferences());
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  const nlohmann::json j = Json(r);
  for (int k = 0; k < 5; ++k) {
    const nlohmann::json& c = Points(j)[k]["channels"];
    EXPECT_EQ(c["output1"]["source"], "reference");
    EXPECT_NEAR(c["output1"]["error_percent"].get<double>(), 0.75, 1e-4);
    EXPECT_EQ(c["output1"]["verdict"], "fail");
    EXPECT_EQ(c["output2"]["source"], k == 4 ? "reference" : "device");
    EXPECT_EQ(c["output2"]["verdict"], k == 4 ? "pass" : "no_reference");
  }
  EXPECT_NEAR(Points(j)[4]["channels"]["output2"]["error_percent"].get<double>(), 0.3, 1e-4);

  // The CSV: a field block, a blank line, then a row per run, point and channel.
  std::ifstream in(Written(r.out, ".csv"));
  std::string line;
  std::map<std::string, std::string> fields;
  std::getline(in, line);
  EXPECT_EQ(line, "field,value");
  while (std::getline(in, line) && !line.empty()) {
    const size_t comma = line.find(',');
    std::string value = line.substr(comma + 1);
    if (!value.empty() && value.front() == '"') value = value.substr(1, value.size() - 2);
    fields[line.substr(0, comma)] = value;
  }
  EXPECT_EQ(fields["engineer"], "Иванов");
  EXPECT_EQ(fields["ambient"], "23 C, 45 %");
  EXPECT_EQ(fields["output2"], "-5...+5мА");
  EXPECT_EQ(fields["serial"], "А-17");
  EXPECT_EQ(fields["tag"], "ЩР-3");
  EXPECT_EQ(fields["number"], j["number"]);
  EXPECT_EQ(fields["document"], "self_check");
  EXPECT_EQ(fields["decision_rule"], "simple");
  EXPECT_EQ(fields["reference2_serial"], "M-2");
  EXPECT_EQ(fields["as_left_verdict"], "self_check");
  EXPECT_EQ(fields["verdict"], "self_check");
  std::getline(in, line);
  std::vector<std::string> header;
  std::istringstream hs(line);
  for (std::string cell; std::getline(hs, cell, ',');) header.push_back(cell);
  ASSERT_EQ(header.size(), 18u);
  int rows = 0;
  while (std::getline(in, line)) {
    std::map<std::string, std::string> row;
    std::istringstream rs(line);
    for (size_t i = 0; i < header.size(); ++i) std::getline(rs, row[header[i]], ',');
    const int k = rows / 3;
    const nlohmann::json& c = Points(j)[k]["channels"][row["channel"]];
    EXPECT_EQ(row["stage"], "as_left");
    EXPECT_DOUBLE_EQ(std::stod(row["percent"]), kPercents[k]);
    EXPECT_EQ(row["unit"], "мВ");
    EXPECT_EQ(row["channel_unit"], c["unit"].get<std::string>());
    EXPECT_NEAR(std::stod(row["expected"]), c["expected"].get<double>(), 1e-9);
    EXPECT_NEAR(std::stod(row["error_percent"]), c["error_percent"].get<double>(), 1e-6);
    EXPECT_NEAR(std::stod(row["device_sd"]), c["device_sd"].get<double>(), 1e-6);
    EXPECT_NEAR(std::stod(row["uncertainty_percent"]), c["uncertainty_percent"].get<double>(),
                1e-6);
    EXPECT_EQ(row["source"], c["source"].get<std::string>());
    EXPECT_EQ(row["verdict"], c["verdict"].get<std::string>());
    ++rows;
  }
  EXPECT_EQ(rows, 15);
}

TEST_F(VerifyTest, ADeviceVanishingAtTheThirdPointKeepsTheFirstTwo) {
  const CliRun r = Check(
      TrueReadings,
      [&](int k) {
        if (k == 2) sim_->stop();
      },
      WithReferences());
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("проверка прервана: точка 50 %"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("не измерены точки: 50, 75, 100 %"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("итог: проверка не завершена\n"), std::string::npos);
  const nlohmann::json j = Json(r);
  EXPECT_EQ(j["verdict"], "missing");
  EXPECT_EQ(j["runs"][0]["missing_points"], nlohmann::json({50, 75, 100}));
  EXPECT_EQ(Points(j)[0]["verdict"], "pass");
  EXPECT_EQ(Points(j)[1]["verdict"], "pass");
  EXPECT_EQ(Points(j)[2]["measured"], false);
  EXPECT_FALSE(j["runs"][0]["stopped"].get<std::string>().empty());
}

// A device that answers nothing from the first point on leaves nothing worth a protocol.
TEST_F(VerifyTest, NothingMeasuredIsNeverSaved) {
  const CliRun r = Check(nullptr, [&](int k) {
    if (k == 0) sim_->stop();
  });
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("не измерена ни одна точка: протокол не записан"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("протокол:"), std::string::npos) << r.out;
  EXPECT_TRUE(verify::History(dir_, "А-17").empty());
}

TEST_F(VerifyTest, AnUnprogrammedRangeStopsBeforeAnyPoint) {
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_inp_range, 0xFF));
  const CliRun r = Check();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("проверка не начата: диапазон входа: код 255 не известен"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("точка"), std::string::npos);
  EXPECT_EQ(MeasuredReads(), 0u);
  EXPECT_TRUE(verify::History(dir_, "А-17").empty());
}

// What the check cannot be made with is refused before a single request goes out.
TEST_F(VerifyTest, BadIdentityOrReferencesAreRefusedBeforeAnyExchange) {
  WriteRegister("2026-03-01");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"no serial number", {}, "не указан заводской номер прибора (--serial НОМЕР)"},
      {"a blank serial number", {"--serial", "  "}, "не указан заводской номер прибора"},
      {"an expired meter",
       {"--serial", "А-17", "--source", "S-1", "--meter", "M-2"},
       "--meter: поверка эталона Мультиметр № M-2 истекла 01.03.2026"},
      {"an unknown source",
       {"--serial", "А-17", "--source", "X-9"},
       "--source: эталона с заводским номером X-9 нет в списке эталонов"},
      {"a rule that is none", {"--serial", "А-17", "--rule", "loose"}, "--rule: нужно simple"},
      {"a stage that is none",
       {"--serial", "А-17", "--stage", "before"},
       "--stage: нужно as-found"},
      {"a tolerance out of range",
       {"--serial", "А-17", "--level-tolerance", "0"},
       "--level-tolerance: нужен допуск уровня"},
      {"an as-found run that cannot be read",
       {"--serial", "А-17", "--as-found", "/nonexistent.json"},
       "--as-found: /nonexistent.json не читается"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_->clearRequests();
    std::vector<std::string> args =
        At({"verify", "--settle", "0", "--dir", dir_, "--apply", "/bin/true"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(sim_->requests().empty());
    struct stat st;
    EXPECT_NE(stat(dir_.c_str(), &st), 0);
  }
  // A meter that states no range for the outputs' unit is refused once the unit is known,
  // before the first point.
  WriteRegister("2099-12-31");
  const CliRun r = Cli(At({"verify", "--settle", "0", "--dir", dir_, "--apply", "/bin/true",
                           "--serial", "А-17", "--meter", "S-1"}));
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--meter: у эталона Калибратор № S-1 не указана неопределённость для мА"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(MeasuredReads(), 0u);
}

// A protocols folder that cannot be written is said before the check, so nothing measured is
// lost.
TEST_F(VerifyTest, AFolderThatCannotBeWrittenIsSaidBeforeTheCheck) {
  // A file where the folder should be stops anyone, root too.
  std::ofstream(File("taken")) << "x";
  dir_ = File("taken") + "/protocols";
  const CliRun r = Check();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("протокол некуда записать: " + dir_ + ": на пути к каталогу есть файл"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(sim_->requests().empty());
}

// Two units checked at one address are two histories, listed by serial number.
TEST_F(VerifyTest, HistoryIsKeptBySerialNumber) {
  const auto run = [&](const std::string& serial, double off) {
    return Check([off](int k) { return TwoPointReadings(k, off); }, nullptr,
                 WithReferences({"--points", "2"}), TwoPoints, serial);
  };
  ASSERT_EQ(run("А1", 0.0).code, 0);
  ASSERT_EQ(run("Б2", 0.016).code, 0);
  ASSERT_EQ(run("А1", 0.12).code, 1);
  const CliRun list = Cli({"verify", "--list", "А1", "--dir", dir_});
  EXPECT_EQ(list.code, 0) << list.err;
  const std::string year = list.out.substr(list.out.find('\n') + 1, 4);
  const size_t third = list.out.find(year + "-000003");
  const size_t first = list.out.find(year + "-000001");
  EXPECT_NE(list.out.find("протоколы прибора № А1, новые первыми:"), std::string::npos) << list.out;
  ASSERT_NE(third, std::string::npos) << list.out;
  ASSERT_NE(first, std::string::npos) << list.out;
  EXPECT_LT(third, first);
  EXPECT_EQ(list.out.find(year + "-000002"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("не годен; наибольшая погрешность 0.75 % от диапазона"),
            std::string::npos)
      << list.out;

  const CliRun json = Cli({"verify", "--list", "Б2", "--json", "--dir", dir_});
  const nlohmann::json j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["number"], year + "-000002");
  EXPECT_EQ(j[0]["verdict"], "pass");
  EXPECT_EQ(j[0]["document"], "calibration");
  EXPECT_NEAR(j[0]["largest_error_percent"].get<double>(), 0.1, 1e-4);
  const CliRun none = Cli({"verify", "--list", "В3", "--dir", dir_});
  EXPECT_NE(none.out.find("протоколов прибора № В3 нет"), std::string::npos) << none.out;
}

// Before adjustment and after, in one protocol: the as-found run of an earlier protocol of
// the same unit comes first.
TEST_F(VerifyTest, AsFoundAndAsLeftInOneProtocol) {
  sim_->command("error out1 0 0.1");
  const CliRun found =
      Check([](int k) { return std::to_string(Out1(k) + 0.1) + " " + std::to_string(Out2(k)); },
            nullptr, WithReferences({"--stage", "as-found", "--points", "2"}));
  ASSERT_EQ(found.code, 1) << found.out << found.err;
  const std::string earlier = Written(found.out, ".json");
  EXPECT_EQ(Json(found)["runs"][0]["stage"], "as_found");
  sim_->command("error off");
  const CliRun left = Check([](int k) { return TwoPointReadings(k, 0); }, nullptr,
                            WithReferences({"--as-found", earlier, "--points", "2"}), TwoPoints);
  ASSERT_EQ(left.code, 0) << left.out << left.err;
  const nlohmann::json j = Json(left);
  ASSERT_EQ(j["runs"].size(), 2u);
  EXPECT_EQ(j["runs"][0]["stage"], "as_found");
  EXPECT_EQ(j["runs"][0]["verdict"], "fail");
  EXPECT_EQ(j["runs"][0]["time"], Json(found)["runs"][0]["time"]);
  EXPECT_EQ(j["runs"][1]["stage"], "as_left");
  EXPECT_EQ(j["runs"][1]["verdict"], "pass");
  EXPECT_EQ(j["verdict"], "pass");
  EXPECT_EQ(j["references"].size(), 2u);

  // Another unit's run is refused before any exchange.
  sim_->clearRequests();
  const CliRun other =
      Check(TrueReadings, nullptr, WithReferences({"--as-found", earlier}), nullptr, "Б2");
  EXPECT_EQ(other.code, 2);
  EXPECT_NE(other.err.find("протокол прибора № А-17, а не № Б2"), std::string::npos) << other.err;
  EXPECT_TRUE(sim_->requests().empty());
}

// The window keeps the check's settings in [проверка]; the command line takes them where it
// is given nothing, and what it is given wins. A stored value out of range is passed over.
TEST_F(VerifyTest, TheSettingsFileGivesWhatTheCommandLineDoesNot) {
  const std::string settings = File("r740tm.ini");
  std::ofstream(settings) << "[проверка]\nПОВЕРИТЕЛЬ=Сидорова\nТОЧЕК=3\nОТСЧЕТОВ=4\n"
                             "ВЫДЕРЖКА_МС=0\nКЛАСС=0.25\nДОПУСК_УРОВНЯ=3.5\nПРАВИЛО=1\n"
                             "ИНТЕРВАЛ_МЕС=24\nУТВЕРДИЛ=Петров\n";
  sim_->setLevel(50);
  std::vector<std::string> args = At({"verify", "--settings", settings, "--dir", dir_, "--apply",
                                      "/bin/true", "--serial", "А-17"});
  CliRun r = Cli(args);
  ASSERT_EQ(r.code, 1) << r.out << r.err;
  nlohmann::json j = Json(r);
  EXPECT_EQ(j["engineer"], "Сидорова");
  EXPECT_EQ(j["approver"], "Петров");
  EXPECT_EQ(Points(j).size(), 3u);
  EXPECT_EQ(j["reads"], 4);
  EXPECT_EQ(j["settle_ms"], 0);
  EXPECT_EQ(j["limit_percent"], 0.25);
  EXPECT_EQ(j["level_tolerance_percent"], 3.5);
  EXPECT_EQ(j["decision_rule"], "guard_band");
  EXPECT_EQ(j["interval_months"], 24);
  EXPECT_EQ(Points(j)[1]["channels"]["output1"]["reads"], 4);

  std::ofstream(settings) << "[проверка]\nПОВЕРИТЕЛЬ=Сидорова\nТОЧЕК=40\nОТСЧЕТОВ=0\n"
                             "ВЫДЕРЖКА_МС=0\nКЛАСС=-1\nДОПУСК_УРОВНЯ=0\nПРАВИЛО=2\n"
                             "ИНТЕРВАЛ_МЕС=0\n";
  args =
      At({"verify", "--settings", settings, "--dir", dir_, "--apply", "/bin/true", "--engineer",
          "Иванов", "--reads", "2", "--serial", "А-17", "--interval", "6", "--approver", "Орлов"});
  r = Cli(args);
  ASSERT_EQ(r.code, 1) << r.out << r.err;
  j = Json(r);
  EXPECT_EQ(j["engineer"], "Иванов");
  EXPECT_EQ(j["approver"], "Орлов");
  EXPECT_EQ(Points(j).size(), 5u);
  EXPECT_EQ(j["reads"], 2);
  EXPECT_EQ(j["limit_percent"], 0.5);
  EXPECT_EQ(j["level_tolerance_percent"], 2);
  EXPECT_EQ(j["decision_rule"], "simple");
  EXPECT_EQ(j["interval_months"], 6);
}

TEST_F(VerifyTest, ACommandAppliesEachLevelWithoutAShell) {
  const std::string log = File("applied.log");
  const std::string script = File("apply source.sh");
  std::ofstream(script)
      << "#!/bin/sh\necho \"$# $1 $2 $R740_VERIFY_PERCENT $R740_VERIFY_UNIT\" >> '" << log << "'\n";
  chmod(script.c_str(), 0755);
  sim_->setLevel(50);
  // A name with a blank cannot go through --apply's word split: a link without one.
  const std::string link = File("apply");
  ASSERT_EQ(symlink(script.c_str(), link.c_str()), 0);
  std::vector<std::string> args = At({"verify", "--settle", "0", "--reads", "2", "--dir", dir_,
                                      "--apply", link + " ;", "--serial", "А-17"});
  const CliRun r = Cli(args);
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  std::ifstream in(log);
  std::stringstream s;
  s << in.rdbuf();
  // ";" reaches the command as a word: no shell sees it.
  EXPECT_EQ(s.str(),
            "2 ; 0 0 мВ\n2 ; 18.75 25 мВ\n2 ; 37.5 50 мВ\n2 ; 56.25 75 мВ\n2 ; 75 100 мВ\n");
  // The source stayed at 50 %: the other levels were never applied and are not judged.
  const nlohmann::json j = Json(r);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(Points(j)[k]["verdict"], k == 2 ? "no_reference" : "not_applied") << k;
  }

  const CliRun refused = Cli(
      At({"verify", "--settle", "0", "--dir", dir_, "--apply", "/bin/false", "--serial", "А-17"}));
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("проверка прервана: --apply /bin/false 0: код 1"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("не измерена ни одна точка: протокол не записан"), std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace clitest
