// r740tm-cli against the simulator with wire-time emulation: a scan of 247 addresses at
// 115200, and backup and restore of a whole device at 9600, each next to its time on the wire.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "bench_common.h"
#include "cli.h"
#include "commands.h"
#include "device/speed_table.h"
#include "platform/monotonic_clock.h"
#include "portlib/portlib.h"
#include "sim/simulator.h"
#include "temp_runtime_dir.h"

namespace {

// Times one in-process run of the command line with its output captured, and returns the elapsed
// ms even when the run fails; the caller must check *code, since a failure is only reported on
// stderr here.
double RunMs(const std::vector<std::string>& args, int* code) {
  std::ostringstream out, err;
  const int64_t t0 = MonotonicUs();
  *code = cli::Main(args, out, err, false);
  const double ms = (MonotonicUs() - t0) / 1000.0;
  if (*code != 0)
    std::fprintf(stderr, "r740tm-cli %s failed: %s", args[0].c_str(), err.str().c_str());
  return ms;
}

// Bytes on the wire at 10 bits a character, plus the device's pause before each reply.
double WireMs(const ExchangeCounts& c, uint32_t baud) {
  // For example, 100 bytes at 9600 give 100 × 10 × 1000 / 9600 ≈ 104.2 ms, and each exchange adds
  // the pause that the baud's speed code selects.
  return c.bytes * 10.0 * 1000.0 / baud + c.exchanges * PauseBeforeMs[SpeedToCode(baud)];
}

// Wire-time emulation makes the simulator's serial side take as long as a real line would. On
// failure it prints the error and returns nullptr, and main then exits with 1.
std::unique_ptr<sim::Simulator> Start(std::vector<sim::DeviceConfig> devices) {
  sim::Simulator::Options options;
  options.devices = std::move(devices);
  options.wireTime = true;
  options.noise = false;
  auto s = std::make_unique<sim::Simulator>(options);
  std::string error;
  if (!s->start(&error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return nullptr;
  }
  return s;
}

// Every value different from the device's, the RS-485 line left alone.
cli::Configuration Changed(const cli::Configuration& from) {
  // Floats move by 1.5, receiver fields switch between 0 and 256 + 4, and the rest switch between
  // min and min + 1, so each value differs from the one read. For example, with min 0, a value of
  // 3 becomes 0 and a value of 0 becomes 1.
  cli::Configuration to = from;
  for (const cli::ConfigField& f : cli::ConfigFields()) {
    uint32_t& v = to.values[f.key];
    if (f.kind == cli::FieldKind::Float) {
      v = FloatBits(BitsToFloat(v) + 1.5f);
    } else if (f.kind == cli::FieldKind::Receiver) {
      v = v == 0 ? 256 + 4 : 0;
    } else {
      v = v == f.min ? f.min + 1 : f.min;
    }
  }
  return to;
}

}  // namespace

int main() {
  // The command line's configuration is read and written under the temporary directory rather than
  // the user's own.
  TempRuntimeDir runtime;
  const std::string config = runtime.path() + "/config";
  mkdir(config.c_str(), 0700);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  // Scan: three devices among 247 addresses at 115200.
  {
    auto s = Start({{1, 115200}, {100, 115200}, {247, 115200}});
    if (!s) return 1;
    PortTimeouts t;
    // Speed code 6 also indexes the pause below; t is used only for the first-byte budget that
    // gets printed.
    vichTimeOuts(6, 8, t);
    std::vector<double> samples;
    for (int i = 0; i < 3; ++i) {
      int code = 0;
      Link::ResetTally();
      samples.push_back(RunMs({"scan", "--port", s->rs485Name(), "--baud", "115200"}, &code));
      if (code != 0) return 1;
    }
    const Summary m = Summarize(samples);
    // The probes' own wire time, and what silence costs: 244 first-byte budgets.
    const double wire = 247 * (8 + 7) * 10.0 * 1000.0 / 115200 + 3 * PauseBeforeMs[6];
    std::printf(
        "scan 247 addresses at 115200 (3 devices): best %.0f ms, median %.0f ms; "
        "wire time of answered and silent probes %.0f ms; 244 silent probes at %u ms "
        "first-byte budget = %.0f ms; %.1f ms per address\n",
        m.best, m.median, wire, t.RTTC, 244.0 * t.RTTC, m.median / 247);
  }

  // Backup and restore of a whole device at 9600.
  {
    auto s = Start({{1, 9600}});
    if (!s) return 1;
    const std::vector<std::string> line = {"--port", s->rs485Name(), "--address",
                                           "1",      "--baud",       "9600"};
    // Appends the shared line options after the command and its file argument.
    auto with = [&](std::vector<std::string> a) {
      a.insert(a.end(), line.begin(), line.end());
      return a;
    };
    const std::string a = runtime.path() + "/a.json", b = runtime.path() + "/b.json";
    std::vector<double> backup, backupWire;
    for (int i = 0; i < 5; ++i) {
      int code = 0;
      Link::ResetTally();
      backup.push_back(RunMs(with({"backup", a}), &code));
      if (code != 0) return 1;
      // The tally was reset before this run, so it counts only this backup's exchanges.
      backupWire.push_back(WireMs(Link::Tally(), 9600));
    }
    cli::Configuration original;
    if (cli::LoadBackup(a, &original).failed()) return 1;
    // Restores alternate b, a, b, a, so every run changes each value the device holds, and the
    // last one puts back the original.
    std::ofstream(b) << cli::BackupText(Changed(original), cli::LineSettings{}, "");
    std::vector<double> restore, restoreWire;
    uint64_t writes = 0;
    for (int i = 0; i < 4; ++i) {
      int code = 0;
      Link::ResetTally();
      restore.push_back(
          RunMs(with({"restore", i % 2 ? a : b, "--keep-line", "--with-calibration"}), &code));
      if (code != 0) return 1;
      restoreWire.push_back(WireMs(Link::Tally(), 9600));
      // Only the last run's count is kept and printed.
      writes = Link::Tally().exchanges;
    }
    // Ratios divide the median by the first run's wire time.
    const Summary bm = Summarize(backup), rm = Summarize(restore);
    std::printf(
        "backup at 9600: best %.0f ms, median %.0f ms; wire time with device pauses "
        "%.0f ms (%.2fx)\n",
        bm.best, bm.median, backupWire[0], bm.median / backupWire[0]);
    std::printf(
        "restore of every register at 9600 (%llu exchanges: reads, writes, read-backs): "
        "best %.0f ms, median %.0f ms; wire time with device pauses %.0f ms (%.2fx)\n",
        static_cast<unsigned long long>(writes), rm.best, rm.median, restoreWire[0],
        rm.median / restoreWire[0]);
  }
  return 0;
}
