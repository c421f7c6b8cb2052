// The control channel, as the program's standard input and the tests use it.
#include "device/register_map.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

class ControlTest : public SimTest {};

// HR 2049 holds the speed code, and "set" stores 9 unchecked. Both "device" and "status" must
// print such a code raw rather than as a baud rate. Code 0 is printed raw as well, while 4 is
// listed as 38400 baud.
TEST_F(ControlTest, LineSettingsStoredUncheckedAreListedWithoutHarm) {
  StartSim();
  // "set" stores any value; the listings must not index a speed table with it.
  EXPECT_EQ(sim_->command("set 2049 9"), "HR 2049 = 9\n");
  EXPECT_NE(sim_->command("device").find("address 1, speed code 9, parity 0"), std::string::npos);
  EXPECT_NE(sim_->command("status").find("address 1, speed code 9, UART2 off"), std::string::npos);
  EXPECT_EQ(sim_->command("set 2049 0"), "HR 2049 = 0\n");
  EXPECT_NE(sim_->command("device").find("speed code 0"), std::string::npos);
  EXPECT_EQ(sim_->command("set 2049 4"), "HR 2049 = 4\n");
  EXPECT_NE(sim_->command("device").find("address 1, 38400 baud"), std::string::npos);
}

TEST_F(ControlTest, ConnectedUnitsAnswerWithFactorySettingsAndCalibrationsOfTheirOwn) {
  StartSim();
  // These are the refusals, in order: an address already answering, an address outside 1..247, a
  // speed not in the list, and a missing argument.
  EXPECT_EQ(sim_->command("connect 1"), "error: a device answers at address 1 already\n");
  EXPECT_EQ(sim_->command("connect 0"), "error: address is 1..247\n");
  EXPECT_EQ(sim_->command("connect 5:1234"),
            "error: speed is 4800, 9600, 19200, 38400, 57600 or 115200\n");
  EXPECT_EQ(sim_->command("connect"), "error: connect ADDR[:BAUD]\n");
  // The new units are numbered 2 and 3 after the starting unit at address 1. Without ":BAUD" a
  // unit gets 9600 baud.
  EXPECT_NE(sim_->command("connect 5").find("device 2: address 5, 9600 baud"), std::string::npos);
  EXPECT_NE(sim_->command("connect 6:19200").find("device 3: address 6, 19200 baud"),
            std::string::npos);
  std::vector<uint16_t> first, seen;
  for (uint8_t address : {1, 5, 6}) {
    std::vector<uint16_t> own;
    // HR_MinFreq through HR_maxPWM2H is the block compared as each unit's calibration.
    for (uint16_t r = reg::HR_MinFreq; r <= reg::HR_maxPWM2H; ++r) {
      uint16_t v = 0;
      ASSERT_TRUE(sim_->getRegister(address, r, &v));
      own.push_back(v);
    }
    uint16_t v = 0;
    ASSERT_TRUE(sim_->getRegister(address, reg::HR_inp_range, &v));
    EXPECT_EQ(v, 3) << "factory input range at " << int(address);
    // From address 5 on, the block must differ from address 1's and from the one read just before.
    // For address 5 those two are the same block, and for 6 they are different blocks.
    if (!first.empty()) {
      EXPECT_NE(own, first) << "calibration at " << int(address);
      EXPECT_NE(own, seen) << "calibration at " << int(address);
    }
    if (first.empty()) first = own;
    seen = own;
  }
  // It answers on the line, at its own address and speed.
  Modbus master = Master(sim_->rs485Path(), 19200, 6);
  uint16_t address = 0;
  // The unit at 6 is reached at 19200 baud, and HR_int_sysnum reads back its own address.
  ASSERT_EQ(modbus_read_registers(master.get(), reg::HR_int_sysnum, 1, &address), 1);
  EXPECT_EQ(address, 6);
  EXPECT_NE(sim::Simulator::commandHelp().find("connect ADDR[:BAUD]"), std::string::npos);
}

}  // namespace
}  // namespace simtest
