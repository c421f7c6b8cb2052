// The full read-out against the simulator with wire-time emulation, against the sum of its
// 19 exchanges' time on the wire; and the time from start to a window filled with the
// device's values, without wire time. Prints its figures.
//   ui_readout_bench [repetitions] [screenshot.png]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "link/link.h"
#include "platform/config_dir.h"
#include "platform/message_box.h"
#include "platform/serial_handle.h"
#include "shell/app_state.h"
#include "shell/tfmain.h"
#include "shell/tfmsetup.h"
#include "sim/simulator.h"

namespace {

// The full read-out: function 3 or 4 and register count of each exchange.
const int kCounts[19] = {5, 2, 4, 1, 4, 4, 5, 4, 1, 1, 1, 1, 4, 8, 3, 2, 2, 2, 2};

// Time on the wire of the 19 requests (8 bytes each) and their replies (5 + 2n bytes),
// 10 bits a character (8N1), plus the simulated device's turnaround per reply.
double WireMs(uint32_t baud, int turnaroundMs) {
  int bytes = 0;
  for (int n : kCounts) bytes += 8 + 5 + 2 * n;
  return bytes * 10.0 * 1000.0 / baud + 19.0 * turnaroundMs;
}

void ResetProgramState() {
  if (MainLink.handle >= 0) CloseHandle(MainLink.handle);
  if (MonitorLink.handle >= 0) CloseHandle(MonitorLink.handle);
  MainLink = LinkParams{};
  MonitorLink = LinkParams{};
  LinkSettings = LinkSettingsRec{};
  MonitorSettings = LinkSettingsRec{};
  std::memset(&Image, 0, sizeof Image);
  std::memset(AddressSpeedTable, 0, sizeof AddressSpeedTable);
  WritesArmed = 0;
  LinkConfirmed = false;
  MonitorOpen = false;
}

std::unique_ptr<sim::Simulator> StartSimulator(const std::string& name, uint32_t baud,
                                               bool wireTime) {
  sim::Simulator::Options options;
  options.name = name;
  options.devices = {sim::DeviceSpec{1, baud}};
  options.wireTime = wireTime;
  auto s = std::make_unique<sim::Simulator>(options);
  std::string error;
  if (!s->start(&error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    std::exit(1);
  }
  return s;
}

void WriteSettings(const sim::Simulator& s, uint32_t baud) {
  QFile file(SettingsFilePath());
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(QStringLiteral("[связь]\nПОРТ=%1\nСКОРОСТЬ=%2\n[Uart2]\nПОРТ=%3\n")
                 .arg(QString::fromStdString(s.rs485Name()))
                 .arg(baud)
                 .arg(QString::fromStdString(s.uart2Name()))
                 .toUtf8());
}

void ReadoutAgainstWire(uint32_t baud, int repetitions) {
  ResetProgramState();
  auto s = StartSimulator("uibench-wire", baud, true);
  WriteSettings(*s, baud);
  TFmain window;
  TFMsetup setup(window);
  window.FormActivate();
  if (!LinkConfirmed) {
    std::printf("%6u baud: the device did not answer\n", baud);
    return;
  }
  double best = 1e9, total = 0;
  for (int i = 0; i < repetitions; ++i) {
    QElapsedTimer t;
    t.start();
    window.BzaprosClick();
    const double ms = t.nsecsElapsed() / 1e6;
    best = std::min(best, ms);
    total += ms;
  }
  const double wire = WireMs(baud, 2);
  const double mean = total / repetitions;
  std::printf(
      "%6u baud: full read-out %8.1f ms mean, %8.1f ms best; wire %8.1f ms "
      "(incl. 2 ms turnaround each); overhead %5.2f ms per exchange, ratio %.3f\n",
      baud, mean, best, wire, (mean - wire) / 19.0, mean / wire);
  ResetProgramState();
}

void StartToFilledWindow(const QString& screenshot) {
  ResetProgramState();
  auto s = StartSimulator("uibench-start", 9600, false);
  WriteSettings(*s, 9600);
  QElapsedTimer t;
  t.start();
  TFmain window;
  TFMsetup setup(window);
  const double created = t.nsecsElapsed() / 1e6;
  window.show();
  window.activateWindow();
  while (window.LEizm_imp->text().isEmpty() && t.elapsed() < 3000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  if (window.LEizm_imp->text().isEmpty()) window.FormActivate();  // no activation offscreen
  const double filled = t.nsecsElapsed() / 1e6;
  std::printf(
      "start to filled window (9600 baud, no wire time): %.1f ms "
      "(windows created and settings loaded after %.1f ms)\n",
      filled, created);
  if (!screenshot.isEmpty()) {
    QApplication::processEvents();
    window.grab().save(screenshot);
    std::printf("window saved to %s\n", qPrintable(screenshot));
  }
  window.hide();
  ResetProgramState();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir runtime, config;
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QApplication app(argc, argv);
  MessageBoxRecorder boxes;
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const QString screenshot = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

  StartToFilledWindow(screenshot);
  for (uint32_t baud : {9600u, 115200u}) ReadoutAgainstWire(baud, repetitions);
  for (const QString& text : boxes.texts()) std::printf("message box: %s\n", qPrintable(text));
  return 0;
}
