// Exchanges per second of our master and of libmodbus's master reading 14 registers from the
// same libmodbus slave on one pseudo-terminal, and the cost of a silent probe.
#include <modbus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "lib/devicecodec/devicecodec.h"
#include "lib/modbuslib/modbuslib.h"
#include "lib/portlib/portlib.h"
#include "link/link.h"
#include "pty_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kBatchSeconds = 0.2;
constexpr int kRounds = 10;
constexpr uint16_t kStart = 28;  // IR 28-41, the calibration read
constexpr uint16_t kCount = 14;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void PointMainLinkAt(const std::string& path, uint8_t speedCode) {
  SetLinkPortName(MainLink, path);
  MainLink.baud = SpeedTable[speedCode];
  MainLink.speedCode = speedCode;
  MainLink.address = 1;
  MainLink.parity = 0;
  MainLink.stopBits = 1;
  MainLink.dataBits = 8;
}

struct Tally {
  long exchanges = 0;
  long failures = 0;
  double seconds = 0;
  double rate() const { return seconds > 0 ? exchanges / seconds : 0; }
};

void OurBatch(Tally& tally) {
  const auto start = Clock::now();
  while (Seconds(start) < kBatchSeconds) {
    mbRead_registers(4, kStart, kCount, TxBuffer, 63, RxBuffer, 63, MainLink);
    if (obrab_buf_readIR_R740(MainLink, RxBuffer, 63, kStart, kCount, Image) != 0) {
      ++tally.failures;
    }
    ++tally.exchanges;
  }
  tally.seconds += Seconds(start);
}

void LibmodbusBatch(modbus_t* ctx, Tally& tally) {
  uint16_t values[kCount];
  const auto start = Clock::now();
  while (Seconds(start) < kBatchSeconds) {
    if (modbus_read_input_registers(ctx, kStart, kCount, values) != kCount) ++tally.failures;
    ++tally.exchanges;
  }
  tally.seconds += Seconds(start);
}

// Short batches taken in turn, so that a change in the machine's load hits both masters alike.
bool CompareMasters(const std::string& path) {
  if (OpenLink() != 0) return false;
  modbus_t* ctx = modbus_new_rtu(path.c_str(), 9600, 'N', 8, 1);
  if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
    if (ctx) modbus_free(ctx);
    CloseLink();
    return false;
  }
  Tally ours, theirs;
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    const long before = ours.exchanges, theirsBefore = theirs.exchanges;
    OurBatch(ours);
    LibmodbusBatch(ctx, theirs);
    ratios.push_back(double(ours.exchanges - before) / double(theirs.exchanges - theirsBefore));
  }
  modbus_close(ctx);
  modbus_free(ctx);
  CloseLink();
  std::sort(ratios.begin(), ratios.end());
  std::printf("reading %u input registers on a pseudo-terminal, %d alternating rounds of %.1f s:\n",
              kCount, kRounds, kBatchSeconds);
  std::printf("  our master:       %8.0f exchanges/s (%ld failed)\n", ours.rate(), ours.failures);
  std::printf("  libmodbus master: %8.0f exchanges/s (%ld failed)\n", theirs.rate(),
              theirs.failures);
  std::printf("  ratio ours/libmodbus: %.2f overall, %.2f median of rounds\n",
              ours.rate() / theirs.rate(), ratios[ratios.size() / 2]);
  return ours.failures == 0 && theirs.failures == 0;
}

void SilentProbe(uint8_t speedCode) {
  ComputeTimeouts(speedCode, 8, MainTimeouts);
  MainLink.baud = SpeedTable[speedCode];
  MainLink.speedCode = speedCode;
  const uint32_t code = OpenLink();
  if (code != 0) {
    std::printf("  cannot open: %s\n", err_initPort(code));
    return;
  }
  std::vector<double> costs;
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    const uint16_t status = ProbeAddress(99);  // nobody there
    costs.push_back(Seconds(start) * 1000.0);
    if (status != 65535) std::printf("  unexpected status %u\n", status);
  }
  CloseLink();
  std::sort(costs.begin(), costs.end());
  double sum = 0;
  for (double c : costs) sum += c;
  std::printf(
      "silent probe at %6u baud: mean %.1f ms, median %.1f ms, max %.1f ms;"
      " vichTimeOuts(%u, 8): RTTC %u ms, RIT %u ms\n",
      SpeedTable[speedCode], sum / costs.size(), costs[costs.size() / 2], costs.back(), speedCode,
      MainTimeouts.RTTC, MainTimeouts.RIT);
}

}  // namespace

int main() {
  PtyPeer peer;
  if (!peer.ok()) {
    std::fprintf(stderr, "no pseudo-terminal\n");
    return 1;
  }
  for (int i = 0; i < kCount; ++i) peer.registers()->tab_input_registers[kStart + i] = 100 + i;
  peer.ServeModbus();
  PointMainLinkAt(peer.slavePath(), 2);
  ComputeTimeouts(2, 32, MainTimeouts);

  const bool compared = CompareMasters(peer.slavePath());

  SilentProbe(2);
  SilentProbe(6);
  peer.Stop();
  return compared ? 0 : 1;
}
