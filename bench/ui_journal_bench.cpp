// The exchange journal's cost: the window's full read-out against the simulator with wire-time
// emulation at 115200 baud, with the journal recording and without (runs interleaved, so that a
// load on the machine falls on both); then the memory and the filter and statistics times of a
// journal holding its 100 000 rows.
//   ui_journal_bench [repetitions]
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_common.h"
#include "device/speed_table.h"
#include "platform/config_dir.h"
#include "shell/tfmain.h"
#include "shell/tfmsetup.h"
#include "sim/simulator.h"
#include "ui_bench_env.h"
#include "view/exchange_journal.h"
#include "view/journal_window.h"

namespace {

struct BenchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Resident memory in KiB.
long ResidentKiB() {
  // statm gives sizes in pages, the second field being resident. With 4096-byte pages each counts
  // 4 KiB. If the file cannot be read, both fields stay 0 and the result is 0.
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void ReadoutWithAndWithout(int repetitions) {
  const uint32_t baud = 115200;
  sim::Simulator::Options options;
  options.name = "uibench-journal";
  options.devices = {{1, baud}};
  options.wireTime = true;
  options.turnaroundMs = PauseBeforeMs[SpeedToCode(baud)];
  options.noise = false;
  sim::Simulator s(options);
  std::string error;
  if (!s.start(&error)) throw BenchError("simulator: " + error);
  // The settings name the simulator's port and the baud, and are written and closed before TFmain
  // is created.
  QFile file(SettingsFilePath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw BenchError("settings file");
  file.write(QStringLiteral("[связь]\nПОРТ=%1\nСКОРОСТЬ=%2\n")
                 .arg(QString::fromStdString(s.rs485Name()))
                 .arg(baud)
                 .toUtf8());
  file.close();
  TFmain window;
  TFMsetup setup(window);
  // FormActivate is called directly, and the benchmark stops unless the link was confirmed.
  window.FormActivate();
  if (!window.LinkConfirmed) throw BenchError("the device did not answer");

  std::vector<double> on, off;
  for (int i = 0; i < repetitions; ++i) {
    // Each repetition runs once with recording and once without, so a change in load falls on
    // both.
    for (bool recording : {true, false}) {
      window.Journal->setRecording(recording);
      // The journal and the simulator's request log are emptied, so the checks below count only
      // this read-out.
      window.Journal->clear();
      s.clearRequests();
      QElapsedTimer t;
      t.start();
      window.BzaprosClick();
      (recording ? on : off).push_back(t.nsecsElapsed() / 1e6);
      // The flush comes after the time is taken. The check then wants exactly 19 requests, with 19
      // rows when recording and none without.
      window.Journal->flush();
      if (s.requests().size() != static_cast<size_t>(kFullReadoutReads) ||
          window.Journal->rowCount() != (recording ? kFullReadoutReads : 0)) {
        throw BenchError("the read-out or its journal rows were not as expected");
      }
    }
  }
  // Recording is left on once the timing is done.
  window.Journal->setRecording(true);
  const Summary a = Summarize(on);
  const Summary b = Summarize(off);
  std::printf(
      "Full read-out at %u baud with wire time, ms, best / median of %d:\n"
      "  journal recording  %7.2f / %7.2f\n"
      "  no watcher         %7.2f / %7.2f\n"
      "  median ratio       %7.4f\n",
      baud, repetitions, a.best, a.median, b.best, b.median, a.median / b.median);
}

void FullJournal() {
  const long before = ResidentKiB();
  Link link;
  ExchangeJournal journal(link);
  journal.setRecording(false);
  QElapsedTimer t;
  t.start();
  // Records go straight in through add; a flush every 1000 rows makes the batches.
  for (size_t i = 0; i < kViewHistory; ++i) {
    ExchangeRecord r;
    r.address = 1;
    r.function = i % 2 ? 3 : 4;
    r.start = static_cast<uint16_t>(i);
    r.count = 2;
    // Every 50th row fails (i = 0, 50, ...), which is 2000 of 100 000 rows, the count checked
    // below. Failed rows have no received bytes.
    r.status = i % 50 == 0 ? 65535 : 0;
    r.txCount = 8;
    r.rxCount = r.status ? 0 : 9;
    // Round trips spread over 2000 to 2976 µs, so the median statistic has distinct values to work
    // on.
    r.roundTripUs = 2000 + static_cast<int64_t>(i % 977);
    journal.add(r);
    if (i % 1000 == 999) journal.flush();  // batches as the window's timer makes them
  }
  journal.flush();
  const double appendMs = t.nsecsElapsed() / 1e6;
  JournalWindow window(journal);
  const long held = ResidentKiB();
  t.restart();
  // With the failures-only box checked, rowCount gives the filtered count, expected to be 2000.
  window.FailuresOnly->setChecked(true);
  const int failures = journal.rowCount();
  const double filterMs = t.nsecsElapsed() / 1e6;
  t.restart();
  const JournalStats stats = journal.stats();
  const double statsMs = t.nsecsElapsed() / 1e6;
  t.restart();
  // Unfiltered again, 1000 more rows push the journal past its capacity, so the oldest are dropped
  // and rowCount must stay at kViewHistory.
  window.FailuresOnly->setChecked(false);
  for (int i = 0; i < 1000; ++i) {
    ExchangeRecord r;
    r.function = 3;
    journal.add(r);
  }
  journal.flush();
  const double shiftMs = t.nsecsElapsed() / 1e6;
  if (journal.rowCount() != static_cast<int>(kViewHistory) || failures != 2000 ||
      stats.failures != 2000) {
    throw BenchError("the full journal did not hold what was added");
  }
  std::printf(
      "Journal of %zu rows: appended in %.1f ms; resident memory +%ld KiB with its window;\n"
      "\"только ошибки\" filter %.1f ms; statistics with the median %.1f ms; 1000 more rows\n"
      "through the unfiltered window (oldest dropped) %.1f ms.\n",
      kViewHistory, appendMs, held - before, filterMs, statsMs, shiftMs);
}

}  // namespace

int main(int argc, char** argv) {
  OffscreenBenchEnvironment environment;
  QApplication app(argc, argv);
  MessageBoxRecorder boxes;
  // Defaults to 15; a non-numeric or non-positive argument is clamped to 1.
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  try {
    ReadoutWithAndWithout(repetitions);
    FullJournal();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ui_journal_bench: %s\n", e.what());
    return 1;
  }
  // Any message box shown during the runs makes the exit code 1.
  return MessageBoxFailures("ui_journal_bench", boxes);
}
