// The main window against the simulated transducer: private runtime and configuration
// directories, the simulator on a real pseudo-terminal, message boxes recorded.
#pragma once

#include <unistd.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calibration/calibration_page.h"
#include "config/config_page.h"
#include "config/ports_page.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/port_lists.h"
#include "link/link.h"
#include "platform/config_dir.h"
#include "platform/message_box.h"
#include "platform/serial_handle.h"
#include "portlib/portlib.h"
#include "request_marker.h"
#include "shell/tfmain.h"
#include "shell/tfmsetup.h"
#include "sim/simulator.h"

// The items of a radio group or a drop-down list, as the user sees them.
inline QStringList ItemsOf(const QObject* o) {
  if (auto* rg = qobject_cast<const RadioGroup*>(o)) return rg->items();
  QStringList out;
  if (auto* cb = qobject_cast<const QComboBox*>(o))
    for (int i = 0; i < cb->count(); ++i) out << cb->itemText(i);
  return out;
}

// "COM1", the default port, would be the machine's /dev/ttyS0. In the private port
// directory an entry of that name leading nowhere takes its place, so a window that falls
// back on the default opens nothing real. Needs XDG_RUNTIME_DIR set to a private directory.
inline void ShadowDefaultPort() {
  std::string error;
  if (!EnsurePortDirectory(&error)) qFatal("port directory: %s", error.c_str());
  const std::string entry = PortDirectory() + "/COM1";
  if (symlink((PortDirectory() + "-no-such-port").c_str(), entry.c_str()) != 0 && errno != EEXIST) {
    qFatal("cannot shadow COM1: %s", std::strerror(errno));
  }
}

// The published ports as fGetComPorts lists them, without the machine's serial devices.
inline std::vector<std::string> PublishedPorts() {
  std::vector<std::string> published;
  for (const std::string& name : fGetComPorts()) {
    if (name.rfind("/dev/", 0) != 0) published.push_back(name);
  }
  return published;
}

// The window lists the serial ports given (none unless a test is about them), then the
// published ones, so that the ports this machine has change no index and no box.
inline void ListTestPorts(std::vector<std::string> serial = {}) {
  SetPortLister([serial] {
    std::vector<std::string> ports = serial;
    for (std::string& name : PublishedPorts()) ports.push_back(std::move(name));
    return ports;
  });
}

// One request as the simulator logged it: function, first register, count.
using Req = std::tuple<int, int, int>;

// The simulator's log without the test's own marker requests.
inline std::vector<Req> Requests(const sim::Simulator& s) {
  std::vector<Req> out;
  for (const sim::RequestRecord& r : s.requests()) {
    if (!marker::IsMarker(r)) out.emplace_back(r.function, r.start, r.count);
  }
  return out;
}

// The full read-out's 19 exchanges, in order.
inline std::vector<Req> FullReadout() {
  return {{3, 0, 5},  {3, 5, 2},  {3, 8, 4},  {3, 47, 1}, {3, 28, 4}, {3, 12, 4}, {3, 0, 5},
          {3, 28, 4}, {3, 16, 1}, {3, 19, 1}, {3, 22, 1}, {3, 25, 1}, {4, 0, 4},  {4, 6, 8},
          {4, 14, 3}, {4, 21, 2}, {4, 23, 2}, {4, 25, 2}, {4, 44, 2}};
}

class WindowFixture {
 public:
  WindowFixture() {
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    ShadowDefaultPort();
    ListTestPorts();
  }

  ~WindowFixture() {
    setup_.reset();
    window_.reset();
    if (sim_) sim_->stop();
    SetPortLister({});
  }

  // Starts the simulator; its ports are named NAME-rs485 and NAME-uart2.
  sim::Simulator& startSimulator(sim::Simulator::Options options = {}) {
    static int serial = 0;
    options.name = "uitest" + std::to_string(++serial);
    options.noise = false;
    sim_ = std::make_unique<sim::Simulator>(options);
    std::string error;
    if (!sim_->start(&error)) qFatal("simulator: %s", error.c_str());
    return *sim_;
  }
  sim::Simulator& simulator() { return *sim_; }

  // A settings file naming the simulator's ports, with extra lines for "связь" ahead
  // (the first of two equal keys counts).
  void writeSettingsForSimulator(const QString& extraLinkLines = QString()) {
    writeSettings(QStringLiteral("[связь]\n%2ПОРТ=%1\n[Uart2]\nПОРТ=%3\n")
                      .arg(QString::fromStdString(sim_->rs485Name()), extraLinkLines,
                           QString::fromStdString(sim_->uart2Name())));
  }
  void writeSettings(const QString& text) { writeSettingsBytes(text.toUtf8()); }
  void writeSettingsBytes(const QByteArray& bytes) {
    QFile file(SettingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  QByteArray settingsBytes() const {
    QFile file(SettingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // The main window and the settings holder, in the program's order.
  TFmain& createWindow() {
    window_ = std::make_unique<TFmain>();
    setup_ = std::make_unique<TFMsetup>(*window_);
    return *window_;
  }
  TFmain& window() { return *window_; }
  TFMsetup& setup() { return *setup_; }
  MessageBoxRecorder& boxes() { return boxes_; }

  // The request log after at least count requests arrived.
  std::vector<Req> requests(size_t count) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
      const size_t logged = sim_->requests().size();
      const std::vector<Req> log = Requests(*sim_);
      const int left = 10000 - static_cast<int>(clock.elapsed());
      if (log.size() >= count || left <= 0) return log;
      sim_->waitForRequests(logged + 1, left);
    }
  }
  // Waits until every request sent so far is in the log: a marker request sent after them has
  // arrived. What the tool did not send by now it did not send at all.
  bool settle() {
    QCoreApplication::processEvents();  // what a queued call would send goes out first
    std::vector<sim::RequestRecord> log;
    return marker::RequestsBefore(*sim_, &log);
  }

 private:
  QTemporaryDir runtime_;
  QTemporaryDir config_;
  MessageBoxRecorder boxes_;
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<TFmain> window_;
  std::unique_ptr<TFMsetup> setup_;
};

// A window that has made its first activation against the simulator: the device answered,
// the information list and the request log are empty.
// extraLinkLines go to the settings file's "связь" section (a speed, say).
inline TFmain& ConnectedWindow(WindowFixture& f, sim::Simulator::Options options = {},
                               const QString& extraLinkLines = QString()) {
  f.startSimulator(options);
  f.writeSettingsForSimulator(extraLinkLines);
  TFmain& w = f.createWindow();
  w.FormActivate();
  if (!w.LinkConfirmed) qFatal("the simulated device did not answer");
  w.ListBox1->clear();
  f.simulator().clearRequests();
  return w;
}
