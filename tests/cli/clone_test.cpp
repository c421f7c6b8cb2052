// Cloning one unit's configuration onto others, and restores that stop part-way: what the
// devices hold afterwards, read with libmodbus, against what r740tm-cli said.
#include <errno.h>
#include <fcntl.h>
#include <modbus.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_fixture.h"

namespace {

using namespace clitest;

// Holding registers as libmodbus, an independent master, reads them.
std::vector<uint16_t> ReadWithLibmodbus(const std::string& path, int address, int start,
                                        int count) {
  std::vector<uint16_t> words(static_cast<size_t>(count), 0xDEAD);
  modbus_t* bus = modbus_new_rtu(path.c_str(), 9600, 'N', 8, 1);
  EXPECT_NE(bus, nullptr);
  if (!bus) return words;
  modbus_set_slave(bus, address);
  modbus_set_response_timeout(bus, 2, 0);
  EXPECT_EQ(modbus_connect(bus), 0) << modbus_strerror(errno);
  EXPECT_EQ(modbus_read_registers(bus, start, count, words.data()), count)
      << "address " << address << ": " << modbus_strerror(errno);
  modbus_close(bus);
  modbus_free(bus);
  return words;
}

// The holding register of a one-register field.
int Reg(const std::string& key) { return cli::FindField(key)->reg; }

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(CliTest, CloneLoopKeepsEachUnitsCalibrationAndAddress) {
  StartSim({{1, 9600}, {2, 9600}, {3, 9600}});
  // Each unit its own calibration (HR 12-27); the master a configuration of its own.
  std::map<int, std::vector<uint16_t>> calibration;
  for (int a = 1; a <= 3; ++a) {
    for (uint16_t r = reg::HR_MinFreq; r <= reg::HR_maxPWM2H; ++r) {
      const uint16_t v = static_cast<uint16_t>(1000 * a + 37 * r);
      ASSERT_TRUE(sim_->setRegister(static_cast<uint8_t>(a), r, v));
      calibration[a].push_back(v);
    }
  }
  ASSERT_TRUE(sim_->setRegister(1, reg::HR_inp_range, 7));
  ASSERT_TRUE(sim_->setRegister(1, reg::HR_kTransI, 300));
  ASSERT_TRUE(sim_->setRegister(1, reg::HR_uart2_tUart, 800));

  // The README's loop, each target backed up first.
  ASSERT_EQ(Cli(At({"backup", File("master.json")}, 1)).code, 0);
  sim_->clearRequests();
  for (int a : {2, 3}) {
    const CliRun own = Cli(At({"backup", File("unit" + std::to_string(a) + ".json")}, a));
    ASSERT_EQ(own.code, 0) << own.err;
    const CliRun restore = Cli(At({"restore", File("master.json"), "--keep-line"}, a));
    ASSERT_EQ(restore.code, 0) << restore.err;
    EXPECT_NE(restore.out.find("оставлен HR 12-13 (частота ПНЧ при 0%): "), std::string::npos)
        << restore.out;
    EXPECT_NE(restore.err.find("ШИМ: не менялись"), std::string::npos) << restore.err;
    const CliRun diff = Cli(At({"diff", File("master.json"), "--device", "--keep-line"}, a));
    EXPECT_EQ(diff.code, 0) << diff.out << diff.err;
    EXPECT_EQ(diff.out, "различий нет\n");
  }
  for (const sim::RequestRecord& r : sim_->requests()) {
    if (r.function != reg::kWriteSingle && r.function != reg::kWriteMultiple) continue;
    EXPECT_FALSE(r.start == reg::HR_eprom_cmd) << "EEPROM store sent to " << int(r.address);
    EXPECT_FALSE(r.start >= reg::HR_MinFreq && r.start <= reg::HR_maxPWM2H)
        << "HR " << r.start << " written at " << int(r.address);
  }
  for (int a = 1; a <= 3; ++a) {
    EXPECT_EQ(ReadWithLibmodbus(sim_->rs485Path(), a, reg::HR_MinFreq, 16), calibration[a])
        << "unit " << a;
    const std::vector<uint16_t> config = ReadWithLibmodbus(sim_->rs485Path(), a, 0, 2);
    EXPECT_EQ(config[1], 7) << "unit " << a;  // HR 1, the master's input range
    EXPECT_EQ(ReadWithLibmodbus(sim_->rs485Path(), a, reg::HR_kTransI, 1)[0], 300);
    EXPECT_EQ(ReadWithLibmodbus(sim_->rs485Path(), a, reg::HR_uart2_tUart, 1)[0], 800);
    EXPECT_EQ(ReadWithLibmodbus(sim_->rs485Path(), a, reg::HR_int_sysnum, 1)[0], a);
  }
}

TEST_F(CliTest, RestoreOntoALineInUseIsRefusedWithNothingWritten) {
  // Unit 4 at 19200 shares the line with units 1 and 2 at 9600.
  StartSim({{1, 9600}, {2, 9600}, {4, 19200}});
  ASSERT_EQ(Cli(At({"backup", File("one.json")}, 1)).code, 0);
  // Each also changes a configuration register, which must not be written either.
  const std::string ofOne = ChangedBackup(File("one.json"), "of-one.json", {{"typ_output1", 0}});
  const std::string toFour = ChangedBackup(
      File("one.json"), "to-four.json", {{"typ_output1", 0}, {"int_sysnum", 4}, {"int_scor", 3}});
  const std::string fastTwo = ChangedBackup(
      File("one.json"), "fast-two.json", {{"typ_output1", 0}, {"int_sysnum", 2}, {"int_scor", 3}});
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"another unit's address", {"restore", ofOne}, 1, "там уже отвечают: адрес 1, 9600 бод"},
      {"an address in use at the new speed",
       {"restore", toFour},
       1,
       "там уже отвечают: адрес 4, 19200 бод"},
      {"its own address at a free speed, listed only",
       {"restore", fastTwo, "--dry-run"},
       0,
       "будет записан HR 2049 (RS-485: скорость): 2 (9600 бод) -> 3 (19200 бод)"},
      {"forced, listed only",
       {"restore", toFour, "--force", "--dry-run"},
       0,
       "внимание: там уже отвечают: адрес 4, 19200 бод"},
  };
  for (const Case& c : cases) {
    sim_->clearRequests();
    const CliRun r = Cli(At(c.args, 2));
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << c.what << ": " << r.out << r.err;
    EXPECT_EQ(Writes(), 0u) << c.what;
    if (c.code != 0) {
      EXPECT_NE(r.err.find("записей сделано: 0 из "), std::string::npos) << c.what << ": " << r.err;
    }
  }
  EXPECT_EQ(ReadWithLibmodbus(sim_->rs485Path(), 2, reg::HR_int_sysnum, 2),
            (std::vector<uint16_t>{2, 2}));
}

// A restore that stops part-way: the summary's account must be what the device now holds.
TEST_F(CliTest, StoppedRestoreEndsWithASummaryOfTheDevicesRealState) {
  StartSim({{5, 9600}});
  ASSERT_EQ(Cli(At({"backup", File("a.json")})).code, 0);
  // Written in this order: HR 2, HR 16, the store, HR 53, HR 54, and HR 2048 in the last case
  // alone (a probe of a new address costs a silent exchange).
  std::map<std::string, uint32_t> changes = {
      {"typ_output1", 0}, {"PWML1", 700}, {"kTransU", 5}, {"ResI", 7}};
  const std::string changed = ChangedBackup(File("a.json"), "b.json", changes);
  changes["int_sysnum"] = 9;
  const std::string moved = ChangedBackup(File("a.json"), "moved.json", changes);
  struct Case {
    const char* what;
    const char* fault;
    bool move;
    std::set<std::string> applied;  // what the device holds from the backup afterwards
    int done;                       // the writes the summary counts
    int wrote;                      // the "wrote" lines, which need a reply
    const char* unknown;
    const char* duties;
    const char* line;
  };
  const Case cases[] = {
      {"a lost reply to an applied write",
       "silent 53 times=1 writes",
       false,
       {"typ_output1", "PWML1", "kTransU"},
       4,
       3,
       "HR 53 (коэф. трансформации по напряжению): 1 -> 5: нет ответа (65535); прочитано, адрес 5, "
       "9600 бод, паритет нет, "
       "стопбит 1 (порт r740tm-sim-rs485): 5, значит, записано",
       "изменены и сохранены",
       "прибор отвечает: адрес 5, 9600 бод"},
      {"a device gone silent",
       "silent 53 after=1",
       false,
       {"typ_output1", "PWML1", "kTransU"},
       3,
       3,
       "HR 53 (коэф. трансформации по напряжению): 1 -> 5: нет ответа (65535); прибор не отвечает",
       "изменены и сохранены",
       "неизвестна: прибор не отвечает, адрес 5"},
      {"a refusal",
       "exception:3 53 writes",
       false,
       {"typ_output1", "PWML1"},
       3,
       3,
       "none",
       "изменены и сохранены",
       "прибор отвечает: адрес 5, 9600 бод"},
      {"a refused store",
       "exception:4 7",
       false,
       {"typ_output1", "PWML1"},
       2,
       2,
       "none",
       "изменены, но НЕ сохранены",
       "прибор отвечает: адрес 5, 9600 бод"},
      {"a lost reply to the address write",
       "silent 2048 times=1 writes",
       true,
       {"typ_output1", "PWML1", "kTransU", "ResI", "int_sysnum"},
       6,
       5,
       "прочитано, адрес 9, 9600 бод",
       "изменены и сохранены",
       "прибор отвечает: адрес 9, 9600 бод"},
  };
  for (const Case& c : cases) {
    sim_->clearFaults();
    // Back to the device as the backup found it (only the last case moves it).
    ASSERT_EQ(Cli(At({"restore", File("a.json"), "--with-calibration"})).code, 0) << c.what;
    std::string error;
    ASSERT_TRUE(sim_->addFault(c.fault, &error)) << error;
    const CliRun r = Cli(At({"restore", c.move ? moved : changed, "--with-calibration"}));
    EXPECT_EQ(r.code, 1) << c.what << ": " << r.err;
    sim_->clearFaults();
    EXPECT_NE(
        r.err.find("записей сделано: " + std::to_string(c.done) + " из " + (c.move ? "6" : "5")),
        std::string::npos)
        << c.what << ": " << r.err;
    const std::string unknown =
        std::string(c.unknown) == "none" ? "состояние неизвестно: нет\n" : c.unknown;
    EXPECT_NE(r.err.find(unknown), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(std::string("ШИМ: ") + c.duties), std::string::npos)
        << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << c.what << ": " << r.err;
    // Every "wrote" line is a write the device holds.
    const int at = c.applied.count("int_sysnum") ? 9 : 5;
    for (const auto& change : changes) {
      if (change.first == "int_sysnum" && !c.move) continue;
      const uint16_t now = ReadWithLibmodbus(sim_->rs485Path(), at, Reg(change.first), 1)[0];
      EXPECT_EQ(now == change.second, c.applied.count(change.first) == 1)
          << c.what << ": " << change.first;
    }
    EXPECT_EQ(Count(r.out, "записан "), c.wrote) << c.what << ": " << r.out;
  }
}

// r740tm-cli as a program with its output on pipes; SIGTERM once its first write line has come.
struct Stopped {
  int status = -1;
  std::string out;
  std::string err;
};

Stopped RunAndTerminateAfterFirstWrite(const std::vector<std::string>& args) {
  Stopped run;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::vector<char*> argv = {const_cast<char*>(R740TM_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(R740TM_CLI, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  bool sent = false;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    run.out.append(buffer, static_cast<size_t>(n));
    if (!sent && run.out.find("записан ") != std::string::npos) {
      kill(child, SIGTERM);
      sent = true;
    }
  }
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) {
    run.err.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  close(err[0]);
  waitpid(child, &run.status, 0);
  return run;
}

TEST_F(CliTest, SigtermEndsARestoreAfterTheExchangeInFlightWithItsSummary) {
  StartSim({{5, 9600}}, true);
  ASSERT_EQ(Cli(At({"backup", File("a.json")})).code, 0);
  const std::map<std::string, uint32_t> changes = {{"typ_output1", 0},    {"nominalI_for75mB", 50},
                                                   {"kol_rejectbits", 5}, {"kTransI", 7},
                                                   {"kTransU", 8},        {"ResI", 9},
                                                   {"ResU", 10},          {"uart2_tUart", 900}};
  const std::string changed = ChangedBackup(File("a.json"), "b.json", changes);
  // Each write's reply comes late (well within --timeout): the signal is sure to find the
  // restore running, most likely waiting on a reply.
  std::string error;
  ASSERT_TRUE(sim_->addFault("late:150 writes", &error)) << error;
  sim_->clearRequests();
  // Not a terminal: the lines must come as they happen, not when the program ends.
  const Stopped run = RunAndTerminateAfterFirstWrite(
      At({"restore", changed, "--port", sim_->rs485Path(), "--timeout", "2000"}));
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by a signal: " << run.err;
  EXPECT_EQ(WEXITSTATUS(run.status), 128 + SIGTERM) << run.err;
  EXPECT_NE(run.err.find("остановлено сигналом SIGTERM"), std::string::npos) << run.err;
  const int wrote = Count(run.out, "записан ");
  EXPECT_GE(wrote, 1);
  EXPECT_LT(wrote, 8) << run.out;
  EXPECT_NE(run.err.find("записей сделано: " + std::to_string(wrote) + " из 8\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("состояние неизвестно: нет\n"), std::string::npos) << run.err;
  // Every write sent was answered and is on the device; none is missing from the account.
  size_t writes = 0;
  for (const sim::RequestRecord& r : sim_->requests()) {
    if (r.function != reg::kWriteSingle && r.function != reg::kWriteMultiple) continue;
    ++writes;
    EXPECT_TRUE(r.answered) << "HR " << r.start;
  }
  EXPECT_EQ(writes, static_cast<size_t>(wrote));
  int applied = 0;
  for (const auto& change : changes) {
    applied += ReadWithLibmodbus(sim_->rs485Path(), 5, Reg(change.first), 1)[0] == change.second;
  }
  EXPECT_EQ(applied, wrote);
}

// A commissioning stopped the same way: the unit stays at its factory line with the writes
// made so far, said on standard error and in the log line.
TEST_F(CliTest, SigtermStopsACommissioningBetweenWritesAndTheLogSaysWhatWasMade) {
  StartSim({{1, 9600}}, true);
  ASSERT_EQ(Cli(At({"backup", File("a.json")}, 1)).code, 0);
  const std::string tmpl = ChangedBackup(
      File("a.json"), "template.json",
      {{"typ_output1", 0}, {"kol_rejectbits", 5}, {"kTransI", 7}, {"kTransU", 8}, {"ResI", 9}});
  std::string error;
  ASSERT_TRUE(sim_->addFault("late:150 writes", &error)) << error;
  const std::string log = File("batch.csv");
  const Stopped run =
      RunAndTerminateAfterFirstWrite({"commission", tmpl, "--to-address", "2", "--log", log,
                                      "--port", sim_->rs485Path(), "--timeout", "2000"});
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by a signal: " << run.err;
  EXPECT_EQ(WEXITSTATUS(run.status), 128 + SIGTERM) << run.err;
  const int wrote = Count(run.out, "записан ");
  EXPECT_GE(wrote, 1);
  EXPECT_LT(wrote, 6) << run.out;
  const std::string made = "записей сделано: " + std::to_string(wrote) + " из 6";
  EXPECT_NE(run.err.find("остановлено сигналом SIGTERM перед "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(made), std::string::npos) << run.err;
  uint16_t address = 0;
  EXPECT_TRUE(sim_->getRegister(1, reg::HR_int_sysnum, &address)) << "still at the factory line";
  std::ifstream in(log);
  std::string heading, line;
  std::getline(in, heading);
  std::getline(in, line);
  EXPECT_NE(line.find(";не настроен;"), std::string::npos) << line;
  EXPECT_NE(line.find(made), std::string::npos) << line;
}

}  // namespace
