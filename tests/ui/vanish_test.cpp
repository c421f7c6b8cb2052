// A USB adapter pulled out and plugged in again: the simulator stops under a running window,
// while it is idle, during a read-out, during a search and during the UART2 check, and comes
// back under the same port names. The window reports the port error, stays usable with no
// port held, and works again once the line is back.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <thread>

#include "device/register_map.h"
#include "device/speed_table.h"
#include "frame/tfmsg.h"
#include "monitor/comm_thread.h"
#include "monitor/meter_decode.h"
#include "shell/search.h"
#include "window_fixture.h"

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

const char kNoData[] = "не поступали данные по Uart2";

// What the port library says about a published link while nobody holds it.
QString VanishedPortText(const std::string& name) {
  LinkParams link{};
  SetLinkPortName(link, name);
  link.baud = 9600;
  link.stopBits = 1;
  link.dataBits = 8;
  PortDcb dcb;
  const uint32_t code = initComPort(link, dcb, 10, 1, 50, 1, 50);
  if (code == 0) {
    CloseHandle(link.handle);
    qFatal("the simulator's port still opens");
  }
  return QString::fromStdString(err_initPort(code));
}

// Stops the simulator from another thread as soon as its request log holds count requests,
// while the window is inside an operation on the GUI thread.
class StopAfterRequests {
 public:
  StopAfterRequests(sim::Simulator& s, size_t count)
      : thread_([&s, count, this] {
          reached_ = s.waitForRequests(count, 20000);
          s.stop();
        }) {}
  ~StopAfterRequests() { join(); }
  bool join() {
    if (thread_.joinable()) thread_.join();
    return reached_;
  }

 private:
  std::atomic<bool> reached_{false};
  std::thread thread_;
};

void Restart(WindowFixture& f) {
  std::string error;
  if (!f.simulator().start(&error)) qFatal("simulator restart: %s", error.c_str());
  f.simulator().clearRequests();
}

// The measured values' edits, as the user sees them.
QStringList MeasuredTexts(TFmain& w) {
  return {
      w.config->LEizm_imp->text(),   w.config->LEfreq->text(),       w.config->LEcurrent->text(),
      w.config->LEvoltage->text(),   w.config->LE_OCR1A->text(),     w.config->LEoutputI_1->text(),
      w.config->LEoutputI_2->text(), w.config->LEkFreq_proc->text(), w.config->LEizm_znSCL->text()};
}

// UART2 packets for a display board at 9600 on the simulator's UART2 output, a few a second;
// the image holds the same forwarding, as the read-back leaves it.
void Forward(sim::Simulator& s, TFmain& w, bool on) {
  s.setRegister(1, reg::HR_uart2_scor, SpeedToCode(9600));
  s.setRegister(1, reg::HR_uart2_tUart, 200);
  s.setRegister(1, reg::HR_Uart2Packet, 0);
  s.setRegister(1, reg::HR_enableUart2, on ? 1 : 0);
  w.connection().Image.deviceUart2 = 0;
  w.connection().Image.packetUart2 = 0;
  w.connection().Image.enableUart2 = on ? 1 : 0;
}

// A window with the simulator's UART2 output as its monitor port, opened at activation.
TFmain& MonitoredWindow(WindowFixture& f, sim::Simulator::Options options = {}) {
  sim::Simulator& s = f.startSimulator(options);
  f.writeSettings(
      QStringLiteral("[связь]\nПОРТ=%1\n[Uart2]\nПОРТ=%2\nСКОРОСТЬ=9600\n")
          .arg(QString::fromStdString(s.rs485Name()), QString::fromStdString(s.uart2Name())));
  TFmain& w = f.createWindow();
  w.FormActivate();
  if (!w.LinkConfirmed || !w.ports->MonitorOpen) qFatal("the simulated device did not answer");
  w.ListBox1->clear();
  s.clearRequests();
  return w;
}

// The check, and the value it shows once the restarted line carries packets again.
void CheckSucceedsAfterRestart(WindowFixture& f, TFmain& w) {
  Forward(f.simulator(), w, true);
  const int boxes = f.boxes().texts().size();
  w.ports->Memo1->clear();
  w.ListBox1->clear();
  w.ports->B_prov_simulUart2->click();
  QCOMPARE(f.boxes().texts().size(), boxes);
  QVERIFY2(!w.ports->Ed_dataUart2->text().isEmpty(), "no value after the port came back");
  const QStringList memo = w.ports->Memo1->toPlainText().split(QLatin1Char('\n'));
  QCOMPARE(memo.size(), 4);
  QCOMPARE(memo[1], QStringLiteral(" 1UpdateData:: ReceiveBytes=13"));
  QVERIFY(w.connection().MonitorLink.handle >= 0);
}

// Nothing of the main link stays open, and no receive thread is left.
void NoPortHeld(TFmain& w) {
  QCOMPARE(w.connection().MainLink.handle, intptr_t{-1});
  QCOMPARE(CommThread1, static_cast<TCommThread1*>(nullptr));
  QVERIFY(w.Timer_system->isActive());
  QVERIFY(w.ports->B_prov_simulUart2->isEnabled());
}

}  // namespace

class VanishTest : public QObject {
  Q_OBJECT

 private slots:
  // Pulled out between operations: polling says the link is lost, "запрос" that the port is
  // gone, the next activation that the port cannot be opened, the UART2 check names its port;
  // all of it works again after the restart, the monitor port as well, though it was held open.
  void whileIdle() {
    WindowFixture f;
    TFmain& w = MonitoredWindow(f);
    const QStringList before = MeasuredTexts(w);
    w.config->RGtyp_opros->setItemIndex(0);  // periodic polling
    w.ToolButton_Pusk->click();
    QVERIFY(w.Timer_opros->isActive());
    f.simulator().stop();
    const QString why = VanishedPortText(f.simulator().rs485Name());

    // A poll tick that finds no port says the link is lost and why, and polling goes on
    // trying; the values stay, greyed. "стоп" then ends it.
    w.Timer_oprosTimer();
    w.Timer_oprosTimer();
    QVERIFY(w.Timer_opros->isActive());
    QCOMPARE(w.PollingRunning, uint8_t{1});
    QString reason = why;
    reason[0] = reason[0].toLower();
    QCOMPARE(w.ListBox1->lines(), QStringList{U("связь с адаптером ") +
                                              QString::fromStdString(f.simulator().rs485Name()) +
                                              U(" потеряна: ") + reason});
    QVERIFY(w.config->LEcurrent->property("stale").toBool());
    w.ToolButton_Pusk->click();
    QVERIFY(!w.Timer_opros->isActive());

    // "запрос" says so too.
    w.ListBox1->clear();
    w.BzaprosClick();
    QCOMPARE(w.ListBox1->lines(), QStringList{why});
    QCOMPARE(f.boxes().texts(), QStringList());
    QCOMPARE(MeasuredTexts(w), before);
    w.ListBox1->clear();

    w.FormActivate();
    QCOMPARE(f.boxes().texts(), QStringList{U("ошибка инициализации порта:") + why});
    QCOMPARE(MeasuredTexts(w), before);

    w.ports->B_prov_simulUart2->click();
    QCOMPARE(f.boxes().texts().last(), U(kNoData));
    QCOMPARE(w.ListBox1->lines().value(0),
             U("порт Uart2 не открыт: ") + VanishedPortText(f.simulator().uart2Name()));
    QVERIFY(w.ports->Ed_dataUart2->text().isEmpty());
    NoPortHeld(w);
    QCOMPARE(w.connection().MonitorLink.handle, intptr_t{-1});

    Restart(f);
    const int boxes = f.boxes().texts().size();
    w.FormActivate();
    QCOMPARE(f.boxes().texts().size(), boxes);
    QVERIFY(f.simulator().waitForRequests(FullReadout().size(), 10000));
    f.simulator().clearRequests();
    w.ListBox1->clear();
    w.BzaprosClick();
    QCOMPARE(Requests(f.simulator()), FullReadout());
    QCOMPARE(w.ListBox1->lines(), QStringList());
    CheckSucceedsAfterRestart(f, w);
    NoPortHeld(w);
  }

  // Pulled out while the second of the read-out's exchanges is on the line: the groups that
  // report a failure report it, the measured values keep what the last good read showed,
  // and "запрос" reads everything again once the line is back.
  void duringReadout() {
    WindowFixture f;
    sim::Simulator::Options options;
    options.wireTime = true;
    options.devices = {{1, 4800}};
    f.startSimulator(options);
    f.writeSettingsForSimulator(QStringLiteral("СКОРОСТЬ=4800\n"));
    TFmain& w = f.createWindow();
    w.FormActivate();
    QVERIFY(w.LinkConfirmed);
    w.ListBox1->clear();
    f.simulator().clearRequests();
    const QStringList before = MeasuredTexts(w);
    const bool periodic = w.Timer_opros->isActive();
    f.simulator().setLevel(90.0);  // a read that went through would show other values

    StopAfterRequests stopper(f.simulator(), 2);
    w.BzaprosClick();
    QVERIFY2(stopper.join(), "the read-out never reached the line");

    const QStringList lines = w.ListBox1->lines();
    QCOMPARE(lines.size(), 2);  // calibration block, then the second PWM channel
    const QStringList failures = {QString::fromStdString(w.connection().StatusText(258)),
                                  QString::fromStdString(w.connection().StatusText(259))};
    for (const QString& line : lines) QVERIFY2(failures.contains(line), qPrintable(line));
    QCOMPARE(MeasuredTexts(w), before);
    QCOMPARE(f.boxes().texts(), QStringList());
    QCOMPARE(w.Timer_opros->isActive(), periodic);
    NoPortHeld(w);

    Restart(f);
    f.simulator().setLevel(90.0);
    w.ListBox1->clear();
    w.BzaprosClick();
    QCOMPARE(Requests(f.simulator()), FullReadout());
    QCOMPARE(w.ListBox1->lines(), QStringList());
    QVERIFY(MeasuredTexts(w) != before);
    NoPortHeld(w);
  }

  // Pulled out during "поиск номера": the addresses after it find no port and count as
  // silent, the adoption of the address that did answer reports the port's error, the
  // search ends as usual; a search after the restart adopts the device without error.
  void duringSearch() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    TFmsg wait(&w);
    Fmsg = &wait;
    SetSearchLastAddress(10);  // the addresses after the pull-out cost nothing
    struct Restore {
      ~Restore() {
        SetSearchLastAddress(247);
        Fmsg = nullptr;
      }
    } restore;

    // Address 1 answers, address 2 is probed twice; the line goes during that.
    StopAfterRequests stopper(f.simulator(), 2);
    w.N_poisk_numClick();
    QVERIFY2(stopper.join(), "the search never reached the line");
    const QString why = VanishedPortText(f.simulator().rs485Name());

    const QStringList lines = w.ListBox1->lines();
    QVERIFY2(lines.contains(QStringLiteral("1:") + why), qPrintable(lines.join(QLatin1Char('|'))));
    QVERIFY2(lines.last().startsWith(U("на скорости 9600 отозвался №1")), qPrintable(lines.last()));
    QCOMPARE(f.boxes().texts(), QStringList());
    QCOMPARE(int{w.connection().AddressSpeedTable[1]}, int{SpeedToCode(9600)});
    for (int a = 2; a <= 10; ++a) QCOMPARE(int{w.connection().AddressSpeedTable[a]}, 0);
    QCOMPARE(int{w.connection().LinkSettings.address}, 1);
    QVERIFY(!w.Timer_opros->isActive());  // on-request mode
    QVERIFY(!wait.isVisible());
    NoPortHeld(w);

    Restart(f);
    w.N_poisk_numClick();
    const QStringList again = w.ListBox1->lines();
    for (const QString& line : again) {
      QVERIFY2(!line.startsWith(QStringLiteral("1:")), qPrintable(line));
    }
    QVERIFY2(again.last().startsWith(U("на скорости 9600 отозвался №1")), qPrintable(again.last()));
    QCOMPARE(f.boxes().texts(), QStringList());
    QCOMPARE(int{w.connection().AddressSpeedTable[1]}, int{SpeedToCode(9600)});
    NoPortHeld(w);
  }

  // Pulled out while the receive thread reads a quiet line: the thread ends without its
  // report, the check says no data came, and the next check after the restart opens the
  // port again by its name and decodes packets.
  void duringUart2Check() {
    WindowFixture f;
    TFmain& w = MonitoredWindow(f);
    w.ports->ChBox_1->setChecked(true);
    w.ports->ChBox_2->setChecked(true);
    Forward(f.simulator(), w, false);
    w.ports->LbRecv->setText(QStringLiteral("....."));
    w.ports->Memo1->clear();

    // Once the thread has made a read, the line goes.
    bool pulled = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!pulled && CommThread1 && w.ports->LbRecv->text().startsWith(QStringLiteral("recv: "))) {
        f.simulator().stop();
        pulled = true;
      }
    });
    watch.start(2);
    w.ports->B_prov_simulUart2->click();
    watch.stop();
    QVERIFY2(pulled, "the receive thread never read");

    QCOMPARE(f.boxes().texts(), QStringList{U(kNoData)});
    QCOMPARE(w.ports->Memo1->toPlainText(), QStringLiteral("pusk: StartService1  started... "));
    QVERIFY(w.ports->Ed_dataUart2->text().isEmpty());
    NoPortHeld(w);

    Restart(f);
    CheckSucceedsAfterRestart(f, w);
    NoPortHeld(w);
  }
};

QTEST_MAIN(VanishTest)
#include "vanish_test.moc"
