// The simulator's Ethernet gateways and our link layer through them: libmodbus as an
// independent Modbus TCP client, our Link over Modbus TCP, over the simulator's transparent
// gateway and over socat as a transparent gateway in front of the pseudo-terminal.
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "device/device_image.h"
#include "device/register_map.h"
#include "devicecodec/devicecodec.h"
#include "fault_proxy.h"
#include "link/link.h"
#include "modbuslib/modbuslib.h"
#include "portlib/net_port.h"
#include "portlib/portlib.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

Modbus TcpMaster(uint16_t port, int slave, int timeoutMs = 1500) {
  Modbus ctx(modbus_new_tcp("127.0.0.1", port));
  if (!ctx) return ctx;
  modbus_set_slave(ctx.get(), slave);
  modbus_set_response_timeout(ctx.get(), static_cast<uint32_t>(timeoutMs / 1000),
                              static_cast<uint32_t>(timeoutMs % 1000) * 1000);
  if (modbus_connect(ctx.get()) != 0) ctx.reset();
  return ctx;
}

// A loopback port nobody listens on now.
uint16_t FreePort() {
  uint16_t port = 0;
  const int fd = proxy::BindLoopback(&port);
  if (fd >= 0) close(fd);
  return port;
}

// Whether something listens on the loopback port, without connecting: a connection would
// have socat open the line and read from it.
bool Listening(uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

// socat as a transparent gateway between a loopback TCP port and a serial device.
class Socat {
 public:
  Socat(const std::string& device) : port_(FreePort()) {
    const std::string listen =
        "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork";
    const std::string line = "FILE:" + device + ",raw,echo=0";
    pid_ = fork();
    if (pid_ == 0) {
      execlp("socat", "socat", listen.c_str(), line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && !Listening(port_); ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Socat() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return pid_ > 0; }
  uint16_t port() const { return port_; }

 private:
  uint16_t port_;
  pid_t pid_ = -1;
};

bool HaveSocat() { return system("command -v socat >/dev/null 2>&1") == 0; }
bool HaveMbpoll() { return system("command -v mbpoll >/dev/null 2>&1") == 0; }

// What a command prints, standard error included.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

class GatewayTest : public SimTest {
 protected:
  void Start(bool wireTime = false) {
    sim::Simulator::Options options;
    options.devices = {{7, 9600}};
    options.tcp = "0";
    options.rtuTcp = "127.0.0.1:0";
    options.wireTime = wireTime;
    StartSim(options);
    ASSERT_NE(sim_->tcpPort(), 0);
    ASSERT_NE(sim_->rtuTcpPort(), 0);
    // A loaded machine must not turn a late reply into silence.
    SetReplyLatencyAllowance(1000);
  }
  void TearDown() override {
    SetReplyLatencyAllowance(0);
    SimTest::TearDown();
  }
  LineSettings Line(const std::string& port) {
    LineSettings line;
    line.port = port;
    line.address = 7;
    return line;
  }
};

TEST_F(GatewayTest, LibmodbusReadsAndWritesTheModbusTcpSide) {
  Start();
  Modbus m = TcpMaster(sim_->tcpPort(), 7);
  ASSERT_TRUE(m);
  uint16_t line[4] = {};
  ASSERT_EQ(modbus_read_registers(m.get(), reg::HR_int_sysnum, 4, line), 4);
  EXPECT_EQ(line[0], 7);
  EXPECT_EQ(line[1], 2);  // 9600
  ASSERT_EQ(modbus_write_register(m.get(), reg::HR_typ_output1, 3), 1);
  uint16_t value = 0;
  ASSERT_TRUE(sim_->getRegister(7, reg::HR_typ_output1, &value));
  EXPECT_EQ(value, 3);
  uint16_t name[reg::kTextRegisters] = {};
  EXPECT_EQ(modbus_read_input_registers(m.get(), reg::IR_name, reg::kTextRegisters, name),
            reg::kTextRegisters);
  // The device's exception comes back as such; a fault of the line as silence.
  EXPECT_EQ(modbus_write_register(m.get(), 100, 1), -1);
  EXPECT_EQ(errno, EMBXILADD);
  std::string error;
  ASSERT_TRUE(sim_->addFault("silent 2048 times=1", &error)) << error;
  modbus_set_response_timeout(m.get(), 0, 300000);
  EXPECT_EQ(modbus_read_registers(m.get(), reg::HR_int_sysnum, 1, &value), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  modbus_flush(m.get());
  EXPECT_EQ(modbus_read_registers(m.get(), reg::HR_int_sysnum, 1, &value), 1);
  // A unit identifier no device has: silence.
  modbus_set_slave(m.get(), 8);
  EXPECT_EQ(modbus_read_registers(m.get(), reg::HR_int_sysnum, 1, &value), -1);
}

// mbpoll, a Modbus master of its own, reads and writes the Modbus TCP side.
TEST_F(GatewayTest, MbpollReadsAndWritesTheModbusTcpSide) {
  if (!HaveMbpoll()) GTEST_SKIP() << "mbpoll is not installed";
  Start();
  const std::string master =
      "mbpoll -m tcp -a 7 -p " + std::to_string(sim_->tcpPort()) + " -0 -t 4 -o 2 ";
  const std::string read = Output(master + "-r 2048 -c 2 -1 127.0.0.1");
  EXPECT_NE(read.find("[2048]: \t7"), std::string::npos) << read;
  EXPECT_NE(read.find("[2049]: \t2"), std::string::npos) << read;  // 9600
  const std::string write =
      Output(master + "-r " + std::to_string(reg::HR_typ_output1) + " 127.0.0.1 3");
  EXPECT_NE(write.find("Written 1 references"), std::string::npos) << write;
  uint16_t value = 0;
  ASSERT_TRUE(sim_->getRegister(7, reg::HR_typ_output1, &value));
  EXPECT_EQ(value, 3);
}

TEST_F(GatewayTest, ASecondClientWaitsUntilTheFirstHasGone) {
  Start();
  Modbus first = TcpMaster(sim_->tcpPort(), 7);
  ASSERT_TRUE(first);
  uint16_t value = 0;
  ASSERT_EQ(modbus_read_registers(first.get(), reg::HR_int_sysnum, 1, &value), 1);
  Modbus second = TcpMaster(sim_->tcpPort(), 7, 300);
  ASSERT_TRUE(second);  // queued, as a real gateway's listen queue holds it
  EXPECT_EQ(modbus_read_registers(second.get(), reg::HR_int_sysnum, 1, &value), -1);
  EXPECT_EQ(modbus_read_registers(first.get(), reg::HR_int_sysnum, 1, &value), 1);
  first.reset();
  // Its request waited in the queue and is answered now.
  modbus_set_response_timeout(second.get(), 2, 0);
  uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH];
  EXPECT_GT(modbus_receive_confirmation(second.get(), reply), 0);
  value = 0;
  EXPECT_EQ(modbus_read_registers(second.get(), reg::HR_int_sysnum, 1, &value), 1);
  EXPECT_EQ(value, 7);
}

// Our link through each kind of gateway: reads, a write, a fault of the line, and a probe of
// an address nobody has.
TEST_F(GatewayTest, TheLinkReadsAndWritesThroughEachKindOfGateway) {
  Start();
  std::unique_ptr<Socat> socat;
  std::vector<std::string> ports = {"tcp://127.0.0.1:" + std::to_string(sim_->tcpPort()),
                                    "rtu+tcp://127.0.0.1:" + std::to_string(sim_->rtuTcpPort())};
  if (HaveSocat()) {
    socat = std::make_unique<Socat>(sim_->rs485Path());
    ASSERT_TRUE(socat->ok());
    ports.push_back("rtu+tcp://127.0.0.1:" + std::to_string(socat->port()));
  } else {
    ADD_FAILURE() << "socat is not installed (scripts/install-deps brings it)";
  }
  uint16_t output = 0;
  for (const std::string& port : ports) {
    SCOPED_TRACE(port);
    Link link(Line(port));
    ASSERT_EQ(link.open(), 0u);
    ASSERT_EQ(link.readHolding(reg::HR_int_sysnum, 4), 0);
    uint16_t word = 0;
    ASSERT_TRUE(link.holdingWord(reg::HR_int_sysnum, &word));
    EXPECT_EQ(word, 7);
    ASSERT_EQ(link.readInput(reg::IR_name, reg::kTextRegisters), 0);
    EXPECT_EQ(DeviceText(link.image().name), "R740ТМ");
    output = static_cast<uint16_t>((output + 1) % 4);
    sim_->clearRequests();
    ASSERT_EQ(link.writeRegister(reg::HR_typ_output1, output), 0);
    uint16_t value = 0xFFFF;
    ASSERT_TRUE(sim_->getRegister(7, reg::HR_typ_output1, &value));
    EXPECT_EQ(value, output);
    EXPECT_EQ(sim_->requests().size(), 1u);  // written once
    std::string error;
    ASSERT_TRUE(sim_->addFault("silent 2048 times=1", &error)) << error;
    SetReplyLatencyAllowance(0);  // silence costs the whole wait
    EXPECT_EQ(link.readHolding(reg::HR_int_sysnum, 1), kStatusNoAnswer);
    EXPECT_EQ(link.probe(9), kStatusNoAnswer);
    SetReplyLatencyAllowance(1000);
    // A read of another shape first: on a line that keeps its state, its answer settles the
    // silent one's, which would otherwise hold a read of the same shape until the line is quiet.
    EXPECT_EQ(link.readHolding(reg::HR_int_sysnum, 4), 0);
    EXPECT_EQ(link.readHolding(reg::HR_int_sysnum, 1), 0);
    EXPECT_EQ(link.probe(7), 0);
    link.close();
  }
}

// Behind a transparent gateway the line keeps its state: a reply that comes after its wait is
// taken for what it is, never for the next read's.
TEST_F(GatewayTest, ALateReplyThroughATransparentGatewayIsNeverTakenForTheNext) {
  Start(true);
  SetReplyLatencyAllowance(0);
  SetNetworkAllowance(30);
  Link link(Line("rtu+tcp://127.0.0.1:" + std::to_string(sim_->rtuTcpPort())));
  ASSERT_EQ(link.open(), 0u);
  ASSERT_TRUE(sim_->holdInput(7, reg::IR_outputI_1, 0x1111));
  ASSERT_TRUE(sim_->holdInput(7, reg::IR_outputI_2, 0x2222));
  std::string error;
  ASSERT_TRUE(sim_->addFault("late:250 " + std::to_string(reg::IR_outputI_1) + " times=1", &error))
      << error;
  EXPECT_EQ(link.readOnce(reg::kReadInput, reg::IR_outputI_1, 2), kStatusNoAnswer);
  EXPECT_EQ(PendingReplies(link.params()), 1u);
  SetReplyLatencyAllowance(1000);  // a loaded machine must not turn the answer into silence
  const uint16_t status = link.readOnce(reg::kReadInput, reg::IR_outputI_2, 2);
  ASSERT_EQ(status, 0) << link.statusText(status);
  EXPECT_EQ(link.rx[3] << 8 | link.rx[4], 0x2222);
  SetNetworkAllowance(100);
}

}  // namespace
}  // namespace simtest
