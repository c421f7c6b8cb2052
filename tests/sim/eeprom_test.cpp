// HR 7 = 85 stores the PWM calibration into the state file; a restart starts from it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "device/register_map.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// Options puts the state file in this test's runtime directory. Register reads unit 1 through the
// simulator; a failed read counts as a non-fatal failure and returns 0.
class EepromTest : public SimTest {
 protected:
  sim::Simulator::Options Options() {
    sim::Simulator::Options options;
    options.stateFile = runtime_.path() + "/eeprom.txt";
    return options;
  }
  uint16_t Register(uint16_t reg) {
    uint16_t value = 0;
    EXPECT_TRUE(sim_->getRegister(1, reg, &value));
    return value;
  }
};

TEST_F(EepromTest, StoredDutiesSurviveARestartAndUnstoredOnesDoNot) {
  StartSim(Options());
  // Captured before any write, so the test can check that the unstored write is gone after the
  // restart.
  const uint16_t defaultH1 = Register(reg::HR_PWMH1);
  {
    Modbus m = Master(sim_->rs485Path(), 9600, 1);
    ASSERT_TRUE(m);
    ASSERT_EQ(modbus_write_register(m.get(), reg::HR_PWML1, 905), 1);
    ASSERT_EQ(modbus_write_register(m.get(), reg::HR_maxPWM2H, 3500), 1);
    // The store command saves the duties written so far. HR_PWMH1, written after it, must fall
    // back to defaultH1 after the restart.
    ASSERT_EQ(modbus_write_register(m.get(), reg::HR_eprom_cmd, reg::kEepromStoreCommand), 1);
    ASSERT_EQ(modbus_write_register(m.get(), reg::HR_PWMH1, 3111), 1);  // never stored
  }
  sim_->stop();
  // The same Options give the same state file, so this start loads what was stored.
  StartSim(Options());
  EXPECT_EQ(Register(reg::HR_PWML1), 905);
  EXPECT_EQ(Register(reg::HR_maxPWM2H), 3500);
  EXPECT_EQ(Register(reg::HR_PWMH1), defaultH1);
}

TEST_F(EepromTest, WithoutAStateFileARestartForgetsEverything) {
  // With no stateFile, the store command is still answered, but nothing carries over to the next
  // start.
  StartSim();
  const uint16_t defaultL2 = Register(reg::HR_PWML2);
  {
    Modbus m = Master(sim_->rs485Path(), 9600, 1);
    ASSERT_EQ(modbus_write_register(m.get(), reg::HR_PWML2, 1000), 1);
    ASSERT_EQ(modbus_write_register(m.get(), reg::HR_eprom_cmd, reg::kEepromStoreCommand), 1);
  }
  sim_->stop();
  StartSim();
  EXPECT_EQ(Register(reg::HR_PWML2), defaultL2);
}

TEST_F(EepromTest, AStateFileItCannotUnderstandStopsTheStart) {
  // A terminal escape sequence followed by 100000 characters. The error must neither pass the
  // control bytes through nor echo the whole line.
  const std::string hostile = "HR 16 \x1b]2;owned\x07" + std::string(100000, 'x');
  struct Case {
    std::string contents;
    std::string where;
  } cases[] = {
      {"device 1\nHR 2048 5\n", "eeprom.txt:2"},  // only duties live there
      {"device 1\nHR 16 70000\n", "eeprom.txt:2"},
      {"HR 16 5\n", "eeprom.txt:1"},  // no device yet
      {"device 99999999999999999999\n", "eeprom.txt:1"},
      {"device 1\n" + hostile + "\n", "eeprom.txt:2"},
      {"device 1\n" + std::string(1 << 20, '#'), "eeprom.txt:2: line longer than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    sim::Simulator::Options options = Options();
    // Each case truncates and rewrites the file. A local simulator is used because start must
    // fail.
    std::ofstream(options.stateFile, std::ios::trunc) << c.contents;
    sim::Simulator simulator(options);
    std::string error;
    EXPECT_FALSE(simulator.start(&error));
    EXPECT_NE(error.find(c.where), std::string::npos) << error;
    // The message shows the line, but no control bytes and not all of it.
    EXPECT_LT(error.size(), runtime_.path().size() + 200);
    // With a signed char, bytes above 0x7F are negative and pass, so only bytes 0..0x1F fail the
    // check.
    for (char ch : error) EXPECT_FALSE(ch >= 0 && ch < 0x20);
  }
}

TEST_F(EepromTest, OnlyARegularFileCanBeTheStore) {
  const std::string fifo = runtime_.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A directory, a character device and the FIFO made above must each be refused, with the path
  // named in the message.
  for (const std::string& path : {runtime_.path(), std::string("/dev/zero"), fifo}) {
    SCOPED_TRACE(path);
    sim::Simulator::Options options;
    options.stateFile = path;
    sim::Simulator simulator(options);
    std::string error;
    EXPECT_FALSE(simulator.start(&error));
    EXPECT_NE(error.find(path + " is not a regular file"), std::string::npos) << error;
  }
}

TEST_F(EepromTest, TheStoreIsWrittenThroughANewFileNotThroughALinkPlacedBesideIt) {
  const std::string dir = runtime_.path() + "/state";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  sim::Simulator::Options options;
  options.stateFile = dir + "/eeprom.txt";
  const std::string victim = dir + "/victim.txt";
  std::ofstream(victim) << "keep\n";
  // Where a fixed temporary name would have been.
  ASSERT_EQ(symlink(victim.c_str(), (options.stateFile + ".tmp").c_str()), 0);
  StartSim(options);
  {
    Modbus m = Master(sim_->rs485Path(), 9600, 1);
    ASSERT_TRUE(m);
    ASSERT_EQ(modbus_write_register(m.get(), reg::HR_PWML1, 905), 1);
    ASSERT_EQ(modbus_write_register(m.get(), reg::HR_eprom_cmd, reg::kEepromStoreCommand), 1);
  }
  // The file is written just after the reply has gone out.
  for (int i = 0; i < 300 && access(options.stateFile.c_str(), F_OK) != 0; ++i) usleep(10000);
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep\n");
  std::ifstream stored(options.stateFile);
  const std::string text(std::istreambuf_iterator<char>(stored), {});
  EXPECT_NE(text.find("HR 16 905"), std::string::npos) << text;
  // No temporary file is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // The list is sorted because directory order is unspecified.
  std::sort(names.begin(), names.end());
  // The eeprom.txt.tmp entry is the planted link itself. Any other extra name would be a leftover
  // of the write.
  EXPECT_EQ(names, (std::vector<std::string>{"eeprom.txt", "eeprom.txt.tmp", "victim.txt"}));
}

}  // namespace
}  // namespace simtest
