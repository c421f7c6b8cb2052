// The control channel, as the program's standard input and the tests use it.
#include "device/register_map.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

class ControlTest : public SimTest {};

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

}  // namespace
}  // namespace simtest
