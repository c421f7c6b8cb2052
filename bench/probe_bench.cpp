// What a search pays per address, against the simulator with wire-time emulation: a silent
// probe with the port held open and reopened for each probe, next to its time-out budget; the
// synchronising read after a failed exchange; the waits learned from the line next to libmodbus
// at its tightest reliable response time-out, without and with a USB adapter's latency; and
// whole 247-address scans, checked for a missed device. Prints its figures.
//   probe_bench [scans for the miss check, default 100]
#include <errno.h>
#include <modbus.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_common.h"
#include "cli.h"
#include "device/speed_table.h"
#include "devicecodec/devicecodec.h"
#include "frame/connection.h"
#include "modbuslib/modbuslib.h"
#include "platform/monotonic_clock.h"
#include "portlib/portlib.h"
#include "sim/simulator.h"
#include "temp_runtime_dir.h"

namespace {

// The window's links, as the window holds them.
Connection conn;

std::unique_ptr<sim::Simulator> Start(uint32_t baud, int adapterLatencyMs,
                                      std::vector<std::string> faults = {}) {
  static int serial = 0;
  sim::Simulator::Options options;
  options.name = "probebench" + std::to_string(++serial);
  options.devices = {{1, baud}};
  options.wireTime = true;
  options.noise = false;
  options.adapterLatencyMs = adapterLatencyMs;
  options.faults = std::move(faults);
  auto s = std::make_unique<sim::Simulator>(options);
  std::string error;
  if (!s->start(&error)) throw std::runtime_error("simulator: " + error);
  return s;
}

void UseLine(const sim::Simulator& s, uint32_t baud, uint8_t byteCount) {
  SetLinkPortName(conn.MainLink, s.rs485Name());
  conn.MainLink.baud = baud;
  conn.MainLink.speedCode = SpeedToCode(baud);
  conn.MainLink.parity = 0;
  conn.MainLink.stopBits = 1;
  conn.MainLink.dataBits = 8;
  conn.MainLink.address = 1;
  ComputeTimeouts(conn.MainLink.speedCode, byteCount, conn.MainLink.timeouts);
}

void Open() {
  const uint32_t code = conn.OpenLink();
  if (code != 0) throw std::runtime_error(err_initPort(code));
}

double BudgetMs(uint32_t baud, uint8_t byteCount) {
  PortTimeouts t;
  vichTimeOuts(SpeedToCode(baud), byteCount, t);
  return t.RTTC;
}

// Silent probes of addresses first.., in ms each: the port held open or opened for each.
// (An address probed again within a few seconds of its silence is first put back in step.)
Summary SilentProbes(const sim::Simulator& s, uint32_t baud, bool reopen, ProbeWait wait,
                     int probes, int first = 2) {
  UseLine(s, baud, 8);
  std::vector<double> samples;
  if (!reopen) Open();
  if (wait == ProbeWait::Learned && conn.ProbeAddress(1, wait) != 0)
    throw std::runtime_error("the device did not answer");
  if (reopen) conn.CloseLink();
  for (int i = 0; i < probes; ++i) {
    const int64_t t0 = MonotonicUs();
    if (reopen) Open();
    if (conn.ProbeAddress(static_cast<uint8_t>(first + i % (248 - first)), wait) == 0)
      throw std::runtime_error("a silent address answered");
    if (reopen) conn.CloseLink();
    samples.push_back((MonotonicUs() - t0) / 1000.0);
  }
  conn.CloseLink();
  return Summarize(samples);
}

// A read of IR 21-22 after the same read failed once (silence), next to the same read after
// an answered one: the synchronising read and the wait for quiet it needs.
Summary SyncCost(uint32_t baud, int rounds) {
  std::vector<double> extra;
  for (int i = 0; i < rounds; ++i) {
    auto s = Start(baud, 0, {"silent 21-22 times=1"});
    UseLine(*s, baud, 32);
    Open();
    mbRead_registers(4, 21, 2, conn.MainLink.tx, 63, conn.MainLink.rx, 63, conn.MainLink);  // fails
    int64_t t0 = MonotonicUs();
    mbRead_registers(4, 21, 2, conn.MainLink.tx, 63, conn.MainLink.rx, 63, conn.MainLink);
    const double after = (MonotonicUs() - t0) / 1000.0;
    if (obrab_buf_readIR_R740(conn.MainLink, conn.MainLink.rx, 63, 21, 2, conn.Image) != 0)
      throw std::runtime_error("the read after the failure failed");
    t0 = MonotonicUs();
    mbRead_registers(4, 21, 2, conn.MainLink.tx, 63, conn.MainLink.rx, 63, conn.MainLink);
    const double plain = (MonotonicUs() - t0) / 1000.0;
    extra.push_back(after - plain);
    conn.CloseLink();
  }
  return Summarize(extra);
}

// A scan of 1..247 with the port held open, as r740tm-cli scan makes it: ms, and whether the
// device (address 1) was found and nothing else.
double Scan(const sim::Simulator& s, uint32_t baud, bool* right) {
  UseLine(s, baud, 8);
  const int64_t t0 = MonotonicUs();
  Open();
  int found = 0;
  bool deviceFound = false;
  std::string wrong;
  for (int a = 1; a <= 247; ++a) {
    const uint16_t status = conn.ProbeAddress(static_cast<uint8_t>(a), ProbeWait::Learned);
    if (status == 0) {
      ++found;
      deviceFound = deviceFound || a == 1;
    }
    if ((status == 0) != (a == 1)) wrong += " " + std::to_string(a) + ":" + std::to_string(status);
  }
  conn.CloseLink();
  *right = deviceFound && found == 1;
  if (!*right) std::fprintf(stderr, "scan at %u:%s\n", baud, wrong.c_str());
  return (MonotonicUs() - t0) / 1000.0;
}

// libmodbus on the same line, one connection for the whole scan; its response time-out in µs.
modbus_t* Libmodbus(const sim::Simulator& s, uint32_t baud, int timeoutUs) {
  modbus_t* ctx = modbus_new_rtu(s.rs485Path().c_str(), static_cast<int>(baud), 'N', 8, 1);
  if (!ctx || modbus_connect(ctx) != 0) throw std::runtime_error("libmodbus cannot open");
  modbus_set_response_timeout(ctx, 0, static_cast<uint32_t>(timeoutUs));
  return ctx;
}

bool LibmodbusProbe(modbus_t* ctx, int slave) {
  uint16_t value = 0;
  modbus_set_slave(ctx, slave);
  const bool ok = modbus_read_registers(ctx, 2048, 1, &value) == 1;
  if (!ok) modbus_flush(ctx);
  return ok;
}

double LibmodbusScanMs(const sim::Simulator& s, uint32_t baud, int timeoutUs, bool* right) {
  const int64_t t0 = MonotonicUs();
  modbus_t* ctx = Libmodbus(s, baud, timeoutUs);
  int found = 0;
  bool deviceFound = false;
  for (int a = 1; a <= 247; ++a) {
    if (LibmodbusProbe(ctx, a)) {
      ++found;
      deviceFound = deviceFound || a == 1;
    }
  }
  modbus_close(ctx);
  modbus_free(ctx);
  *right = deviceFound && found == 1;
  return (MonotonicUs() - t0) / 1000.0;
}

// The shortest response time-out (in 0.5 ms steps) at which a whole libmodbus scan finds the
// device and nothing else, each step on a fresh line.
int TightestLibmodbusUs(uint32_t baud, int adapterLatencyMs) {
  for (int us = 500; us <= 100000; us += 500) {
    auto s = Start(baud, adapterLatencyMs);
    bool right = false;
    LibmodbusScanMs(*s, baud, us, &right);
    if (right) return us;
  }
  throw std::runtime_error("libmodbus never found the device");
}

void LearnedAgainstLibmodbus(uint32_t baud, int adapterLatencyMs, int scans) {
  std::vector<double> oursScans, libScans;
  int oursMissed = 0, libMissed = 0;
  Summary ours;
  int64_t learned = -1;
  {
    auto s = Start(baud, adapterLatencyMs);
    ours = SilentProbes(*s, baud, false, ProbeWait::Learned, 40);
    UseLine(*s, baud, 8);
    Open();
    learned = LearnedReplyAllowanceUs(conn.MainLink);
    conn.CloseLink();
  }
  // Each scan on a line of its own, as each run of r740tm-cli scan starts: an address probed
  // again within seconds of its silence would first be put back in step.
  for (int i = 0; i < scans; ++i) {
    auto s = Start(baud, adapterLatencyMs);
    bool right = false;
    oursScans.push_back(Scan(*s, baud, &right));
    oursMissed += right ? 0 : 1;
  }
  const int tightest = TightestLibmodbusUs(baud, adapterLatencyMs);
  std::vector<double> silentLib;
  {
    auto s = Start(baud, adapterLatencyMs);
    modbus_t* ctx = Libmodbus(*s, baud, tightest);
    for (int i = 0; i < 40; ++i) {
      const int64_t t0 = MonotonicUs();
      LibmodbusProbe(ctx, 2 + i);
      silentLib.push_back((MonotonicUs() - t0) / 1000.0);
    }
    modbus_close(ctx);
    modbus_free(ctx);
  }
  for (int i = 0; i < scans; ++i) {
    auto s = Start(baud, adapterLatencyMs);
    bool right = false;
    libScans.push_back(LibmodbusScanMs(*s, baud, tightest, &right));
    libMissed += right ? 0 : 1;
  }
  const Summary o = Summarize(oursScans), l = Summarize(libScans);
  std::printf(
      "  %6u  %4d ms   %5.2f ms   %6.2f ms      %6.2f ms (%4.1f ms)   %7.0f ms %3d/%d   "
      "%7.0f ms %3d/%d\n",
      baud, adapterLatencyMs, learned / 1000.0, ours.median, Summarize(silentLib).median,
      tightest / 1000.0, o.median, oursMissed, scans, l.median, libMissed, scans);
}

// r740tm-cli scan as a user runs it, in ms; the budget is the sum of the probes' time-outs.
void CliScan(const std::vector<std::string>& extra, uint32_t baud, bool device, double budgetMs) {
  auto s = device ? Start(baud, 0) : Start(baud, 0, {"silent"});
  std::vector<std::string> args = {"scan", "--port", s->rs485Name()};
  args.insert(args.end(), extra.begin(), extra.end());
  std::ostringstream out, err;
  const int64_t t0 = MonotonicUs();
  const int code = cli::Main(args, out, err, false);
  const double ms = (MonotonicUs() - t0) / 1000.0;
  const bool right = device ? code == 0 : code == 1;
  std::string line;
  for (const std::string& a : extra) line += " " + a;
  std::printf("  scan%-26s %s  %8.0f ms  budget %8.0f ms  ratio %.3f%s\n", line.c_str(),
              device ? "one device" : "no device ", ms, budgetMs, ms / budgetMs,
              right ? "" : "  (wrong result)");
}

}  // namespace

int main(int argc, char** argv) {
  TempRuntimeDir runtime;
  const int scans = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  try {
    std::printf(
        "Silent probes with the full time-out budget (median of 40, ms), next to the budget:\n"
        "    baud  budget  held open  reopened\n");
    for (uint32_t baud : {9600u, 115200u}) {
      auto s = Start(baud, 0);
      const Summary held = SilentProbes(*s, baud, false, ProbeWait::Full, 40);
      const Summary reopened = SilentProbes(*s, baud, true, ProbeWait::Full, 40, 100);
      std::printf("  %6u  %6.1f  %9.2f  %8.2f\n", baud, BudgetMs(baud, 8), held.median,
                  reopened.median);
    }

    std::printf(
        "\nThe synchronising read after a failed exchange: extra time of the next same-shaped\n"
        "read of IR 21-22 over an ordinary one (median of 10, ms):\n");
    for (uint32_t baud : {4800u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
      std::printf("  %6u  %6.2f\n", baud, SyncCost(baud, 10).median);
    }

    std::printf(
        "\nLearned waits next to libmodbus at its tightest reliable response time-out, port\n"
        "held open; scans of 1..247 with one device at 1 (median; scans that missed it or\n"
        "found another address / scans):\n"
        "    baud  adapter  learned   ours silent  libmodbus silent (time-out)   ours scan"
        "          libmodbus scan\n");
    for (int latency : {0, 16}) {
      for (uint32_t baud : {9600u, 115200u}) LearnedAgainstLibmodbus(baud, latency, scans);
    }

    std::printf("\nr740tm-cli scan over 1..247, next to the sum of its probes' time-outs:\n");
    CliScan({"--baud", "115200"}, 115200, true, 246 * BudgetMs(115200, 8));
    CliScan({"--baud", "115200"}, 115200, false, 247 * BudgetMs(115200, 8));
    double all = 0;
    for (unsigned code = 1; code <= 6; ++code) all += 247 * BudgetMs(BaudOfCode(code), 8);
    CliScan({"--all-speeds"}, 9600, false, all);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "probe_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
