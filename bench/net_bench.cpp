// Gateways over the loopback: the window's full read-out through the simulator's Modbus TCP
// and transparent gateways by our link, beside libmodbus's TCP client on the same Modbus TCP
// gateway; a scan of 247 addresses through each kind of gateway; and r740tm-cli's scan of four
// lines at once against one line alone. Prints figures; asserts nothing.
#include <modbus.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "cli.h"
#include "lib/portlib/net_port.h"
#include "lib/portlib/portlib.h"
#include "link/link.h"
#include "sim/simulator.h"
#include "temp_runtime_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::unique_ptr<sim::Simulator> Start(const std::string& name, std::vector<sim::DeviceConfig> d) {
  sim::Simulator::Options options;
  options.name = name;
  options.devices = std::move(d);
  options.noise = false;
  options.tcp = "0";
  options.rtuTcp = "0";
  auto s = std::make_unique<sim::Simulator>(options);
  std::string error;
  if (!s->start(&error)) {
    std::fprintf(stderr, "net_bench: simulator: %s\n", error.c_str());
    std::exit(1);
  }
  return s;
}

std::string Tcp(const sim::Simulator& s) {
  return "tcp://127.0.0.1:" + std::to_string(s.tcpPort());
}
std::string RtuTcp(const sim::Simulator& s) {
  return "rtu+tcp://127.0.0.1:" + std::to_string(s.rtuTcpPort());
}

constexpr int kRounds = 20;

// Read-outs per second by our link; -1 when a read failed.
double OurReadouts(const std::string& port) {
  LineSettings line;
  line.port = port;
  Link link(line);
  if (link.open() != 0) return -1;
  const Clock::time_point start = Clock::now();
  for (int round = 0; round < kRounds; ++round) {
    for (const ReadBlock& b : kFullReadout) {
      if (link.readOnce(b.function, b.start, b.count) != 0) return -1;
    }
  }
  return kRounds * kFullReadoutReads * 1000.0 / MsSince(start);
}

double LibmodbusReadouts(uint16_t port) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  if (!ctx || modbus_connect(ctx) != 0) return -1;
  modbus_set_slave(ctx, 1);
  uint16_t words[16];
  const Clock::time_point start = Clock::now();
  double result = 0;
  for (int round = 0; round < kRounds && result >= 0; ++round) {
    for (const ReadBlock& b : kFullReadout) {
      const int n = b.function == 3 ? modbus_read_registers(ctx, b.start, b.count, words)
                                    : modbus_read_input_registers(ctx, b.start, b.count, words);
      if (n != b.count) result = -1;
    }
  }
  if (result == 0) result = kRounds * kFullReadoutReads * 1000.0 / MsSince(start);
  modbus_close(ctx);
  modbus_free(ctx);
  return result;
}

// A scan's probes of 1..247 with the search's time-outs; ms, and how many answered.
double ScanMs(const std::string& port, int* found) {
  LineSettings line;
  line.port = port;
  Link link(line);
  if (link.open(8) != 0) return -1;
  *found = 0;
  const Clock::time_point start = Clock::now();
  for (int a = 1; a <= 247; ++a) *found += link.probe(static_cast<uint8_t>(a), true) == 0;
  return MsSince(start);
}

double CliScanMs(const std::vector<std::string>& ports, int* code) {
  std::vector<std::string> args = {"scan", "--from", "1", "--to", "247"};
  for (const std::string& p : ports) {
    args.push_back("--port");
    args.push_back(p);
  }
  std::ostringstream out, err;
  const Clock::time_point start = Clock::now();
  *code = cli::Main(args, out, err, false);
  return MsSince(start);
}

}  // namespace

int main() {
  TempRuntimeDir runtime;
  auto first = Start("net-bench-1", {{1, 9600}, {200, 9600}});

  std::printf("full read-out (%d reads) over the loopback, exchanges/s:\n", kFullReadoutReads);
  std::printf("  our link, Modbus TCP      %8.0f\n", OurReadouts(Tcp(*first)));
  std::printf("  our link, RTU over TCP    %8.0f\n", OurReadouts(RtuTcp(*first)));
  std::printf("  libmodbus TCP client      %8.0f\n", LibmodbusReadouts(first->tcpPort()));
  std::printf("  our link, pseudo-terminal %8.0f\n", OurReadouts(first->rs485Name()));

  std::printf("scan of 247 addresses through a gateway (network allowance %u ms):\n",
              NetworkAllowance());
  int found = 0;
  double ms = ScanMs(Tcp(*first), &found);
  std::printf("  Modbus TCP      %8.0f ms, %d found\n", ms, found);
  ms = ScanMs(RtuTcp(*first), &found);
  std::printf("  RTU over TCP    %8.0f ms, %d found\n", ms, found);

  std::vector<std::unique_ptr<sim::Simulator>> lines;
  std::vector<std::string> ports;
  for (int i = 0; i < 4; ++i) {
    lines.push_back(
        Start("net-bench-line" + std::to_string(i), {{static_cast<uint8_t>(10 + i), 9600}}));
    ports.push_back(RtuTcp(*lines.back()));
  }
  int code = 0;
  std::printf("r740tm-cli scan 1..247, RTU over TCP:\n");
  ms = CliScanMs({ports[0]}, &code);
  std::printf("  one line        %8.0f ms (exit %d)\n", ms, code);
  ms = CliScanMs(ports, &code);
  std::printf("  four lines      %8.0f ms (exit %d)\n", ms, code);
  return 0;
}
