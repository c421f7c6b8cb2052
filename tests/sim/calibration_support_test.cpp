// What the calibration tests need from the simulator: input registers held at chosen values,
// and the values of every write in the request log. Checked with libmodbus as the master.
#include <array>

#include "device/register_map.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

constexpr uint16_t kCounts = reg::IR_freqCounts;  // IR 28..41
constexpr int kCountWords = 14;

class CalibrationSupportTest : public SimTest {
 protected:
  std::array<uint16_t, kCountWords> ReadCounts(modbus_t* m) {
    std::array<uint16_t, kCountWords> words{};
    EXPECT_EQ(modbus_read_input_registers(m, kCounts, kCountWords, words.data()), kCountWords);
    return words;
  }
};

TEST_F(CalibrationSupportTest, HeldInputRegistersAnswerUntilReleased) {
  StartSim();
  Modbus m = Master(sim_->rs485Path(), 9600, 1);
  ASSERT_TRUE(m);
  const std::array<uint16_t, kCountWords> model = ReadCounts(m.get());
  ASSERT_NE(model, (std::array<uint16_t, kCountWords>{}));  // the model counts something

  ASSERT_TRUE(sim_->holdInput(1, kCounts, 0x0001));
  ASSERT_TRUE(sim_->holdInput(1, kCounts + 1, 0x2345));
  EXPECT_EQ(sim_->command("hold 41 65535"), "IR 41 held at 65535\n");
  std::array<uint16_t, kCountWords> expected = model;
  expected[0] = 0x0001;
  expected[1] = 0x2345;
  expected[13] = 65535;
  // The model goes on for the rest of the block, and the reply's CRC is right for the new
  // words, or libmodbus would refuse it.
  EXPECT_EQ(ReadCounts(m.get()), expected);
  EXPECT_EQ(sim_->command("input 28 2"), "IR 28 = 1\nIR 29 = 9029\n");

  sim_->releaseInput(1, kCounts);
  expected[0] = model[0];
  EXPECT_EQ(ReadCounts(m.get()), expected);
  EXPECT_EQ(sim_->command("release 41"), "IR 41 follows the model\n");
  expected[13] = model[13];
  EXPECT_EQ(ReadCounts(m.get()), expected);
  sim_->releaseInputs();
  EXPECT_EQ(ReadCounts(m.get()), model);
}

TEST_F(CalibrationSupportTest, OnlyInputRegistersOfAPresentDeviceCanBeHeld) {
  StartSim();
  EXPECT_FALSE(sim_->holdInput(2, kCounts, 1));  // no device at address 2
  EXPECT_FALSE(sim_->holdInput(1, 600, 1));      // not in the input map
  EXPECT_FALSE(sim_->holdInput(1, reg::IR_name + 5, 1));
  for (const char* line : {"hold 600 1", "hold 28", "hold 28 70000", "release", "release 600"})
    EXPECT_EQ(sim_->command(line).rfind("error: ", 0), 0u) << line;
  EXPECT_EQ(sim_->command("release all"), "no input register held\n");
}

TEST_F(CalibrationSupportTest, TheLogCarriesWhatEachWriteSent) {
  StartSim();
  Modbus m = Master(sim_->rs485Path(), 9600, 1);
  ASSERT_TRUE(m);
  const uint16_t point[2] = {1, 0};
  uint16_t read[4];
  ASSERT_EQ(modbus_write_register(m.get(), reg::HR_PWML1, 905), 1);          // function 6
  ASSERT_EQ(modbus_write_registers(m.get(), reg::HR_MinFreq, 2, point), 2);  // function 16
  ASSERT_EQ(modbus_read_registers(m.get(), reg::HR_MinFreq, 4, read), 4);    // no values
  EXPECT_EQ(modbus_write_register(m.get(), reg::HR_eprom_cmd, 3), -1);       // refused
  ASSERT_TRUE(sim_->waitForRequests(4, 5000));

  struct Expected {
    uint8_t function;
    uint16_t start, count;
    std::vector<uint16_t> values;
    bool answered;
  } const expected[] = {
      {6, reg::HR_PWML1, 1, {905}, true},
      {16, reg::HR_MinFreq, 2, {1, 0}, true},
      {3, reg::HR_MinFreq, 4, {}, true},
      {6, reg::HR_eprom_cmd, 1, {3}, true},  // an exception reply is still a reply
  };
  const std::vector<sim::RequestRecord> log = sim_->requests();
  ASSERT_EQ(log.size(), std::size(expected));
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].function, expected[i].function);
    EXPECT_EQ(log[i].start, expected[i].start);
    EXPECT_EQ(log[i].count, expected[i].count);
    EXPECT_EQ(log[i].values, expected[i].values);
    EXPECT_EQ(log[i].answered, expected[i].answered);
  }
  const std::string text = sim_->command("log");
  EXPECT_NE(text.find("fn 16 start 12 count 2 at 9600 answered values 1 0\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("fn 3 start 12 count 4 at 9600 answered\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace simtest
