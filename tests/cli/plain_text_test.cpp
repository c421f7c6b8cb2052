// What r740tm-cli tells a person is plain Russian: no register keys, English words or parity
// option spellings. JSON keys, CSV headers and option names stay as scripts know them.
#include <regex>

#include "cli_fixture.h"
#include "lines.h"

namespace {

using namespace clitest;

// The first internal word in text, or "" when there is none.
std::string InternalWord(const std::string& text) {
  static const std::regex words(
      "sys_?num|scor|ск=|OK port|\\b(none|odd|even|pass|fail|usage|error|cannot)\\b",
      std::regex::icase);
  // A program identifier: lower-case letters joined by an underscore (environment variables,
  // which the user types, are upper-case).
  static const std::regex identifier("\\b[a-z][A-Za-z0-9]*_[A-Za-z][A-Za-z0-9_]*");
  std::smatch m;
  if (std::regex_search(text, m, words) || std::regex_search(text, m, identifier)) return m.str();
  return std::string();
}

TEST_F(CliTest, EveryTextForAPersonIsPlainRussian) {
  StartSim({{5, 9600}, {7, 19200}});
  const std::string a = File("a.json");
  ASSERT_EQ(Cli(At({"backup", a})).code, 0);
  const std::string b = ChangedBackup(
      a, "b.json", {{"int_sysnum", 9}, {"int_scor", 3}, {"int_parity", 2}, {"inp_range", 7}});
  const std::string erased = ChangedBackup(a, "erased.json", {{"int_sysnum", 0}});
  const std::string port = sim_->rs485Name();
  const std::vector<std::vector<std::string>> runs = {
      {"--help"},
      {"scan", "--help"},
      {"read", "--help"},
      {"backup", "--help"},
      {"restore", "--help"},
      {"diff", "--help"},
      {"monitor", "--help"},
      {"verify", "--help"},
      {"frobnicate"},
      {"read", "--port", port, "--address", "5", "--parity", "space"},
      {"read", "--port", port, "--address", "0"},
      {"read", "--port", port, "--address", "5", "--baud", "1234"},
      {"read", "--port", port, "--address", "5", "--stop-bits", "3"},
      {"read", "--port", port, "--json", "--csv"},
      {"scan", "--port", port, "--from", "9", "--to", "3"},
      {"scan", "--port", port, "--from", "1", "--to", "2"},
      {"monitor", "--params", "1,2"},
      {"verify", "--port", port, "--limit", "x"},
      {"restore", File("missing.json"), "--port", port, "--address", "5"},
      {"restore", erased, "--port", port, "--address", "5"},
      {"scan", "--port", port, "--from", "4", "--to", "8", "--all-speeds"},
      {"read", "--port", port, "--address", "5"},
      {"diff", a, b},
      {"restore", b, "--dry-run", "--port", port, "--address", "5"},
  };
  for (const std::vector<std::string>& args : runs) {
    const CliRun r = Cli(args);
    std::string call;
    for (const std::string& s : args) call += s + " ";
    EXPECT_FALSE(r.out.empty() && r.err.empty()) << call;
    EXPECT_EQ(InternalWord(r.out), "") << call << "\n" << r.out;
    EXPECT_EQ(InternalWord(r.err), "") << call << "\n" << r.err;
  }
  // The parity a person reads is the window's; the same words are taken back as options.
  const CliRun scan = Cli(
      {"scan", "--port", port, "--from", "5", "--to", "5", "--baud", "9600", "--parity", "нет"});
  EXPECT_EQ(scan.code, 0) << scan.err;
  EXPECT_NE(scan.out.find("9600    нет "), std::string::npos) << scan.out;
}

// Backups taken from several lines are named after the port in Latin letters only.
TEST(CliFileNames, BackupNamesAreLatinOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"tcp://10.0.0.5:502", "tcp_10.0.0.5_502"},
      {"/dev/ttyUSB0", "dev_ttyUSB0"},
      {"Стенд-1", "Stend-1"},
      {"щит №2", "shchit_2"},
      {"", "port"},
  };
  for (const auto& c : cases) {
    const std::string name = cli::PortFileName(c.first);
    EXPECT_EQ(name, c.second) << c.first;
    for (unsigned char ch : name) EXPECT_LT(ch, 0x80) << c.first;
  }
}

}  // namespace
