// The searches against the simulator with wire-time emulation and one device, each next to
// the same scan made with libmodbus at its default response time-out. The libmodbus figures
// are extrapolated from a few timed probes (a silent address costs the whole time-out), as
// a full scan would take many minutes. Prints its figures.
//   ui_search_bench [libmodbus probes per figure]
#include <errno.h>
#include <modbus.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/speed_table.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/tfmsg.h"
#include "platform/config_dir.h"
#include "platform/message_box.h"
#include "platform/serial_handle.h"
#include "shell/tfmain.h"
#include "shell/tfmsetup.h"
#include "sim/simulator.h"
#include "ui_bench_env.h"

namespace {

// The only simulated device; every other address from 1 to 247 stays silent.
constexpr uint8_t kDevice = 1;
// Wire time on and noise off; the turnaround pause is left at the options' default.
std::unique_ptr<sim::Simulator> StartSimulator(const std::string& name, uint32_t baud) {
  sim::Simulator::Options options;
  options.name = name;
  options.devices = {sim::DeviceConfig{kDevice, baud}};
  options.wireTime = true;
  options.noise = false;
  auto s = std::make_unique<sim::Simulator>(options);
  std::string error;
  if (!s->start(&error)) throw std::runtime_error("simulator: " + error);
  return s;
}

// The settings name the RS-485 port, the baud and the Uart2 port. The file is closed when QFile
// goes out of scope, before the window that reads it is created.
void WriteSettings(const sim::Simulator& s, uint32_t baud) {
  QFile file(SettingsFilePath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    throw std::runtime_error("cannot write the settings file");
  }
  file.write(QStringLiteral("[связь]\nПОРТ=%1\nСКОРОСТЬ=%2\n[Uart2]\nПОРТ=%3\n")
                 .arg(QString::fromStdString(s.rs485Name()))
                 .arg(baud)
                 .arg(QString::fromStdString(s.uart2Name()))
                 .toUtf8());
}

// One libmodbus probe of HR 2048 from open to close, in ms; throws when the answer is not
// the one expected.
double LibmodbusProbeMs(const sim::Simulator& s, uint32_t baud, int slave, bool answers) {
  // The timer starts before the context is created, so opening and closing are part of each
  // probe's figure.
  QElapsedTimer t;
  t.start();
  modbus_t* ctx = modbus_new_rtu(s.rs485Path().c_str(), static_cast<int>(baud), 'N', 8, 1);
  if (!ctx || modbus_set_slave(ctx, slave) != 0 || modbus_connect(ctx) != 0) {
    if (ctx) modbus_free(ctx);
    throw std::runtime_error(std::string("libmodbus: cannot open: ") + modbus_strerror(errno));
  }
  uint16_t value = 0;
  const int got = modbus_read_registers(ctx, 2048, 1, &value);
  modbus_close(ctx);
  modbus_free(ctx);
  const double ms = t.nsecsElapsed() / 1e6;
  // A silent address has to fail the read and the answering one has to return one register; any
  // other outcome throws. The time is taken before this check.
  if ((got == 1) != answers) {
    throw std::runtime_error("libmodbus: address " + std::to_string(slave) + " at " +
                             std::to_string(baud) + (answers ? " did not answer" : " answered"));
  }
  return ms;
}

// Sorts a copy and takes the upper middle: with 4 samples that is index 2. main clamps probes to
// at least 1, so the vector is never empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double LibmodbusMedianMs(const sim::Simulator& s, uint32_t baud, int slave, bool answers,
                         int probes) {
  std::vector<double> samples;
  for (int i = 0; i < probes; ++i) samples.push_back(LibmodbusProbeMs(s, baud, slave, answers));
  return Median(samples);
}

struct Window {
  // Settings are written first, then the main window, then the wait box parented to it. The
  // program-wide Fmsg points at the wait box before setup is built.
  explicit Window(const sim::Simulator& s, uint32_t baud) {
    WriteSettings(s, baud);
    main = std::make_unique<TFmain>();
    wait = std::make_unique<TFmsg>(main.get());
    Fmsg = wait.get();
    setup = std::make_unique<TFMsetup>(*main);
  }
  // Torn down in reverse order, with Fmsg cleared before its box is destroyed, so the global never
  // points at a deleted box.
  ~Window() {
    setup.reset();
    Fmsg = nullptr;
    wait.reset();
    main.reset();
  }
  std::unique_ptr<TFmain> main;
  std::unique_ptr<TFmsg> wait;
  std::unique_ptr<TFMsetup> setup;
};

// After a search, each address from 1 to 247 must hold speed code 0, except kDevice, which must
// hold the code of its baud.
void CheckFound(TFmain& w, uint8_t speedCode) {
  for (int a = 1; a <= 247; ++a) {
    const uint8_t want = a == kDevice ? speedCode : 0;
    if (w.connection().AddressSpeedTable[a] != want) {
      throw std::runtime_error("address " + std::to_string(a) + ": speed code " +
                               std::to_string(w.connection().AddressSpeedTable[a]) + ", expected " +
                               std::to_string(want));
    }
  }
  // Some status line must begin with the search's summary for one device.
  const QString summary = QString::fromUtf8("Ответилo:1 приборов:");
  bool seen = false;
  for (const QString& line : w.ListBox1->lines()) seen = seen || line.startsWith(summary);
  if (!seen) throw std::runtime_error("no summary for one device");
}

void Row(const char* what, uint32_t baud, double oursMs, double libmodbusMs) {
  // Padding is counted in characters before UTF-8 encoding, so Cyrillic names line up. A search of
  // 2470 ms prints 2.47 s and 10.0 ms per address.
  const QByteArray name = QString::fromUtf8(what).leftJustified(14).toUtf8();
  std::printf("  %s %6u  %9.2f  %8.1f  %11.1f  %7.0fx\n", name.constData(), baud, oursMs / 1000.0,
              oursMs / 247.0, libmodbusMs / 1000.0, libmodbusMs / oursMs);
}

void NumberSearch(uint32_t baud, int probes) {
  auto s = StartSimulator("searchbench-num", baud);
  double ours;
  {
    Window w(*s, baud);
    QElapsedTimer t;
    t.start();
    w.main->N_poisk_numClick();
    ours = t.nsecsElapsed() / 1e6;
    CheckFound(*w.main, SpeedToCode(baud));
  }
  // Address 2 serves as the silent sample. The scan is estimated as 246 silent addresses plus the
  // answering one.
  const double silent = LibmodbusMedianMs(*s, baud, kDevice + 1, false, probes);
  const double answered = LibmodbusMedianMs(*s, baud, kDevice, true, probes);
  Row("поиск номера", baud, ours, 246 * silent + answered);
}

void DeviceSearch(uint32_t baud, int probes) {
  auto s = StartSimulator("searchbench-dev", baud);
  double ours;
  {
    Window w(*s, baud);
    QElapsedTimer t;
    t.start();
    w.main->N_poisk_priborClick();
    ours = t.nsecsElapsed() / 1e6;
    CheckFound(*w.main, SpeedToCode(baud));
  }
  // Every address is tried at the six speeds in order; the device's own stops at its speed.
  const uint8_t found = SpeedToCode(baud);
  double libmodbus = 0;
  // Speed codes 1 to 6 are tried in turn. Each speed costs 246 silent addresses, plus the device's
  // own address while the speed is below its own. With the device found at code 3, codes 1 and 2
  // cost 247 silents each and codes 3 to 6 cost 246.
  for (uint8_t code = 1; code <= 6; ++code) {
    const double silent = LibmodbusMedianMs(*s, SpeedTable[code], kDevice + 1, false, probes);
    libmodbus += 246 * silent + (code < found ? silent : 0);
  }
  libmodbus += LibmodbusMedianMs(*s, baud, kDevice, true, probes);
  Row("поиск прибора", baud, ours, libmodbus);
}

}  // namespace

int main(int argc, char** argv) {
  OffscreenBenchEnvironment environment;
  QApplication app(argc, argv);
  MessageBoxRecorder boxes;
  // Defaults to 3 probes; a non-numeric or non-positive argument is clamped to 1.
  const int probes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

  std::printf(
      "Searches over addresses 1..247, one device (address %d) with wire-time emulation.\n"
      "ours: the search as the menu runs it, s and ms per address; libmodbus: the same scan\n"
      "with libmodbus at its default response time-out, from the median of %d probes of a\n"
      "silent and of the answering address at each speed, opened and closed per probe.\n"
      "  search           baud    ours s  ms/addr  libmodbus s  ratio\n",
      kDevice, probes);
  // Number search at both speeds; the device search only at 9600.
  try {
    NumberSearch(115200, probes);
    NumberSearch(9600, probes);
    DeviceSearch(9600, probes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ui_search_bench: %s\n", e.what());
    return 1;
  }
  return MessageBoxFailures("ui_search_bench", boxes);
}
