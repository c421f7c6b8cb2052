// Commissioning a batch from a script: units at the factory address one after another, each
// with the template's configuration, its own calibration and its own address, and a log line
// per unit; refusals that write nothing.
#include "cli_fixture.h"

namespace {

using namespace clitest;

// Reads the file line by line; getline drops each newline, and a file that cannot be opened gives
// an empty vector, so a missing log shows up as a size mismatch.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Helpers for the commissioning tests, built on the CLI fixture's simulator and file helpers; they
// assume StartSim has already run.
class CommissionTest : public CliTest {
 protected:
  // A template made from the factory unit at address 1 with a configuration of its own, and
  // a calibration that must never reach a unit.
  std::string Template() {
    // Backs up the unit at address 1, then changes three configuration fields and two calibration
    // fields (MinFreq and PWML1 lie in HR_MinFreq..HR_maxPWM2H), so any unit ending up with the
    // template's calibration would show that it leaked.
    EXPECT_EQ(Cli(At({"backup", File("factory.json")}, 1)).code, 0);
    return ChangedBackup(File("factory.json"), "template.json",
                         {{"inp_range", 7},
                          {"kTransI", 300},
                          {"uart2_tUart", 800},
                          {"MinFreq", 123456},
                          {"PWML1", 900}});
  }
  // The port is passed by name rather than through At(), so no address is given and the command
  // finds the unit itself; extra options go after the port.
  CliRun Commission(const std::string& tmpl, int to, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"commission",       tmpl,     "--to-address",
                                     std::to_string(to), "--port", sim_->rs485Name()};
    args.insert(args.end(), more.begin(), more.end());
    return Cli(args);
  }
  // Reads every calibration register from HR_MinFreq through HR_maxPWM2H inclusive, one Register
  // call each.
  std::vector<uint16_t> Calibration(uint8_t address) {
    std::vector<uint16_t> words;
    for (uint16_t r = reg::HR_MinFreq; r <= reg::HR_maxPWM2H; ++r)
      words.push_back(Register(address, r));
    return words;
  }
};

// The simulator starts with one unit at 1; after each unit moves to its new address a fresh unit
// is connected at {1, 9600}, so three factory units pass through address 1 in turn.
TEST_F(CommissionTest, ThreeUnitsAtTheFactoryAddressBecomeTwoThreeAndFour) {
  StartSim({{1, 9600}});
  const std::string tmpl = Template();
  const std::string log = File("batch.csv");
  std::map<int, std::vector<uint16_t>> own;
  for (int unit = 0; unit < 3; ++unit) {
    if (unit > 0) {
      std::string error;
      ASSERT_TRUE(sim_->connect({1, 9600}, &error)) << error;
    }
    const int to = 2 + unit;
    // Taken before commissioning, while the unit still sits at address 1, so it is the unit's own
    // factory calibration.
    own[to] = Calibration(1);
    const CliRun run =
        Commission(tmpl, to, {"--serial", "А-10" + std::to_string(unit), "--log", log});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("прибор настроен: адрес " + std::to_string(to) + ", 9600 бод"),
              std::string::npos)
        << run.out;
    uint16_t none = 0;
    // getRegister fails because nothing answers at address 1 once the unit has moved.
    EXPECT_FALSE(sim_->getRegister(1, reg::HR_inp_range, &none)) << "a unit left at address 1";
  }
  for (int to = 2; to <= 4; ++to) {
    const uint8_t a = static_cast<uint8_t>(to);
    EXPECT_EQ(Register(a, reg::HR_inp_range), 7) << to;
    EXPECT_EQ(Register(a, reg::HR_kTransI), 300) << to;
    EXPECT_EQ(Register(a, reg::HR_uart2_tUart), 800) << to;
    EXPECT_EQ(Register(a, reg::HR_int_sysnum), to);
    EXPECT_EQ(Calibration(a), own[to]) << "unit at " << to << " kept its own calibration";
  }
  // Different calibrations per unit; otherwise the own-calibration check above could pass even if
  // calibration were copied between units.
  EXPECT_NE(own[2], own[3]);
  // The store command never went out: no duty was written.
  for (const sim::RequestRecord& r : sim_->requests()) {
    const bool write = r.function == reg::kWriteSingle || r.function == reg::kWriteMultiple;
    EXPECT_FALSE(write && r.start >= reg::HR_MinFreq && r.start <= reg::HR_maxPWM2H)
        << "HR " << r.start << " written at " << int(r.address);
    EXPECT_FALSE(write && r.start == reg::HR_eprom_cmd);
  }
  const std::vector<std::string> lines = Lines(log);
  // Each run appends to the same log, so the heading is written once and each unit adds one line.
  ASSERT_EQ(lines.size(), 4u) << "a heading and three units";
  EXPECT_EQ(lines[0],
            "время;заводской номер;прежняя линия;новый адрес;шаблон;результат;причина;"
            "протокол");
  for (int unit = 0; unit < 3; ++unit) {
    const std::string& l = lines[1 + unit];
    // The empty field between the last two semicolons is the reason column, which stays blank for
    // a unit that was configured.
    EXPECT_NE(l.find(";А-10" + std::to_string(unit) + ";адрес 1, 9600 бод;" +
                     std::to_string(2 + unit) + ";" + tmpl + ";настроен;;"),
              std::string::npos)
        << l;
  }
}

TEST_F(CommissionTest, TargetThatAnswersIsRefusedWithNothingWritten) {
  StartSim({{1, 9600}, {3, 9600}});
  const std::string tmpl = Template();
  sim_->clearRequests();
  // With a .json log name the line is written as JSON keys rather than in the semicolon form used
  // for batch.csv.
  const std::string log = File("batch.json");
  const CliRun run = Commission(tmpl, 3, {"--serial", "Б7", "--log", log});
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("адрес 3 занят: там уже отвечают: адрес 3, 9600 бод"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("ничего не записано"), std::string::npos) << run.err;
  EXPECT_EQ(Writes(), 0u);
  // The unit at 1 keeps its factory input range of 3, not the template's 7, which confirms that
  // nothing was written.
  EXPECT_EQ(Register(1, reg::HR_inp_range), 3);
  const std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"serial\": \"Б7\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"new_address\": 3"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"result\": \"не настроен\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"reason\": \"адрес 3 занят"), std::string::npos) << lines[0];
}

// The unit takes its new address but its reply is lost: its state is said as a restore says
// it, the unit is recorded as not done with what was written, and the next unit goes on.
TEST_F(CommissionTest, AUnitThatStopsAnsweringIsRecordedTrulyAndTheBatchGoesOn) {
  StartSim({{1, 9600}});
  const std::string tmpl = Template();
  const std::string log = File("batch.csv");
  std::string error;
  // The unit applies the first write to HR 2048 but its reply is dropped once; later exchanges are
  // answered.
  ASSERT_TRUE(sim_->addFault("silent 2048 writes times=1", &error)) << error;
  const CliRun lost = Commission(tmpl, 2, {"--serial", "В1", "--log", log});
  EXPECT_EQ(lost.code, 1) << lost.out << lost.err;
  EXPECT_NE(lost.err.find("нет ответа на HR 2048"), std::string::npos) << lost.err;
  EXPECT_NE(lost.err.find("значит, записано"), std::string::npos) << lost.err;
  // The template's input range is readable at the new address 2, so the writes did reach the unit
  // even though one reply was lost.
  EXPECT_EQ(Register(2, reg::HR_inp_range), 7);

  // Another factory unit takes address 1 for the second run of the batch.
  ASSERT_TRUE(sim_->connect({1, 9600}, &error)) << error;
  const CliRun next = Commission(tmpl, 3, {"--serial", "В2", "--log", log});
  EXPECT_EQ(next.code, 0) << next.out << next.err;
  const std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find(";В1;адрес 1, 9600 бод;2;" + tmpl + ";не настроен;"), std::string::npos)
      << lines[1];
  EXPECT_NE(lines[1].find("значит, записано"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(";В2;адрес 1, 9600 бод;3;" + tmpl + ";настроен;"), std::string::npos)
      << lines[2];
}

// --verify runs the check at the unit's new line and files its protocol; a unit that fails
// it is recorded as such, with the protocol to show why.
TEST_F(CommissionTest, TheCheckRunsAtTheNewLineAndItsProtocolIsLogged) {
  StartSim({{1, 9600}});
  const std::string tmpl = Template();
  const std::string log = File("batch.json");
  const std::string dir = File("protocols");
  // /bin/true as the apply step, with two points, no settle time and one read, keeps the check
  // short; exit code 1 means the unit was configured but failed the check.
  const CliRun run =
      Commission(tmpl, 7,
                 {"--log", log, "--verify", "--serial", "Б-7", "--apply", "/bin/true", "--points",
                  "2", "--settle", "0", "--reads", "1", "--dir", dir});
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("прибор настроен: адрес 7"), std::string::npos) << run.out;
  // The log names the protocol by its number, the one its file carries.
  const std::string mark = "протокол № ";
  const size_t at = run.out.find(mark);
  ASSERT_NE(at, std::string::npos) << run.out;
  // The number runs from the end of the mark to the end of that output line.
  const std::string number =
      run.out.substr(at + mark.size(), run.out.find('\n', at) - at - mark.size());
  // The file name carries the serial as "B-7" in Latin letters while the serial given was the
  // Cyrillic "Б-7".
  EXPECT_NE(run.out.find("протокол: " + dir + "/B-7_" + number + ".json"), std::string::npos)
      << run.out;
  const std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"protocol\": \"" + number + "\""), std::string::npos)
      << lines[0] << "\n"
      << number;
  EXPECT_NE(lines[0].find("\"reason\": \"настроен, но проверка точности"), std::string::npos)
      << lines[0];
  // The check read the measured values of the unit at its new address, and of no other.
  size_t measured = 0;
  for (const sim::RequestRecord& r : sim_->requests()) {
    // Input-register reads in the text block, from IR_name up to the end of the version text, are
    // left out; only measured-value reads count.
    const bool text = r.start >= reg::IR_name && r.start < reg::IR_version + reg::kTextRegisters;
    if (r.function != reg::kReadInput || text) continue;
    EXPECT_EQ(r.address, 7) << r.start;
    ++measured;
  }
  EXPECT_GT(measured, 0u);
}

TEST_F(CommissionTest, BadTemplatesAndPlacesAreRefusedBeforeAnythingIsSent) {
  StartSim({{1, 9600}});
  const std::string tmpl = Template();
  // A truncated JSON document, and one of a different kind, give two different template failures.
  std::ofstream(File("broken.json")) << "{\"format\": \"r740tm-backup\", \"values\": {";
  std::ofstream(File("other.json")) << "{\"kind\": \"r740tm-accuracy-protocol\"}";
  {
    std::ifstream in(tmpl);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("\"inp_range\"");
    ASSERT_NE(at, std::string::npos);
    // 11 is the length of the quoted key "inp_range", so the template keeps all its text but has
    // the misspelled key in that key's place.
    std::ofstream(File("no_range.json"))
        << text.substr(0, at) << "\"inp_rang\"" << text.substr(at + 11);
  }
  // A directory where the log file should go, so opening the log fails.
  mkdir(File("a_directory").c_str(), 0700);
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {{"commission", File("broken.json"), "--to-address", "2"},
       "шаблон " + File("broken.json") + " отвергнут: "},
      {{"commission", File("other.json"), "--to-address", "2"}, "шаблон " + File("other.json")},
      {{"commission", File("no_range.json"), "--to-address", "2"},
       "шаблон " + File("no_range.json") + " отвергнут: ключ \"inp_rang\""},
      {{"commission", File("missing.json"), "--to-address", "2"}, "шаблон " + File("missing.json")},
      {{"commission", tmpl, "--to-address", "248"}, "--to-address: нужно число 1..247"},
      {{"commission", tmpl, "--to-address", "1"}, "адрес 1 - заводской"},
      {{"commission", tmpl}, "нужен --to-address N"},
      {{"commission", tmpl, "--to-address", "2", "--verify"}, "--verify: нужен заводской номер"},
      {{"commission", tmpl, "--to-address", "2", "--verify", "--serial", "В-1", "--meter", "нет"},
       "--verify: --meter: эталона с заводским номером нет"},
      {{"commission", tmpl, "--to-address", "2", "--verify", "--serial", "В-1", "--rule", "x"},
       "--verify: --rule: нужно simple"},
      {{"commission", tmpl, "--to-address", "2", "--log", File("a_directory")},
       "журнал " + File("a_directory")},
  };
  sim_->clearRequests();
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--port");
    args.push_back(sim_->rs485Name());
    const CliRun run = Cli(args);
    // Every bad template, option or log path ends with exit code 2 and names its cause on standard
    // error.
    EXPECT_EQ(run.code, 2) << c.said << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  // All the cases together sent no requests at all, so each refusal happened before the port was
  // used.
  EXPECT_TRUE(sim_->requests().empty()) << sim_->requests().size() << " requests";
}

}  // namespace
