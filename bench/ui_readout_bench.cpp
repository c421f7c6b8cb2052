// The window's full read-out ("запрос") against the simulator with wire-time emulation,
// against the time its 19 requests and replies take on the wire; and the time from start to
// a window filled with the device's values, without wire time. Every read-out is checked:
// the simulator must have answered the 19 reads in order, the fields that show them must be
// filled and no status line added; a failure stops with a non-zero exit.
//   ui_readout_bench [repetitions] [screenshot.png]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_common.h"
#include "calibration/calibration_page.h"
#include "config/config_page.h"
#include "config/ports_page.h"
#include "device/speed_table.h"
#include "frame/app_state.h"
#include "link/link.h"
#include "platform/config_dir.h"
#include "platform/message_box.h"
#include "platform/serial_handle.h"
#include "shell/tfmain.h"
#include "shell/tfmsetup.h"
#include "sim/simulator.h"
#include "ui_bench_env.h"

namespace {

struct BenchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// With wire time the device pauses before each reply as the real one does at that speed.
std::unique_ptr<sim::Simulator> StartSimulator(const std::string& name, uint32_t baud,
                                               bool wireTime) {
  sim::Simulator::Options options;
  options.name = name;
  options.devices = {{1, baud}};
  options.wireTime = wireTime;
  options.turnaroundMs = wireTime ? PauseBeforeMs[SpeedToCode(baud)] : 0;
  options.noise = false;
  auto s = std::make_unique<sim::Simulator>(options);
  std::string error;
  if (!s->start(&error)) throw BenchError("simulator: " + error);
  return s;
}

void WriteSettings(const sim::Simulator& s, uint32_t baud) {
  QFile file(SettingsFilePath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    throw BenchError("cannot write " + SettingsFilePath().toStdString());
  }
  file.write(QStringLiteral("[связь]\nПОРТ=%1\nСКОРОСТЬ=%2\n[Uart2]\nПОРТ=%3\n")
                 .arg(QString::fromStdString(s.rs485Name()))
                 .arg(baud)
                 .arg(QString::fromStdString(s.uart2Name()))
                 .toUtf8());
}

// The fields that show what the read-out's reads bring: every read fills one of them, so a
// read that failed leaves its field empty (or its group without a selection).
std::vector<Edit*> ReadoutEdits(TFmain& w) {
  return {w.config->LEnominalI_for75mB->edit(),
          w.config->LEminSCL->edit(),
          w.config->LE_MinFreq->edit(),
          w.calibration->E_PWML1,
          w.calibration->E_PWMH2,
          w.config->LEizm_imp->edit(),
          w.config->LEcurrent->edit(),
          w.config->LE_OCR1A->edit(),
          w.config->LEoutputI_1->edit(),
          w.config->LEoutputI_2->edit(),
          w.config->LEkFreq_proc->edit(),
          w.config->LEizm_znSCL->edit()};
}
std::vector<RadioGroup*> ReadoutGroups(TFmain& w) {
  return {w.config->RG_varDiapFreq, w.config->RG_varCalcFreq, w.config->RGfAverPWM};
}

// Signals blocked: a field's change or a group's click may write to the device.
void ClearReadoutFields(TFmain& w) {
  for (Edit* e : ReadoutEdits(w)) {
    const QSignalBlocker quiet(e);
    e->clear();
  }
  for (RadioGroup* g : ReadoutGroups(w)) {
    const QSignalBlocker quiet(g);
    g->setItemIndex(-1);
  }
}

void CheckReadout(TFmain& w, sim::Simulator& s, int statusLinesBefore) {
  const std::vector<sim::RequestRecord> log = s.requests();
  bool inOrder = log.size() == static_cast<size_t>(kFullReadoutReads);
  for (size_t i = 0; inOrder && i < log.size(); ++i) {
    const ReadBlock& b = kFullReadout[i];
    inOrder = log[i].function == b.function && log[i].start == b.start && log[i].count == b.count &&
              log[i].answered;
  }
  if (!inOrder) {
    throw BenchError("the read-out was not the 19 answered reads expected (" +
                     std::to_string(log.size()) + " requests logged)");
  }
  for (Edit* e : ReadoutEdits(w)) {
    if (e->text().isEmpty()) throw BenchError("a read-out field stayed empty");
  }
  for (RadioGroup* g : ReadoutGroups(w)) {
    if (g->itemIndex() < 0) throw BenchError("a read-out group stayed without a selection");
  }
  if (w.ListBox1->count() != statusLinesBefore) {
    throw BenchError("status line: " +
                     w.ListBox1->item(w.ListBox1->count() - 1)->text().toStdString());
  }
}

void ReadoutAgainstWire(uint32_t baud, int repetitions) {
  auto s = StartSimulator("uibench-wire", baud, true);
  WriteSettings(*s, baud);
  TFmain window;
  TFMsetup setup(window);
  window.FormActivate();
  if (!window.LinkConfirmed)
    throw BenchError(std::to_string(baud) + " baud: the device did not answer");
  std::vector<double> samples;
  for (int i = 0; i < repetitions; ++i) {
    ClearReadoutFields(window);
    s->clearRequests();
    const int statusLines = window.ListBox1->count();
    QElapsedTimer t;
    t.start();
    window.BzaprosClick();
    samples.push_back(t.nsecsElapsed() / 1e6);
    CheckReadout(window, *s, statusLines);
  }
  const Summary r = Summarize(samples);
  const double wire = FullReadoutWireMs(baud);
  const int pauses = kFullReadoutReads * PauseBeforeMs[SpeedToCode(baud)];
  std::printf("  %6u  %6.1f / %6.1f  %6.1f  %6d  %11.2f  %10.2f\n", baud, r.best, r.median, wire,
              pauses, r.median / wire, (r.median - wire - pauses) / kFullReadoutReads);
}

void StartToFilledWindow(const QString& screenshot) {
  auto s = StartSimulator("uibench-start", 9600, false);
  WriteSettings(*s, 9600);
  QElapsedTimer t;
  t.start();
  TFmain window;
  TFMsetup setup(window);
  const double created = t.nsecsElapsed() / 1e6;
  window.show();
  window.activateWindow();
  while (window.config->LEizm_imp->text().isEmpty() && t.elapsed() < 3000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  if (window.config->LEizm_imp->text().isEmpty()) window.FormActivate();  // no activation offscreen
  const double filled = t.nsecsElapsed() / 1e6;
  if (window.config->LEizm_imp->text().isEmpty()) throw BenchError("the window was never filled");
  std::printf(
      "Start to a filled window (once, 9600 baud, no wire time): %.1f ms, of which window\n"
      "created and settings read %.1f ms.\n",
      filled, created);
  if (!screenshot.isEmpty()) {
    QApplication::processEvents();
    window.grab().save(screenshot);
    std::printf("Window saved to %s\n", qPrintable(screenshot));
  }
  window.hide();
}

}  // namespace

int main(int argc, char** argv) {
  OffscreenBenchEnvironment environment;
  QApplication app(argc, argv);
  MessageBoxRecorder boxes;
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const QString screenshot = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

  try {
    StartToFilledWindow(screenshot);
    std::printf(
        "Full read-out (%d reads) with wire time; ms, best / median of %d. wire: its requests and\n"
        "replies on the wire (8N1); pauses: the device's pause before each reply; other: what the\n"
        "median spends beyond both, per read.\n"
        "    baud   best / median    wire  pauses  median/wire  other/read\n",
        kFullReadoutReads, repetitions);
    for (uint32_t baud : {9600u, 115200u}) ReadoutAgainstWire(baud, repetitions);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ui_readout_bench: %s\n", e.what());
    return 1;
  }
  return MessageBoxFailures("ui_readout_bench", boxes);
}
