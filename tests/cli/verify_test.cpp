// `verify` against the simulated transducer: an engineer at the prompt (a scripted input
// that sets the simulator's level when asked to apply it), or a command that applies it.
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <streambuf>

#include "cli_fixture.h"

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

  // The engineer: at line 2k applies point k and presses Enter; at line 2k+1 types the
  // reference readings refs(k) (empty: none).
  CliRun Check(std::function<std::string(int)> refs = nullptr,
               std::function<void(int)> before = nullptr, std::vector<std::string> extra = {}) {
    ScriptedInput script([&](int line, std::string* text) {
      const int point = line / 2;
      if (point >= 5) return false;
      if (line % 2 == 0) {
        if (before) before(point);
        sim_->setLevel(kPercents[point]);
        text->clear();
      } else {
        *text = refs ? refs(point) : "";
      }
      return true;
    });
    std::istream in(&script);
    std::vector<std::string> args = At({"verify", "--settle", "0", "--reads", "3", "--dir", dir_,
                                        "--engineer", "Иванов", "--ambient", "23 C, 45 %"});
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

  std::string dir_;
};

TEST_F(VerifyTest, ACalibratedDevicePasses) {
#ifdef R740_PROTOCOL_PDF_TOOL
  setenv("R740_PROTOCOL_PDF", R740_PROTOCOL_PDF_TOOL, 1);
#endif
  const CliRun r = Check();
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
  EXPECT_NE(laid.str().find("Итог: соответствует классу точности"), std::string::npos);
  EXPECT_NE(laid.str().find("Иванов"), std::string::npos);
#endif
  EXPECT_NE(r.out.find("точка 2 из 5: 25 % - подайте на вход 18.75 мВ и нажмите Enter"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("итог: соответствует классу\n"), std::string::npos);
  const nlohmann::json j = Json(r);
  EXPECT_EQ(j["device"]["address"], 5);
  EXPECT_EQ(j["engineer"], "Иванов");
  EXPECT_EQ(j["ambient"], "23 C, 45 %");
  EXPECT_EQ(j["configuration"]["input_range_text"], "0...75мВ");
  EXPECT_EQ(j["calibration"]["pwm1_high"], 3000);
  EXPECT_EQ(j["verdict"], "pass");
  ASSERT_EQ(j["points"].size(), 5u);
  for (int k = 0; k < 5; ++k) {
    const nlohmann::json& p = j["points"][k];
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(p["level"].get<double>(), 0.75 * kPercents[k]);
    // 4...20 mA gives 4 + 0.16 mA per %; -5...+5 mA gives -5 + 0.1 mA per %.
    EXPECT_DOUBLE_EQ(p["channels"]["output1"]["expected"].get<double>(), 4 + 0.16 * kPercents[k]);
    EXPECT_DOUBLE_EQ(p["channels"]["output2"]["expected"].get<double>(), -5 + 0.1 * kPercents[k]);
    EXPECT_EQ(p["channels"]["output1"]["source"], "device");
    EXPECT_EQ(p["channels"]["output1"]["reads"], 3);
    // Within half a duty count of the stage.
    EXPECT_LT(std::fabs(p["channels"]["output1"]["error_percent"].get<double>()), 0.05);
    EXPECT_LT(std::fabs(p["channels"]["input"]["error_percent"].get<double>()), 0.01);
    EXPECT_EQ(p["verdict"], "pass");
  }
}

TEST_F(VerifyTest, AnOutputOffBeyondTheClassFails) {
  // 0.1 mA on 16 mA is 0.625 %: beyond 0.5 %. 0.04 mA on 10 mA is 0.4 %: within.
  sim_->command("error out1 0 0.1");
  sim_->command("error out2 0 0.04");
  const CliRun r = Check();
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("не соответствует классу\n"), std::string::npos);
  // The verdicts a person reads are words, not the JSON's values.
  EXPECT_NE(r.out.find("% - не годен\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("% - годен\n"), std::string::npos) << r.out;
  for (const char* word : {"pass", "fail"}) EXPECT_EQ(r.out.find(word), std::string::npos) << word;
  const nlohmann::json j = Json(r);
  EXPECT_EQ(j["verdict"], "fail");
  for (const nlohmann::json& p : j["points"]) {
    EXPECT_NEAR(p["channels"]["output1"]["error_percent"].get<double>(), 0.625, 0.03);
    EXPECT_EQ(p["channels"]["output1"]["verdict"], "fail");
    EXPECT_NEAR(p["channels"]["output2"]["error_percent"].get<double>(), 0.4, 0.03);
    EXPECT_EQ(p["channels"]["output2"]["verdict"], "pass");
    EXPECT_EQ(p["verdict"], "fail");
  }
}

TEST_F(VerifyTest, TypedReferenceReadingsTakePrecedenceAndTheCsvReadsBack) {
  // The device is right; the meter shows output 1 0.12 mA high (0.75 %) and says nothing
  // of output 2, except at 100 % where it shows 5.03 mA (0.3 %).
  const CliRun r = Check([](int k) {
    const std::string out1 = std::to_string(4 + 0.16 * kPercents[k] + 0.12);
    return k == 4 ? out1 + " 5,03" : out1;
  });
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  const nlohmann::json j = Json(r);
  for (int k = 0; k < 5; ++k) {
    const nlohmann::json& c = j["points"][k]["channels"];
    EXPECT_EQ(c["output1"]["source"], "reference");
    EXPECT_NEAR(c["output1"]["error_percent"].get<double>(), 0.75, 1e-4);
    EXPECT_EQ(c["output1"]["verdict"], "fail");
    EXPECT_EQ(c["output2"]["source"], k == 4 ? "reference" : "device");
  }
  EXPECT_NEAR(j["points"][4]["channels"]["output2"]["error_percent"].get<double>(), 0.3, 1e-4);

  // The CSV: a field block, a blank line, then a row per point and channel.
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
  EXPECT_EQ(fields["verdict"], "fail");
  std::getline(in, line);
  std::vector<std::string> header;
  std::istringstream hs(line);
  for (std::string cell; std::getline(hs, cell, ',');) header.push_back(cell);
  ASSERT_EQ(header.size(), 13u);
  int rows = 0;
  while (std::getline(in, line)) {
    std::map<std::string, std::string> row;
    std::istringstream rs(line);
    for (size_t i = 0; i < header.size(); ++i) std::getline(rs, row[header[i]], ',');
    const int k = rows / 3;
    const nlohmann::json& c = j["points"][k]["channels"][row["channel"]];
    EXPECT_DOUBLE_EQ(std::stod(row["percent"]), kPercents[k]);
    EXPECT_EQ(row["unit"], "мВ");
    EXPECT_NEAR(std::stod(row["expected"]), c["expected"].get<double>(), 1e-9);
    EXPECT_NEAR(std::stod(row["error_percent"]), c["error_percent"].get<double>(), 1e-6);
    EXPECT_EQ(row["source"], c["source"].get<std::string>());
    EXPECT_EQ(row["verdict"], c["verdict"].get<std::string>());
    ++rows;
  }
  EXPECT_EQ(rows, 15);
}

TEST_F(VerifyTest, ADeviceVanishingAtTheThirdPointKeepsTheFirstTwo) {
  const CliRun r = Check(nullptr, [&](int k) {
    if (k == 2) sim_->stop();
  });
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("проверка прервана: точка 50 %"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("не измерены точки: 50, 75, 100 %"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("итог: проверка не завершена\n"), std::string::npos);
  const nlohmann::json j = Json(r);
  EXPECT_EQ(j["verdict"], "missing");
  EXPECT_EQ(j["missing_points"], nlohmann::json({50, 75, 100}));
  EXPECT_EQ(j["points"][0]["verdict"], "pass");
  EXPECT_EQ(j["points"][1]["verdict"], "pass");
  EXPECT_EQ(j["points"][2]["measured"], false);
  EXPECT_FALSE(j["stopped"].get<std::string>().empty());
}

TEST_F(VerifyTest, AnUnprogrammedRangeStopsBeforeAnyPoint) {
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_inp_range, 0xFF));
  const CliRun r = Check();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("проверка не начата: диапазон входа: код 255 не известен"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("точка"), std::string::npos);
  for (const sim::RequestRecord& q : sim_->requests()) EXPECT_NE(q.start, reg::IR_outputI_1);
  struct stat st;
  EXPECT_NE(stat(dir_.c_str(), &st), 0);
}

// The window keeps the check's settings in [проверка]; the command line takes them where it
// is given nothing, and what it is given wins. A stored value out of range is passed over.
TEST_F(VerifyTest, TheSettingsFileGivesWhatTheCommandLineDoesNot) {
  const std::string settings = File("r740tm.ini");
  std::ofstream(settings) << "[проверка]\nПОВЕРИТЕЛЬ=Сидорова\nТОЧЕК=3\nОТСЧЕТОВ=4\n"
                             "ВЫДЕРЖКА_МС=0\nКЛАСС=0.25\n";
  sim_->setLevel(50);
  std::vector<std::string> args =
      At({"verify", "--settings", settings, "--dir", dir_, "--apply", "/bin/true"});
  CliRun r = Cli(args);
  ASSERT_EQ(r.code, 1) << r.out << r.err;
  nlohmann::json j = Json(r);
  EXPECT_EQ(j["engineer"], "Сидорова");
  EXPECT_EQ(j["points"].size(), 3u);
  EXPECT_EQ(j["reads"], 4);
  EXPECT_EQ(j["settle_ms"], 0);
  EXPECT_EQ(j["limit_percent"], 0.25);
  EXPECT_EQ(j["points"][1]["channels"]["output1"]["reads"], 4);

  std::ofstream(settings) << "[проверка]\nПОВЕРИТЕЛЬ=Сидорова\nТОЧЕК=40\nОТСЧЕТОВ=0\n"
                             "ВЫДЕРЖКА_МС=0\nКЛАСС=-1\n";
  args = At({"verify", "--settings", settings, "--dir", dir_, "--apply", "/bin/true", "--engineer",
             "Иванов", "--reads", "2"});
  r = Cli(args);
  ASSERT_EQ(r.code, 1) << r.out << r.err;
  j = Json(r);
  EXPECT_EQ(j["engineer"], "Иванов");
  EXPECT_EQ(j["points"].size(), 5u);
  EXPECT_EQ(j["reads"], 2);
  EXPECT_EQ(j["limit_percent"], 0.5);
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
  std::vector<std::string> args =
      At({"verify", "--settle", "0", "--reads", "2", "--dir", dir_, "--apply", link + " ;"});
  const CliRun r = Cli(args);
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  std::ifstream in(log);
  std::stringstream s;
  s << in.rdbuf();
  // ";" reaches the command as a word: no shell sees it.
  EXPECT_EQ(s.str(),
            "2 ; 0 0 мВ\n2 ; 18.75 25 мВ\n2 ; 37.5 50 мВ\n2 ; 56.25 75 мВ\n2 ; 75 100 мВ\n");
  // The source stayed at 50 %: only that point passes.
  const nlohmann::json j = Json(r);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(j["points"][k]["verdict"], k == 2 ? "pass" : "fail") << k;

  const CliRun refused =
      Cli(At({"verify", "--settle", "0", "--dir", dir_, "--apply", "/bin/false"}));
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("проверка прервана: --apply /bin/false 0: код 1"), std::string::npos)
      << refused.err;
  EXPECT_EQ(Json(refused)["missing_points"].size(), 5u);
}

}  // namespace
}  // namespace clitest
