// The simulator's gain and offset errors, read by libmodbus as a program would.
#include <cmath>

#include "device/register_map.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

class MeasureErrorTest : public SimTest {
 protected:
  float ReadFloat(uint16_t reg) {
    Modbus m = Master(sim_->rs485Path(), 9600, 1);
    uint16_t words[2] = {};
    EXPECT_EQ(modbus_read_input_registers(m.get(), reg, 2, words), 2);
    return modbus_get_float_abcd(words);
  }
};

TEST_F(MeasureErrorTest, OptionsAndCommandsShiftTheReadings) {
  sim::Simulator::Options options;
  options.noise = false;
  options.level = 50;
  options.errors = {"input:0,1", "out1:1,0.05"};
  StartSim(options);
  sim_->command("set 2 2");  // output 1: 4...20 mA
  sim_->command("set 3 1");  // output 2: 0...20 mA
  // The device believes it sees 51 %: its outputs follow that level.
  EXPECT_FLOAT_EQ(ReadFloat(reg::IR_kFreq_proc), 5100.0f);
  const float out2At51 = ReadFloat(reg::IR_outputI_2);
  const float out1 = ReadFloat(reg::IR_outputI_1);

  EXPECT_EQ(sim_->command("error input 0 0"),
            "error input gain 0 % offset 0 %\nerror out1 gain 1 % offset 0.05 mA\n"
            "error out2 gain 0 % offset 0 mA\n");
  EXPECT_FLOAT_EQ(ReadFloat(reg::IR_kFreq_proc), 5000.0f);
  const float out1At50 = ReadFloat(reg::IR_outputI_1);
  const float out2At50 = ReadFloat(reg::IR_outputI_2);
  // 1 % of the input range moves output 2 by 1 % of its 20 mA, within a duty count.
  EXPECT_NEAR(out2At51 - out2At50, 0.2, 0.01);

  EXPECT_NE(sim_->command("error out2 -2 -0.1").find("error out2 gain -2 % offset -0.1 mA"),
            std::string::npos);
  EXPECT_NEAR(ReadFloat(reg::IR_outputI_2), out2At50 * 0.98 - 0.1, 1e-4);
  sim_->command("error off");
  const float clean = ReadFloat(reg::IR_outputI_1);
  EXPECT_NEAR(out1At50, clean * 1.01 + 0.05, 1e-4);
  EXPECT_NEAR(out1, (clean + 0.16) * 1.01 + 0.05, 0.01);  // 51 %: 1 % of 16 mA more
  EXPECT_EQ(sim_->command("error out3 1"),
            "error: error rule is input|out1|out2:GAIN[,OFFSET], not \"out3:1\"\n");
}

TEST_F(MeasureErrorTest, TheInputReadingGoesBeyondTheRangeEnds) {
  sim::Simulator::Options options;
  options.noise = false;
  options.level = 100;
  options.errors = {"input:1"};
  StartSim(options);
  EXPECT_FLOAT_EQ(ReadFloat(reg::IR_kFreq_proc), 10100.0f);
}

TEST(MeasureErrorStart, ABadRuleStopsTheStart) {
  TempRuntimeDir runtime;
  sim::Simulator::Options options;
  options.errors = {"out1:x"};
  sim::Simulator simulator(options);
  std::string error;
  EXPECT_FALSE(simulator.start(&error));
  EXPECT_NE(error.find("out1:x"), std::string::npos);
}

}  // namespace
}  // namespace simtest
