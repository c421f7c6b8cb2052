// The window's full read-out against the simulated transducer, by our master (request and
// codec check, as the window does it) and by libmodbus's master, on the same 19 reads: without
// wire time for exchanges per second, with wire time against the line's own time. Every read
// is checked; the first failure stops the benchmark with a non-zero exit.
#include <errno.h>
#include <modbus.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_common.h"
#include "device/speed_table.h"
#include "devicecodec/devicecodec.h"
#include "frame/connection.h"
#include "modbuslib/modbuslib.h"
#include "portlib/portlib.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so changes to the wall clock during a run do not enter the figures.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Each failed step throws this; main catches it as std::exception, prints it and exits with 1, but
// still removes the temporary directory first.
struct BenchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Function 4 is labelled IR and any other function HR, so a block {4, 0, 10} reads "IR 0 x10".
std::string Describe(const ReadBlock& b) {
  return (b.function == 4 ? "IR " : "HR ") + std::to_string(b.start) + " x" +
         std::to_string(b.count);
}

// Our master on the main link with the window's time-outs, open while the object lives.
class OurMaster {
 public:
  // Sets the main link to 8N1 at address 1, derives the speed code from the baud and computes the
  // time-outs from that code, all before OpenLink. A non-zero open code throws with its text, so a
  // constructed object always holds an open link.
  OurMaster(const std::string& port, uint32_t baud) {
    SetLinkPortName(conn.MainLink, port);
    conn.MainLink.baud = baud;
    conn.MainLink.speedCode = SpeedToCode(baud);
    conn.MainLink.address = 1;
    conn.MainLink.parity = 0;
    conn.MainLink.stopBits = 1;
    conn.MainLink.dataBits = 8;
    ComputeTimeouts(conn.MainLink.speedCode, 32, conn.MainLink.timeouts);
    const uint32_t code = conn.OpenLink();
    if (code != 0) throw BenchError(std::string("our master: ") + err_initPort(code));
  }
  // Copying is deleted so that only one object closes the link.
  ~OurMaster() { conn.CloseLink(); }
  OurMaster(const OurMaster&) = delete;
  OurMaster& operator=(const OurMaster&) = delete;

  // Builds the request into the link's tx buffer, receives into rx, then decodes rx with the
  // input-register or holding-register codec into the connection's image. The result of
  // mbRead_registers is not looked at: the codec's status alone decides, and any non-zero status
  // throws with its texts.
  void read(const ReadBlock& b) {
    mbRead_registers(b.function, b.start, b.count, conn.MainLink.tx, kLinkBufferHigh,
                     conn.MainLink.rx, kLinkBufferHigh, conn.MainLink);
    const uint16_t status =
        b.function == 4 ? obrab_buf_readIR_R740(conn.MainLink, conn.MainLink.rx, kLinkBufferHigh,
                                                b.start, b.count, conn.Image)
                        : obrab_buf_readHR_R740(conn.MainLink, conn.MainLink.rx, kLinkBufferHigh,
                                                b.start, b.count, conn.Image);
    if (status != 0) {
      throw BenchError("our master: " + Describe(b) + " failed, status " + std::to_string(status) +
                       StatusTexts(status));
    }
  }

 private:
  Connection conn;
};

class LibmodbusMaster {
 public:
  // Opens with the same 8N1 framing and baud as our master, at slave 1. errno is read before
  // modbus_free so the message is that of the failing call; the context is freed only if it was
  // created.
  LibmodbusMaster(const std::string& path, uint32_t baud)
      : ctx_(modbus_new_rtu(path.c_str(), static_cast<int>(baud), 'N', 8, 1)) {
    if (!ctx_ || modbus_set_slave(ctx_, 1) != 0 || modbus_connect(ctx_) != 0) {
      const std::string why = modbus_strerror(errno);
      if (ctx_) modbus_free(ctx_);
      throw BenchError("libmodbus: cannot open " + path + ": " + why);
    }
  }
  ~LibmodbusMaster() {
    modbus_close(ctx_);
    modbus_free(ctx_);
  }
  LibmodbusMaster(const LibmodbusMaster&) = delete;
  LibmodbusMaster& operator=(const LibmodbusMaster&) = delete;

  // 125 is the largest register count one Modbus read may return, so no block can overrun the
  // buffer. Success is only a returned count equal to the requested one; any other value throws.
  void read(const ReadBlock& b) {
    uint16_t values[125];
    const int got = b.function == 4 ? modbus_read_input_registers(ctx_, b.start, b.count, values)
                                    : modbus_read_registers(ctx_, b.start, b.count, values);
    if (got != b.count) {
      throw BenchError("libmodbus: " + Describe(b) + " failed: " + modbus_strerror(errno));
    }
  }

 private:
  modbus_t* ctx_;
};

// Times the 19 reads in table order; a failing read throws out of the loop, so no partial time is
// ever returned.
template <typename Master>
double ReadoutMs(Master& master) {
  const auto start = Clock::now();
  for (const ReadBlock& b : kFullReadout) master.read(b);
  return MsSince(start);
}

// One device at address 1 and no noise, so every read is expected to succeed. Without wire time
// the turnaround pause is 0, so only the masters' own work is measured.
std::unique_ptr<sim::Simulator> StartSimulator(uint32_t baud, bool wireTime) {
  sim::Simulator::Options options;
  options.name = "sim-bench";
  options.devices = {{1, baud}};
  options.wireTime = wireTime;
  options.turnaroundMs = wireTime ? PauseBeforeMs[SpeedToCode(baud)] : 0;
  options.noise = false;
  auto s = std::make_unique<sim::Simulator>(options);
  std::string error;
  if (!s->start(&error)) throw BenchError("simulator: " + error);
  return s;
}

// Single read-outs taken in turn by both masters, both ports open, the first alternating, so
// that a change in the machine's load hits both alike; the medians are the figures, since a
// busy machine only ever adds time.
void CompareWithoutWireTime() {
  auto s = StartSimulator(9600, false);
  constexpr double kTotalMs = 3000;
  // Both masters hold the same pseudo-terminal open at once; their exchanges never overlap because
  // each read-out finishes before the next starts.
  OurMaster ours(s->rs485Path(), 9600);
  LibmodbusMaster theirs(s->rs485Path(), 9600);
  std::vector<double> ourMs, theirMs;
  const auto start = Clock::now();
  while (MsSince(start) < kTotalMs) {
    // The size of ourMs picks who goes first: 0 read-outs done, ours first; 1 done, libmodbus
    // first; and so on.
    if (ourMs.size() % 2) {
      theirMs.push_back(ReadoutMs(theirs));
      ourMs.push_back(ReadoutMs(ours));
    } else {
      ourMs.push_back(ReadoutMs(ours));
      theirMs.push_back(ReadoutMs(theirs));
    }
  }
  const Summary o = Summarize(ourMs), t = Summarize(theirMs);
  // Exchanges per second from the median read-out: 19 reads in a 10 ms read-out give 19 * 1000 /
  // 10 = 1900.
  const double ourMedian = kFullReadoutReads * 1000.0 / o.median;
  const double theirMedian = kFullReadoutReads * 1000.0 / t.median;
  // Over all read-outs: reads times read-outs, divided by the summed time.
  const double ourOverall = kFullReadoutReads * 1000.0 * ourMs.size() / Sum(ourMs);
  const double theirOverall = kFullReadoutReads * 1000.0 * theirMs.size() / Sum(theirMs);
  std::printf(
      "No wire time, 9600 baud, %zu read-outs by each master in turn; exchanges/s from the\n"
      "median read-out and over all of them:\n",
      ourMs.size());
  std::printf("  our master (mbRead_registers + codec check) %7.0f median %7.0f overall\n",
              ourMedian, ourOverall);
  std::printf("  libmodbus master                            %7.0f median %7.0f overall\n",
              theirMedian, theirOverall);
  std::printf("  ours / libmodbus                            %7.2f        %7.2f\n",
              ourMedian / theirMedian, ourOverall / theirOverall);
}

void AgainstWireTime(const std::vector<uint32_t>& bauds) {
  constexpr int kSamples = 7;
  std::printf(
      "With wire time (the simulator's replies take their time on the wire, after the device's\n"
      "pause before a reply), ms, best / median of %d:\n"
      "    baud      our master       libmodbus   wire time    pauses\n",
      kSamples);
  for (uint32_t baud : bauds) {
    auto s = StartSimulator(baud, true);
    std::vector<double> ours, theirs;
    // Fresh masters for each sample, with ours closed by the inner scope before libmodbus opens,
    // so only one master holds the port at a time. Opening and closing fall outside ReadoutMs and
    // are not timed.
    for (int i = 0; i < kSamples; ++i) {
      {
        OurMaster m(s->rs485Path(), baud);
        ours.push_back(ReadoutMs(m));
      }
      LibmodbusMaster m(s->rs485Path(), baud);
      theirs.push_back(ReadoutMs(m));
    }
    const Summary o = Summarize(ours), t = Summarize(theirs);
    // Shows the wire time FullReadoutWireMs gives for this baud, and the pauses as 19 times the
    // device's pause at that speed.
    std::printf("  %6u  %6.1f / %6.1f  %6.1f / %6.1f  %10.1f  %8d\n", baud, o.best, o.median,
                t.best, t.median, FullReadoutWireMs(baud),
                kFullReadoutReads * PauseBeforeMs[SpeedToCode(baud)]);
  }
}

}  // namespace

int main() {
  // mkdtemp replaces the X's in place, so the name has to be a writable array and not a literal
  // pointer.
  char dir[] = "/tmp/r740sim-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("sim_bench: mkdtemp");
    return 1;
  }
  // From here on, anything that reads XDG_RUNTIME_DIR uses the private directory, which is removed
  // at the end.
  setenv("XDG_RUNTIME_DIR", dir, 1);
  int rc = 0;
  try {
    int registers = 0;
    for (const ReadBlock& b : kFullReadout) registers += b.count;
    std::printf(
        "Full read-out as the window sends it (%d reads, %d registers) from the simulator on a\n"
        "pseudo-terminal, 8N1; every read checked.\n",
        kFullReadoutReads, registers);
    CompareWithoutWireTime();
    AgainstWireTime({9600, 115200});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sim_bench: %s\n", e.what());
    rc = 1;
  }
  // The error_code overload keeps a failed removal from throwing and from changing the exit code.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return rc;
}
