// r740tm-cli through Ethernet gateways: against libmodbus as a Modbus TCP server holding the
// device's registers, and over several lines at once.
#include <gtest/gtest.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli_fixture.h"
#include "device/register_table.h"

namespace {

using namespace clitest;
using nlohmann::json;

// libmodbus as a Modbus TCP server on the loopback, one client at a time, with a register
// map that a test fills.
class LibmodbusTcpServer {
 public:
  // The context is created with port 0, so modbus_tcp_listen gets a kernel-chosen port, and
  // getsockname reads it back for port() and name().
  LibmodbusTcpServer() {
    ctx_ = modbus_new_tcp("127.0.0.1", 0);
    // Holding registers 0..2099 and input registers 0..599, with no coils or discrete inputs.
    // CopyDevice writes blocks at their own start offsets, so every block must fit inside these
    // sizes.
    map_ = modbus_mapping_new_start_address(0, 0, 0, 0, 0, 2100, 0, 600);
    listen_ = modbus_tcp_listen(ctx_, 1);
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is checked only between clients, in serve()'s poll loop, so the join waits for any
  // connected client to leave first.
  ~LibmodbusTcpServer() {
    stop_ = true;
    thread_.join();
    close(listen_);
    modbus_mapping_free(map_);
    modbus_free(ctx_);
  }
  // True only when the context, the register map and the listening socket were all created.
  bool ok() const { return ctx_ && map_ && listen_ >= 0; }
  uint16_t port() const { return port_; }
  std::string name() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  modbus_mapping_t* map() { return map_; }

 private:
  // Accepts one client and answers its requests from map_ until modbus_receive fails, as it does
  // when the client closes. modbus_close then drops that client, while the listening socket stays
  // open for the next one.
  void serve() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int server = listen_;
      if (modbus_tcp_accept(ctx_, &server) < 0) continue;
      uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
      for (;;) {
        const int rc = modbus_receive(ctx_, query);
        // A return of 0 means there is nothing to answer, so the loop receives again without
        // replying.
        if (rc > 0) {
          modbus_reply(ctx_, query, rc, map_);
        } else if (rc < 0) {
          break;  // the client has gone
        }
      }
      modbus_close(ctx_);
    }
  }

  modbus_t* ctx_ = nullptr;
  modbus_mapping_t* map_ = nullptr;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class NetCliTest : public CliTest {
 protected:
  // Copies every block the tool reads from the simulated device at address into the server.
  void CopyDevice(uint8_t address, LibmodbusTcpServer& server) {
    // Reads the simulated device directly over its serial line at 9600 baud 8N1, the speed the
    // tests give the device.
    modbus_t* rtu = modbus_new_rtu(sim_->rs485Path().c_str(), 9600, 'N', 8, 1);
    ASSERT_NE(rtu, nullptr);
    modbus_set_slave(rtu, address);
    ASSERT_EQ(modbus_connect(rtu), 0);
    for (const auto& list : {regtable::ConfigBlocks(), regtable::MeasuredBlocks()}) {
      for (const regtable::Block& b : list) {
        // Function 3 blocks land in the holding-register table and all others in the
        // input-register table, each at the device's own register numbers. The server then answers
        // the same reads with the same words.
        uint16_t* into = b.function == 3 ? server.map()->tab_registers + b.start
                                         : server.map()->tab_input_registers + b.start;
        const int n = b.function == 3 ? modbus_read_registers(rtu, b.start, b.count, into)
                                      : modbus_read_input_registers(rtu, b.start, b.count, into);
        // A short read stops the copy here, with the block's start register in the message.
        ASSERT_EQ(n, b.count) << b.start;
      }
    }
    modbus_close(rtu);
    modbus_free(rtu);
  }
};

// The device's registers behind a Modbus TCP server read as the device itself reads, and a
// restore writes through it.
TEST_F(NetCliTest, ReadAndRestoreThroughALibmodbusTcpServer) {
  StartSim({{5, 9600}});
  LibmodbusTcpServer server;
  ASSERT_TRUE(server.ok());
  CopyDevice(5, server);

  // The same read is made twice, once straight from the device on the serial line and once through
  // the server, and must give equal JSON apart from measured values.
  const CliRun direct = Cli(At({"read", "--json"}));
  ASSERT_EQ(direct.code, 0) << direct.err;
  const CliRun viaTcp = Cli({"read", "--json", "--port", server.name(), "--address", "5"});
  ASSERT_EQ(viaTcp.code, 0) << viaTcp.err;
  const json a = json::parse(direct.out), b = json::parse(viaTcp.out);
  EXPECT_EQ(b["name"], "R740ТМ");
  EXPECT_EQ(a["version"], b["version"]);
  size_t compared = 0;
  // Entries are paired by position, which holds only while both reads list the same registers in
  // the same order.
  for (size_t i = 0; i < a["values"].size(); ++i) {
    if (a["values"][i]["section"] == "measured") continue;  // the model moves on
    EXPECT_EQ(a["values"][i], b["values"][i]);
    ++compared;
  }
  // Keeps the loop from passing with nothing compared, for instance if the values arrays came back
  // empty.
  EXPECT_GT(compared, 40u);

  const std::string saved = File("tcp.json");
  const CliRun backup = Cli({"backup", saved, "--port", server.name(), "--address", "5"});
  ASSERT_EQ(backup.code, 0) << backup.err;
  const uint16_t range = server.map()->tab_registers[reg::HR_inp_range];
  // Picks a value different from the current one (7 unless it is already 7), so the restore has a
  // real write to make and the check below cannot pass by default.
  const uint32_t wanted = range == 7 ? 6 : 7;
  const std::string changed = ChangedBackup(saved, "changed.json", {{"inp_range", wanted}});
  const CliRun restore =
      Cli({"restore", changed, "--keep-line", "--port", server.name(), "--address", "5"});
  ASSERT_EQ(restore.code, 0) << restore.err;
  // The new value must appear in the server's own map, which shows it went through the Modbus TCP
  // path and not the serial line.
  EXPECT_EQ(server.map()->tab_registers[reg::HR_inp_range], wanted);
  // HR 1 is the register the output names for inp_range.
  EXPECT_NE(restore.out.find("записан HR 1"), std::string::npos) << restore.out;
}

// Two lines, one on a pseudo-terminal and one behind a gateway: one table, each device with
// its port, and how many devices each line has.
TEST_F(NetCliTest, ScanOfTwoLinesMergesThem) {
  // The second simulator holds device 9 behind an RTU-over-TCP gateway, so the two lines carry
  // different addresses inside the 4..10 scan range.
  StartSim({{5, 9600}, {6, 9600}});
  sim::Simulator::Options options;
  options.name = "second";
  options.devices = {{9, 9600}};
  options.noise = false;
  options.rtuTcp = "0";
  sim::Simulator second(options);
  std::string error;
  ASSERT_TRUE(second.start(&error)) << error;
  SetReplyLatencyAllowance(100);  // every silent probe costs it
  const std::string gateway = "rtu+tcp://127.0.0.1:" + std::to_string(second.rtuTcpPort());
  const std::vector<std::string> lines = {"scan",   "--from",          "4",      "--to", "10",
                                          "--port", sim_->rs485Name(), "--port", gateway};
  const CliRun text = Cli(lines);
  ASSERT_EQ(text.code, 0) << text.err;
  // Text columns are padded to the longest port name plus one space. For example, a 25-character
  // gateway and a 10-character line name give 16 spaces after the line name, while the gateway row
  // gets one.
  const std::string pad(
      sim_->rs485Name().size() < gateway.size() ? gateway.size() - sim_->rs485Name().size() + 1 : 1,
      ' ');
  EXPECT_NE(text.out.find(sim_->rs485Name() + pad + "5        9600    нет     1          R740ТМ"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find(sim_->rs485Name() + pad + "6 "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(gateway + " 9        9600"), std::string::npos) << text.out;
  // Per-line device counts go to stderr, leaving stdout for the table.
  EXPECT_NE(text.err.find(sim_->rs485Name() + ": приборов: 2"), std::string::npos) << text.err;
  EXPECT_NE(text.err.find(gateway + ": приборов: 1"), std::string::npos) << text.err;

  std::vector<std::string> asJson = lines;
  asJson.push_back("--json");
  const CliRun j = Cli(asJson);
  ASSERT_EQ(j.code, 0) << j.err;
  const json found = json::parse(j.out);
  // Three entries: the serial-line devices first, starting at address 5, with the gateway's device
  // 9 last.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0]["port"], sim_->rs485Name());
  EXPECT_EQ(found[0]["address"], 5);
  EXPECT_EQ(found[2]["port"], gateway);
  EXPECT_EQ(found[2]["address"], 9);
  EXPECT_EQ(found[2]["name"], "R740ТМ");

  // One line that fails does not hide the other's devices.
  const CliRun broken = Cli({"scan", "--from", "4", "--to", "6", "--port", sim_->rs485Name(),
                             "--port", "tcp://no-such-host.invalid"});
  EXPECT_EQ(broken.code, 1);
  EXPECT_NE(broken.out.find(sim_->rs485Name()), std::string::npos) << broken.out;
  EXPECT_NE(broken.err.find("no-such-host.invalid не найден"), std::string::npos) << broken.err;
  second.stop();
}

// read and backup on two lines: a reading per device with its port, a backup file per line.
TEST_F(NetCliTest, ReadAndBackupOfTwoLines) {
  // Both lines hold a device at address 5; their inp_range values, 2 and 6, tell the readings
  // apart.
  StartSim({{5, 9600}});
  sim::Simulator::Options options;
  options.name = "second";
  options.devices = {{5, 9600}};
  options.noise = false;
  options.tcp = "0";
  sim::Simulator second(options);
  std::string error;
  ASSERT_TRUE(second.start(&error)) << error;
  ASSERT_TRUE(second.setRegister(5, reg::HR_inp_range, 6));
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_inp_range, 2));
  const std::string gateway = "tcp://127.0.0.1:" + std::to_string(second.tcpPort());
  const std::vector<std::string> line = {"--address",       "5",      "--port",
                                         sim_->rs485Name(), "--port", gateway};
  std::vector<std::string> args = {"read", "--json"};
  args.insert(args.end(), line.begin(), line.end());
  const CliRun read = Cli(args);
  ASSERT_EQ(read.code, 0) << read.err;
  const json readings = json::parse(read.out);
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_EQ(readings[0]["port"], sim_->rs485Name());
  EXPECT_EQ(readings[1]["port"], gateway);
  for (size_t i = 0; i < 2; ++i) {
    for (const json& v : readings[i]["values"]) {
      if (v["key"] == "inp_range") {
        // Reading 0 is the serial line's and reading 1 the gateway's, as the port checks above
        // establish.
        EXPECT_EQ(v["value"], i == 0 ? 2 : 6);
      }
    }
  }
  EXPECT_NE(read.err.find("прочитано приборов: 2 из 2"), std::string::npos) << read.err;

  const std::string dir = File("backups");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  args = {"backup", dir};
  args.insert(args.end(), line.begin(), line.end());
  const CliRun backup = Cli(args);
  ASSERT_EQ(backup.code, 0) << backup.err;
  cli::Configuration first, other;
  ASSERT_FALSE(cli::LoadBackup(dir + "/" + sim_->rs485Name() + ".json", &first).failed());
  ASSERT_FALSE(
      cli::LoadBackup(dir + "/tcp_127.0.0.1_" + std::to_string(second.tcpPort()) + ".json", &other)
          .failed())
      << backup.out;
  EXPECT_EQ(first.values["inp_range"], 2u);
  EXPECT_EQ(other.values["inp_range"], 6u);
  second.stop();
}

}  // namespace
