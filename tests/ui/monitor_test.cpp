// The UART2 check against the simulated transducer's UART2 output, on a real pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "device/register_map.h"
#include "monitor/comm_thread.h"
#include "monitor/meter_decode.h"
#include "monitor/monitor_port.h"
#include "sim/uart2_packets.h"
#include "window_fixture.h"

namespace {

const char kNoData[] = "не поступали данные по Uart2";

QString Text(double value) {
  return QString::fromStdString(GeneralFloatText(value, '.'))
      .replace(QLatin1Char('.'), QLocale::system().decimalPoint());
}

double Number(QString text) {
  return text.replace(QLocale::system().decimalPoint(), QStringLiteral(".")).toDouble();
}

QStringList MemoLines(TFmain& w) { return w.ports->Memo1->toPlainText().split(QLatin1Char('\n')); }

// The window connected to the simulator, the monitor port on its UART2 output at that speed
// (or on the main link's port), the check group shown.
TFmain& MonitorWindow(WindowFixture& f, uint32_t monitorBaud, bool onMainPort = false) {
  sim::Simulator& s = f.startSimulator();
  s.setRegister(1, reg::HR_uart2_scor, SpeedToCode(monitorBaud));
  s.setRegister(1, reg::HR_uart2_tUart, 200);  // a few packets in the second
  const QString monitorPort = QString::fromStdString(onMainPort ? s.rs485Name() : s.uart2Name());
  f.writeSettings(QStringLiteral("[связь]\nПОРТ=%1\n[Uart2]\nПОРТ=%2\nСКОРОСТЬ=%3\n")
                      .arg(QString::fromStdString(s.rs485Name()), monitorPort)
                      .arg(monitorBaud));
  TFmain& w = f.createWindow();
  w.FormActivate();
  if (!w.LinkConfirmed) qFatal("the simulated device did not answer");
  w.ports->ChBox_1->setChecked(true);  // the check box's click follows its state
  w.ports->ChBox_2->setChecked(true);
  return w;
}

// The device forwards packets of that receiver and kind; the image holds the same
// configuration, as the forwarding read-back leaves it.
void Forward(sim::Simulator& s, TFmain& w, uint8_t receiver, uint8_t packet, bool on = true) {
  s.setRegister(1, reg::HR_Uart2Packet, static_cast<uint16_t>(receiver * 256 + packet));
  s.setRegister(1, reg::HR_enableUart2, on ? 1 : 0);
  w.connection().Image.deviceUart2 = receiver;
  w.connection().Image.packetUart2 = packet;
  w.connection().Image.enableUart2 = on ? 1 : 0;
}

sim::Measurement Measured(sim::Simulator& s) {
  sim::Measurement m;
  if (!s.measurement(1, &m)) qFatal("no measurement");
  return m;
}

// A line on which meter packets arrive byte by byte at 4800 baud, a pause apart, as a real
// line delivers them (the simulator hands a whole packet over at once).
class WireRateLine {
 public:
  explicit WireRateLine(const uint8_t (&packet)[meter::kPacketSize]) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) qFatal("no pty");
    path_ = ptsname(master_);
    keepSlave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);  // the line stays up between opens
    termios t{};
    tcgetattr(keepSlave_, &t);
    cfmakeraw(&t);
    tcsetattr(keepSlave_, TCSANOW, &t);
    std::memcpy(packet_, packet, sizeof packet_);
  }
  ~WireRateLine() {
    stop();
    close(keepSlave_);
    close(master_);
  }
  const std::string& path() const { return path_; }
  void start() {
    thread_ = std::thread([this] {
      using namespace std::chrono;
      while (!stop_) {
        auto due = steady_clock::now();
        for (uint8_t b : packet_) {
          due += microseconds(2292);  // 11 bits at 4800 baud
          std::this_thread::sleep_until(due);
          if (write(master_, &b, 1) != 1) return;
        }
        std::this_thread::sleep_for(milliseconds(150));
        tcflush(keepSlave_, TCIFLUSH);  // what nobody read is gone, as on a real line
      }
    });
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  int master_ = -1;
  int keepSlave_ = -1;
  std::string path_;
  uint8_t packet_[meter::kPacketSize];
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void Check(TFmain& w) {
  w.ListBox1->clear();
  w.ports->B_prov_simulUart2->click();
}

}  // namespace

class MonitorTest : public QObject {
  Q_OBJECT

 private slots:
  // Display-board packets: the value of the configured kind, the report of 13 bytes, the
  // listing of the (never received) meter packet.
  void displayBoardPacket() {
    WindowFixture f;
    TFmain& w = MonitorWindow(f, 9600);
    QVERIFY(w.ports->MonitorOpen);
    Forward(f.simulator(), w, 0, 0);
    Check(w);
    QCOMPARE(f.boxes().texts(), QStringList());
    QCOMPARE(w.ports->Ed_dataUart2->text(), Text(Measured(f.simulator()).voltage));
    const QStringList memo = MemoLines(w);
    QCOMPARE(memo.size(), 4);
    QCOMPARE(memo[0], QStringLiteral("pusk: StartService1  started... "));
    QCOMPARE(memo[1], QStringLiteral(" 1UpdateData:: ReceiveBytes=13"));
    QCOMPARE(memo[2], QStringLiteral(" zn_flUart2=") + w.ports->Ed_dataUart2->text());
    QVERIFY2(memo[3].startsWith(QStringLiteral("01 10 00 ")), qPrintable(memo[3]));
    QCOMPARE(memo[3].size(), 13 * 3);
    QVERIFY2(w.ports->LbRecv->text().startsWith(QStringLiteral("recv: ")),
             qPrintable(w.ports->LbRecv->text()));
    const QStringList listing = w.ListBox1->lines();
    QCOMPARE(listing.size(), 11);
    QCOMPARE(listing[0], QStringLiteral("Uar: 0 0 0  Iar: 0 0 0"));
    QCOMPARE(listing[10], QStringLiteral("0  0  0"));
    QVERIFY(w.ports->B_prov_simulUart2->isEnabled());
  }

  // Meter packets at 9600 and at 4800, where a whole packet lasts longer than the read
  // time-outs for a display-board packet at 9600 would allow.
  void meterPacket_data() {
    QTest::addColumn<uint32_t>("baud");
    QTest::addColumn<int>("choice");
    QTest::newRow("9600, first value") << 9600u << 0;
    QTest::newRow("4800, second value") << 4800u << 1;
  }
  void meterPacket() {
    QFETCH(uint32_t, baud);
    QFETCH(int, choice);
    WindowFixture f;
    TFmain& w = MonitorWindow(f, baud);
    Forward(f.simulator(), w, 1, 1);  // "ЗУВИ2.х (UaUbUc)": the three phase voltages
    w.ports->RG_numCI_MI->setItemIndex(choice);
    Check(w);
    QCOMPARE(f.boxes().texts(), QStringList());
    // Voltage words step by KU / 1000 = 2 mV with the device's default ratios.
    const double volts = Measured(f.simulator()).volts;
    QVERIFY2(volts > 1.0, "the model gives no voltage to check against");
    QVERIFY2(qAbs(Number(w.ports->Ed_dataUart2->text()) - volts) <= 0.002,
             qPrintable(w.ports->Ed_dataUart2->text()));
    const QStringList memo = MemoLines(w);
    QCOMPARE(memo.size(), 4);
    QCOMPARE(memo[1], QStringLiteral(" 1UpdateData:: ReceiveBytes=77"));
    QCOMPARE(memo[3].size(), 77 * 3);
    const QStringList listing = w.ListBox1->lines();
    QCOMPARE(listing.size(), 11);
    QVERIFY2(listing[0].startsWith(QStringLiteral("Uar: ")), qPrintable(listing[0]));
    QCOMPARE(listing[8], QStringLiteral("kI:100 1 1 2"));
    QCOMPARE(listing[10].split(QStringLiteral("  "))[choice], w.ports->Ed_dataUart2->text());
  }

  // Meter packets that take 176 ms each on the wire at 4800 are read whole wherever they
  // begin in a read, and decoded.
  void meterPacketAtTheLineRate() {
    meter::Packet packet;
    packet.address = 1;
    for (int k = meter::kK1; k <= meter::kK4; ++k) packet.W[k] = 1;
    packet.W[1] = 23000;
    uint8_t bytes[meter::kPacketSize];
    meter::Encode(packet, bytes);
    WireRateLine line(bytes);

    WindowFixture f;
    TFmain& w = f.createWindow();
    SetLinkPortName(w.connection().MonitorLink, line.path());
    w.connection().MonitorLink.baud = 4800;
    w.connection().MonitorLink.speedCode = 1;
    w.connection().MonitorLink.address = 1;
    w.connection().MonitorLink.dataBits = 8;
    w.connection().Image.deviceUart2 = 1;
    w.connection().Image.packetUart2 = 1;
    line.start();
    Check(w);
    line.stop();
    QCOMPARE(f.boxes().texts(), QStringList());
    QCOMPARE(w.ports->Ed_dataUart2->text(), QStringLiteral("23"));
    QCOMPARE(MemoLines(w).value(1), QStringLiteral(" 1UpdateData:: ReceiveBytes=77"));
  }

  // The receive thread works on what it was given and hands its results back once it has
  // finished: the window's records and the monitor link stay as they were meanwhile, and a
  // port that is gone ends it without a report.
  void receiveThreadOwnsItsData() {
    meter::Packet packet;
    packet.address = 1;
    for (int k = meter::kK1; k <= meter::kK4; ++k) packet.W[k] = 1;
    packet.W[1] = 23000;
    packet.W[2] = 11000;
    uint8_t bytes[meter::kPacketSize];
    meter::Encode(packet, bytes);
    WireRateLine line(bytes);

    WindowFixture f;
    TFmain& w = f.createWindow();
    SetLinkPortName(w.connection().MonitorLink, line.path());
    w.connection().MonitorLink.baud = 4800;
    w.connection().MonitorLink.speedCode = 1;
    w.connection().MonitorLink.address = 1;
    w.connection().MonitorLink.dataBits = 8;
    ComputeMonitorTimeouts(w.connection(), meter::kPacketSize, w.connection().MonitorLink.timeouts);
    QCOMPARE(OpenMonitorPort(w.connection()), 0u);
    w.connection().MonitorLink.rxCount = 0;

    MonitorJob job;
    job.handle = w.connection().MonitorLink.handle;
    job.timeouts = w.connection().MonitorLink.timeouts;
    job.meterMode = 1;
    job.address = 1;
    job.valueChoice = 1;
    job.kind.packet = 1;
    job.records.Uart2Value = 7.5f;  // what an earlier check left
    job.records.MeterValues[2] = 3.0f;
    std::atomic<int> packets{0};
    auto start = [&packets](TCommThread1& thread) {
      QObject::connect(
          &thread, &TCommThread1::received, &thread,
          [&packets](const QString& text) {
            if (text == QStringLiteral("recv: 77 bytes...")) ++packets;
          },
          Qt::DirectConnection);
      thread.start();
    };
    line.start();
    TCommThread1 thread(job);
    start(thread);
    QTRY_VERIFY_WITH_TIMEOUT(packets >= 2, 20000);
    // Nothing of the thread's reaches the window's records while it runs.
    QVERIFY(!w.ports->Uart2Records);
    QCOMPARE(w.connection().MonitorLink.rxCount, uint8_t{0});
    thread.requestInterruption();
    thread.wait();
    line.stop();
    const MonitorOutcome got = thread.outcome();
    QVERIFY(got.end == MonitorEnd::kRequested);
    QCOMPARE(got.records.ReceivedCount, 77u);
    QCOMPARE(got.records.Uart2DataReceived, uint8_t{1});
    QCOMPARE(got.records.MeterPacket.W[1], uint16_t{23000});
    QCOMPARE(got.records.MeterValues[0], 23.0f);
    QCOMPARE(got.records.Uart2Value, 11.0f);  // the second value, as chosen
    QCOMPARE(std::memcmp(got.records.ReceiveBuffer, bytes, sizeof bytes), 0);
    QVERIFY(!w.ports->Uart2Records);

    QVERIFY(CloseHandle(w.connection().MonitorLink.handle));
    w.connection().MonitorLink.handle = -1;
    TCommThread1 after(job);
    start(after);
    after.wait();
    const MonitorOutcome gone = after.outcome();
    QVERIFY(gone.end == MonitorEnd::kPortFailed);
    QCOMPARE(gone.records.Uart2Value, 7.5f);
    QCOMPARE(gone.records.MeterValues[2], 3.0f);
    QCOMPARE(gone.records.ReceivedCount, 0u);
  }

  // Transmission off: nothing comes, the box says so and the report shows no bytes.
  void noData() {
    WindowFixture f;
    TFmain& w = MonitorWindow(f, 9600);
    Forward(f.simulator(), w, 1, 1, false);
    Check(w);
    QCOMPARE(f.boxes().texts(), QStringList{QString::fromUtf8(kNoData)});
    QCOMPARE(w.ports->Ed_dataUart2->text(), QString());
    const QStringList memo = MemoLines(w);
    QCOMPARE(memo.size(), 4);
    QCOMPARE(memo[1], QStringLiteral(" 1UpdateData:: ReceiveBytes=0"));
    QCOMPARE(memo[3], QString::fromUtf8("нету данных"));
    QCOMPARE(w.ports->LbRecv->text(), QStringLiteral("recv: 0 bytes..."));
    QCOMPARE(w.ListBox1->lines().size(), 11);
  }

  // While a check runs only its thread's texts and report act: a second click, a direct
  // call, a port pick and the poll timer do nothing, and the button is disabled.
  void nothingElseRunsDuringACheck() {
    WindowFixture f;
    TFmain& w = MonitorWindow(f, 9600);
    Forward(f.simulator(), w, 0, 0);
    w.config->RGtyp_opros->setItemIndex(0);  // periodic polling every second
    w.ToolButton_Pusk->click();
    QVERIFY(w.Timer_opros->isActive());
    w.Timer_opros->setInterval(100);  // several ticks fall within the check
    const intptr_t monitorHandle = w.connection().MonitorLink.handle;
    bool enabledDuringCheck = true;
    bool sawCheck = false;
    QTimer::singleShot(300, &w, [&] {
      sawCheck = true;
      enabledDuringCheck = w.ports->B_prov_simulUart2->isEnabled();
      w.ports->B_prov_simulUart2->click();
      w.ports->B_prov_simulUart2Click();
      w.ports->CBports_simulUart2Change();
    });
    f.simulator().clearRequests();
    Check(w);
    QVERIFY(sawCheck);
    QVERIFY(!enabledDuringCheck);
    QCOMPARE(Requests(f.simulator()), std::vector<Req>{});  // no poll tick reached the device
    QCOMPARE(w.connection().MonitorLink.handle, monitorHandle);
    QCOMPARE(MemoLines(w).count(QStringLiteral("pusk: StartService1  started... ")), 1);
    QCOMPARE(w.ListBox1->lines().size(), 11);
    QCOMPARE(f.boxes().texts(), QStringList());
    QVERIFY(w.ports->B_prov_simulUart2->isEnabled());
    w.ToolButton_Pusk->click();
  }

  // The user's clicks are swallowed while a check runs, and act again afterwards.
  void userInputWaitsForTheCheck() {
    WindowFixture f;
    TFmain& w = MonitorWindow(f, 9600);
    Forward(f.simulator(), w, 0, 0);
    w.PageControl1->setActivePage(w.TabSheet2);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.ports->ChBox_2, Qt::LeftButton);
    QVERIFY(!w.ports->ChBox_2->isChecked());  // a click reaches the box outside a check
    bool checkedDuringCheck = false;
    QTimer::singleShot(300, &w, [&] {
      QTest::mouseClick(w.ports->ChBox_2, Qt::LeftButton);
      checkedDuringCheck = w.ports->ChBox_2->isChecked();
    });
    Check(w);
    QVERIFY(!checkedDuringCheck);
    QVERIFY(!w.ports->ChBox_2->isChecked());
    QTest::mouseClick(w.ports->ChBox_2, Qt::LeftButton);
    QVERIFY(w.ports->ChBox_2->isChecked());
    w.hide();
  }

  // The monitor port vanishes during a check: the thread ends without its report and the
  // check ends as one without data.
  void portVanishesDuringACheck() {
    WindowFixture f;
    TFmain& w = MonitorWindow(f, 9600);
    Forward(f.simulator(), w, 1, 1, false);
    QTimer::singleShot(300, &w, [&] { f.simulator().stop(); });
    QElapsedTimer clock;
    clock.start();
    Check(w);
    QVERIFY2(clock.elapsed() < 20000, "the check hung");  // a hang guard, not a speed target
    QCOMPARE(f.boxes().texts(), QStringList{QString::fromUtf8(kNoData)});
    QCOMPARE(MemoLines(w), QStringList{QStringLiteral("pusk: StartService1  started... ")});
    QCOMPARE(w.ListBox1->lines().size(), 11);
    QVERIFY(w.ports->B_prov_simulUart2->isEnabled());
  }

  // The monitor port named like the main link's is not opened: the main link keeps working
  // and the check says why nothing came.
  void monitorNeverTakesTheMainPort() {
    WindowFixture f;
    TFmain& w = MonitorWindow(f, 9600, true);
    QVERIFY(!w.ports->MonitorOpen);
    QCOMPARE(w.connection().MonitorLink.handle, intptr_t{-1});
    QVERIFY(!w.Ed_name->text().isEmpty());  // the read-out ran on the main link
    const QString why = QString::fromUtf8("порт Uart2 ") +
                        QString::fromStdString(f.simulator().rs485Name()) +
                        QString::fromUtf8(" не открыт");
    QVERIFY2(w.ListBox1->lines().filter(why).size() == 1,
             qPrintable(w.ListBox1->lines().join('|')));
    Forward(f.simulator(), w, 0, 0);
    Check(w);
    QCOMPARE(f.boxes().texts(), QStringList{QString::fromUtf8(kNoData)});
    QCOMPARE(w.ListBox1->lines().size(), 12);
    QVERIFY(w.ListBox1->lines()[0].startsWith(why));
    f.simulator().clearRequests();
    w.BzaprosClick();
    QVERIFY(!f.requests(19).empty());
    QCOMPARE(w.ListBox1->lines().filter(QString::fromUtf8("нет ответа")).size(), 0);
  }

  // The check's controls: the group and the thread panel, the memo's double click, and a
  // port named COMn.
  void controls() {
    WindowFixture f;
    TFmain& w = MonitorWindow(f, 9600);
    QVERIFY(!w.ports->GB_R740_simulUart2->isHidden());
    QVERIFY(!w.ports->Panel_ThreadUart2->isHidden());
    w.ports->RGdeviceUart2->setItemIndex(1);
    w.ports->ChBox_1->setChecked(false);
    QVERIFY(w.ports->GB_R740_simulUart2->isHidden());
    QVERIFY(!w.ports->ChBox_2->isChecked());
    QVERIFY(w.ports->Panel_ThreadUart2->isHidden());
    w.ports->ChBox_1->setChecked(true);
    QVERIFY(!w.ports->RG_numCI_MI->isHidden());

    w.ports->Memo1->appendPlainText(QStringLiteral("x"));
    w.ports->Memo1DblClick();
    QCOMPARE(w.ports->Memo1->toPlainText(), QString());

    // A COM12 that leads nowhere, whatever the machine has as /dev/ttyS11.
    QVERIFY(symlink((PortDirectory() + "-no-such-port").c_str(),
                    (PortDirectory() + "/COM12").c_str()) == 0);
    w.ports->CBports_simulUart2->addItem(QStringLiteral("COM12"));
    w.ports->CBports_simulUart2->setCurrentIndex(w.ports->CBports_simulUart2->count() - 1);
    w.ports->CBports_simulUart2Change();
    QCOMPARE(w.connection().MonitorLink.portNumber, uint8_t{12});
    QCOMPARE(QString::fromUtf8(w.connection().MonitorLink.portName), QStringLiteral("COM12"));
    QCOMPARE(w.ports->edComPort->text(), QStringLiteral("COM12"));
    QCOMPARE(w.connection().MonitorLink.handle,
             intptr_t{-1});  // the simulator's port was closed first
    QCOMPARE(f.boxes().texts().size(), 1);
  }
};

QTEST_MAIN(MonitorTest)
#include "monitor_test.moc"
