// Our link layer on a pseudo-terminal: exchanges per second of our master and of libmodbus's
// master reading the same registers from a libmodbus slave; and what a probe of a silent device
// costs our master from opening the port to closing it, with the search probes' time-outs and
// with the main link's. Every exchange is checked; a failure stops with a non-zero exit.
#include <errno.h>
#include <modbus.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_common.h"
#include "device/speed_table.h"
#include "devicecodec/devicecodec.h"
#include "frame/connection.h"
#include "modbuslib/modbuslib.h"
#include "portlib/portlib.h"
#include "pty_peer.h"

namespace {

// The window's links, as the window holds them.
Connection conn;

using Clock = std::chrono::steady_clock;
constexpr uint16_t kStart = 28;  // IR 28-41, the calibration read
constexpr uint16_t kCount = 14;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct BenchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void PointMainLinkAt(const std::string& path, uint8_t speedCode) {
  SetLinkPortName(conn.MainLink, path);
  conn.MainLink.baud = SpeedTable[speedCode];
  conn.MainLink.speedCode = speedCode;
  conn.MainLink.address = 1;
  conn.MainLink.parity = 0;
  conn.MainLink.stopBits = 1;
  conn.MainLink.dataBits = 8;
}

void OpenMain() {
  const uint32_t code = conn.OpenLink();
  if (code != 0) throw BenchError(std::string("our master: ") + err_initPort(code));
}

double OurReadMs() {
  const auto start = Clock::now();
  mbRead_registers(4, kStart, kCount, conn.MainLink.tx, kLinkBufferHigh, conn.MainLink.rx,
                   kLinkBufferHigh, conn.MainLink);
  const uint16_t status = obrab_buf_readIR_R740(conn.MainLink, conn.MainLink.rx, kLinkBufferHigh,
                                                kStart, kCount, conn.Image);
  const double ms = MsSince(start);
  if (status != 0) {
    throw BenchError("our master: read failed, status " + std::to_string(status) +
                     StatusTexts(status));
  }
  return ms;
}

double LibmodbusReadMs(modbus_t* ctx) {
  uint16_t values[kCount];
  const auto start = Clock::now();
  const int got = modbus_read_input_registers(ctx, kStart, kCount, values);
  const double ms = MsSince(start);
  if (got != kCount) {
    throw BenchError(std::string("libmodbus: read failed: ") + modbus_strerror(errno));
  }
  return ms;
}

// Single reads taken in turn, both ports open, the first alternating, so that a change in the
// machine's load hits both masters alike.
void CompareMasters(const std::string& path) {
  constexpr double kTotalMs = 2000;
  PointMainLinkAt(path, 2);
  ComputeTimeouts(2, 32, conn.MainLink.timeouts);
  OpenMain();
  modbus_t* ctx = modbus_new_rtu(path.c_str(), 9600, 'N', 8, 1);
  if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
    if (ctx) modbus_free(ctx);
    conn.CloseLink();
    throw BenchError(std::string("libmodbus: cannot open ") + path);
  }
  std::vector<double> ours, theirs;
  try {
    const auto start = Clock::now();
    while (MsSince(start) < kTotalMs) {
      if (ours.size() % 2) {
        theirs.push_back(LibmodbusReadMs(ctx));
        ours.push_back(OurReadMs());
      } else {
        ours.push_back(OurReadMs());
        theirs.push_back(LibmodbusReadMs(ctx));
      }
    }
  } catch (...) {
    modbus_close(ctx);
    modbus_free(ctx);
    conn.CloseLink();
    throw;
  }
  modbus_close(ctx);
  modbus_free(ctx);
  conn.CloseLink();
  const double ourMedian = 1000.0 / Summarize(ours).median;
  const double theirMedian = 1000.0 / Summarize(theirs).median;
  const double ourOverall = 1000.0 * ours.size() / Sum(ours);
  const double theirOverall = 1000.0 * theirs.size() / Sum(theirs);
  std::printf(
      "Reading IR %u-%u from a libmodbus slave, %zu reads by each master in turn;\n"
      "exchanges/s from the median read and over all of them:\n",
      kStart, kStart + kCount - 1, ours.size());
  std::printf("  our master       %7.0f median %7.0f overall\n", ourMedian, ourOverall);
  std::printf("  libmodbus master %7.0f median %7.0f overall\n", theirMedian, theirOverall);
  std::printf("  ours / libmodbus %7.2f        %7.2f\n", ourMedian / theirMedian,
              ourOverall / theirOverall);
}

void ExpectNoAnswer(uint16_t status) {
  if (status != kStatusNoAnswer) {
    throw BenchError("silent probe: status " + std::to_string(status) + StatusTexts(status) +
                     ", expected no answer");
  }
}

void UseTimeouts(uint8_t speedCode, uint8_t byteCount) {
  conn.MainLink.baud = SpeedTable[speedCode];
  conn.MainLink.speedCode = speedCode;
  ComputeTimeouts(speedCode, byteCount, conn.MainLink.timeouts);
}

// One probe as a search makes it: the port opened with the time-outs for byteCount bytes at
// the speed, one read at an address nobody answers, the port closed.
double SilentProbeMs(uint8_t speedCode, uint8_t byteCount) {
  UseTimeouts(speedCode, byteCount);
  const auto start = Clock::now();
  OpenMain();
  const uint16_t status = conn.ProbeAddress(1);
  conn.CloseLink();
  const double ms = MsSince(start);
  ExpectNoAnswer(status);
  return ms;
}

// The next read on a port kept open after one that got no answer, as in a read-out of a
// silent device: it first waits until a late reply can no longer begin.
double NextSilentReadMs(uint8_t speedCode) {
  UseTimeouts(speedCode, 32);
  OpenMain();
  uint16_t status = conn.ProbeAddress(1);
  const auto start = Clock::now();
  if (status == kStatusNoAnswer) status = conn.ProbeAddress(1);
  const double ms = MsSince(start);
  conn.CloseLink();
  ExpectNoAnswer(status);
  return ms;
}

void SilentProbes(const std::string& path) {
  constexpr int kSamples = 15;
  PointMainLinkAt(path, 2);
  std::printf(
      "Silent device: ms, median (worst) of %d. A probe opens the port, sends one read, gets no\n"
      "answer and closes the port; search probes use the time-outs for 8 bytes, the main link\n"
      "those for 32. RTTC: the time-out for the first reply byte. Next read: the main link's\n"
      "following read on the port still open, with the wait for the line to settle.\n"
      "    baud  search probe (8 bytes)  main link probe (32 bytes)   next read\n",
      kSamples);
  for (uint8_t code = 1; code <= 6; ++code) {
    std::vector<double> search, main, next;
    for (int i = 0; i < kSamples; ++i) {  // in turn, so that load hits all alike
      search.push_back(SilentProbeMs(code, 8));
      main.push_back(SilentProbeMs(code, 32));
      next.push_back(NextSilentReadMs(code));
    }
    PortTimeouts t8, t32;
    ComputeTimeouts(code, 8, t8);
    ComputeTimeouts(code, 32, t32);
    const Summary s = Summarize(search), m = Summarize(main), n = Summarize(next);
    std::printf("  %6u  %5.1f (%5.1f) RTTC %3u   %5.1f (%5.1f) RTTC %3u   %5.1f (%5.1f)\n",
                SpeedTable[code], s.median, s.worst, t8.RTTC, m.median, m.worst, t32.RTTC, n.median,
                n.worst);
  }
}

}  // namespace

int main() {
  PtyPeer peer;
  if (!peer.ok()) {
    std::fprintf(stderr, "link_bench: no pseudo-terminal\n");
    return 1;
  }
  try {
    for (int i = 0; i < kCount; ++i) peer.registers()->tab_input_registers[kStart + i] = 100 + i;
    peer.ServeModbus();
    CompareMasters(peer.slavePath());
    // A device that takes every request in and never answers.
    peer.ServeRaw([](const std::vector<uint8_t>&) { return std::vector<uint8_t>{}; });
    SilentProbes(peer.slavePath());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "link_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
