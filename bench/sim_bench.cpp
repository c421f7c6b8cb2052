// Exchanges against the simulated transducer: our link layer's probe and read-out blocks,
// libmodbus's master for comparison, and how closely wire time follows the line's timing.
#include <modbus.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/devicecodec/devicecodec.h"
#include "lib/modbuslib/modbuslib.h"
#include "lib/portlib/portlib.h"
#include "link/link.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Block {
  uint8_t function;
  uint16_t start, count;
};
// The blocks of a full read-out.
const Block kReadout[] = {{3, 0, 5},  {3, 5, 2},  {3, 8, 4},  {3, 47, 1}, {3, 28, 4}, {3, 12, 4},
                          {3, 16, 1}, {3, 19, 1}, {3, 22, 1}, {3, 25, 1}, {4, 0, 4},  {4, 6, 8},
                          {4, 14, 3}, {4, 21, 2}, {4, 23, 2}, {4, 25, 2}, {4, 44, 2}};

bool OpenMain(const std::string& port, uint32_t baud, uint8_t code) {
  SetLinkPortName(MainLink, port);
  MainLink.baud = baud;
  MainLink.speedCode = code;
  MainLink.address = 1;
  MainLink.parity = 0;
  MainLink.stopBits = 1;
  MainLink.dataBits = 8;
  ComputeTimeouts(code, 32, MainTimeouts);
  return OpenLink() == 0;
}

double ReadoutMs() {
  const auto t0 = Clock::now();
  for (const Block& b : kReadout) {
    mbRead_registers(b.function, b.start, b.count, TxBuffer, kLinkBufferHigh, RxBuffer,
                     kLinkBufferHigh, MainLink);
  }
  return Ms(Clock::now() - t0);
}

// What the read-out takes on a real line: every request and reply on the wire, plus turnaround.
double WireMs(uint32_t baud, int turnaroundMs) {
  double bytes = 0;
  for (const Block& b : kReadout) bytes += 8 + 5 + 2 * b.count;
  return bytes * 10 * 1000 / baud +
         turnaroundMs * static_cast<double>(sizeof kReadout / sizeof kReadout[0]);
}

}  // namespace

int main() {
  char dir[] = "/tmp/r740sim-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("XDG_RUNTIME_DIR", dir, 1);

  {
    sim::Simulator::Options options;
    sim::Simulator sim(options);
    std::string error;
    if (!sim.start(&error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    if (!OpenMain(sim.rs485Name(), 9600, 2)) return 1;
    const int n = 200;
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) ProbeAddress(1);
    std::printf("probe, answered, no wire time:       %7.3f ms each\n", Ms(Clock::now() - t0) / n);
    t0 = Clock::now();
    const int silent = 20;
    for (int i = 0; i < silent; ++i) ProbeAddress(2);
    std::printf("probe, silent address, 9600 baud:    %7.3f ms each\n",
                Ms(Clock::now() - t0) / silent);
    double best = 1e9;
    for (int i = 0; i < 20; ++i) best = std::min(best, ReadoutMs());
    std::printf("read-out (%zu blocks), no wire time:  %7.3f ms (best of 20)\n",
                sizeof kReadout / sizeof kReadout[0], best);
    CloseLink();

    modbus_t* ctx = modbus_new_rtu(sim.rs485Path().c_str(), 9600, 'N', 8, 1);
    modbus_set_slave(ctx, 1);
    if (modbus_connect(ctx) == 0) {
      uint16_t regs[5];
      t0 = Clock::now();
      for (int i = 0; i < n; ++i) modbus_read_registers(ctx, 0, 5, regs);
      std::printf("libmodbus read HR 0-4, no wire time: %7.3f ms each\n",
                  Ms(Clock::now() - t0) / n);
      modbus_close(ctx);
    }
    modbus_free(ctx);
  }

  for (uint32_t baud : {9600u, 115200u}) {
    sim::Simulator::Options options;
    options.devices = {{1, baud}};
    options.wireTime = true;
    options.turnaroundMs = 2;
    sim::Simulator sim(options);
    std::string error;
    if (!sim.start(&error)) return 1;
    if (!OpenMain(sim.rs485Name(), baud, baud == 9600 ? 2 : 6)) return 1;
    double best = 1e9;
    for (int i = 0; i < 5; ++i) best = std::min(best, ReadoutMs());
    std::printf("read-out with wire time, %6u baud:  %7.1f ms (line: %.1f ms)\n", baud, best,
                WireMs(baud, 2));
    CloseLink();
  }
  std::string command = std::string("rm -rf ") + dir;
  return std::system(command.c_str()) == 0 ? 0 : 1;
}
