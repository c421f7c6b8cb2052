// Gateways over the loopback: the window's full read-out through the simulator's Modbus TCP
// and transparent gateways by our link, beside libmodbus's TCP client on the same Modbus TCP
// gateway; a scan of 247 addresses through each kind of gateway, of silent units and of units
// the gateway answers with 0x0B; r740tm-cli's scan of four lines at once against one line
// alone; and with --soak SECONDS, polling through each kind while a proxy cycles through the
// network's faults, with the process's memory and descriptors before and after. Prints
// figures; asserts nothing.
#include <dirent.h>
#include <modbus.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "cli.h"
#include "device/register_map.h"
#include "devicecodec/devicecodec.h"
#include "fault_proxy.h"
#include "link/link.h"
#include "portlib/net_port.h"
#include "portlib/portlib.h"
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

long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n - 3;  // ".", ".." and the directory's own
}

// Polls a read-out block through each kind of gateway behind a proxy that goes through the
// faults in turn, a few seconds each with a clean spell between; counts what came back and
// whether each clean spell was answered again.
void Soak(const sim::Simulator& forTcp, const sim::Simulator& forRtu, int seconds) {
  using proxy::Fault;
  const struct {
    Fault fault;
    int ms;
    uint8_t code;
  } faults[] = {{Fault::Silent, 0, 0},     {Fault::DropMidReply, 0, 0}, {Fault::Delay, 500, 0},
                {Fault::Delay, 2000, 0},   {Fault::Split, 35, 0},       {Fault::Merged, 0, 0},
                {Fault::Repeated, 0, 0},   {Fault::EarlierFirst, 0, 0}, {Fault::WrongIdFirst, 0, 0},
                {Fault::Exception, 0, 10}, {Fault::Exception, 50, 11}};
  // One simulator for each: the gateways of one share its line, one client at a time.
  proxy::FaultProxy tcp(forTcp.tcpPort(), true, Fault::None, 0);
  proxy::FaultProxy rtu(forRtu.rtuTcpPort(), false, Fault::None, 0);
  LineSettings line;
  line.port = "tcp://127.0.0.1:" + std::to_string(tcp.port());
  Link a(line);
  line.port = "rtu+tcp://127.0.0.1:" + std::to_string(rtu.port());
  Link b(line);
  a.open();
  b.open();
  const long rss0 = RssKb();
  const int fds0 = OpenDescriptors();
  long ok = 0, failed = 0, wrong = 0, recovered = 0, spells = 0;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  for (size_t i = 0; Clock::now() < end; ++i) {
    const auto& f = faults[(i / 2) % (sizeof faults / sizeof faults[0])];
    const bool clean = i % 2 == 1;
    tcp.setFault(clean ? Fault::None : f.fault, f.ms, f.code);
    rtu.setFault(clean ? Fault::None : f.fault, f.ms, f.code);
    const Clock::time_point spell = Clock::now() + std::chrono::seconds(clean ? 2 : 4);
    bool answered[2] = {false, false};
    while (Clock::now() < spell) {
      for (int k = 0; k < 2; ++k) {
        Link* link = k == 0 ? &a : &b;
        const uint16_t status = link->readOnce(reg::kReadHolding, reg::HR_int_sysnum, 4);
        if (status == 0) {
          ++ok;
          answered[k] |= clean;
          if (link->rx[4] != 1) ++wrong;  // the address HR 2048 holds
        } else {
          ++failed;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int k = 0; clean && k < 2; ++k) {
      ++spells;
      recovered += answered[k];
      if (!answered[k])
        std::printf("  %s: no answer in the clean spell after fault %zu\n",
                    k == 0 ? "Modbus TCP" : "RTU over TCP",
                    (i / 2) % (sizeof faults / sizeof faults[0]));
    }
  }
  std::printf("soak of %d s through both kinds, the proxy cycling through %zu faults:\n", seconds,
              sizeof faults / sizeof faults[0]);
  std::printf("  exchanges      %ld answered, %ld failed, %ld with another request's values\n", ok,
              failed, wrong);
  std::printf("  clean spells   %ld of %ld answered again\n", recovered, spells);
  std::printf("  RSS            %ld kB -> %ld kB\n", rss0, RssKb());
  std::printf("  descriptors    %d -> %d\n", fds0, OpenDescriptors());
}

// A scan of 1..247 through a proxy that answers every probe with exception 0x0B, as a gateway
// does for an address nothing answers on its serial side.
double TargetFailedScanMs(const sim::Simulator& s, bool mbap, int* found) {
  proxy::FaultProxy p(mbap ? s.tcpPort() : s.rtuTcpPort(), mbap, proxy::Fault::Exception, 0, 11);
  return ScanMs((mbap ? "tcp://127.0.0.1:" : "rtu+tcp://127.0.0.1:") + std::to_string(p.port()),
                found);
}

}  // namespace

int main(int argc, char** argv) {
  TempRuntimeDir runtime;
  if (argc == 3 && std::strcmp(argv[1], "--soak") == 0) {
    auto forTcp = Start("net-bench-soak-tcp", {{1, 9600}});
    auto forRtu = Start("net-bench-soak-rtu", {{1, 9600}});
    Soak(*forTcp, *forRtu, std::atoi(argv[2]));
    return 0;
  }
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
  ms = TargetFailedScanMs(*first, true, &found);
  std::printf("  Modbus TCP, every unit answered by 0x0B   %8.0f ms, %d found\n", ms, found);
  ms = TargetFailedScanMs(*first, false, &found);
  std::printf("  RTU over TCP, every unit answered by 0x0B %8.0f ms, %d found\n", ms, found);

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
