// The start-up connection on activation of the main window.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <atomic>
#include <sstream>
#include <thread>

#include "device/cp1251.h"
#include "device/crc16.h"
#include "portlib/portlib.h"
#include "window_fixture.h"

namespace {

// A pseudo-terminal where one device answers the address probe (HR 2048) at any address,
// 248..255 included, as a device of another make may; everything else stays unanswered.
class AnyAddressResponder {
 public:
  AnyAddressResponder() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    path_ = ptsname(master_);
    keepSlave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);  // the line stays up between opens
    termios t{};
    tcgetattr(keepSlave_, &t);
    cfmakeraw(&t);
    tcsetattr(keepSlave_, TCSANOW, &t);
    thread_ = std::thread([this] { Serve(); });
  }
  ~AnyAddressResponder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (keepSlave_ >= 0) close(keepSlave_);
    if (master_ >= 0) close(master_);
  }
  const std::string& path() const { return path_; }

 private:
  void Serve() {
    std::vector<uint8_t> in;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t buffer[64];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) in.insert(in.end(), buffer, buffer + n);
      while (in.size() >= 8) {  // every request here is 8 bytes
        if (in[1] == 3 && in[2] == 0x08 && in[3] == 0x00) {
          uint8_t reply[7] = {in[0], 3, 2, 0, in[0]};
          AppendModbusCrc(reply, 5);
          if (write(master_, reply, sizeof reply) < 0) return;
        }
        in.erase(in.begin(), in.begin() + 8);
      }
    }
  }

  int master_ = -1;
  int keepSlave_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A text as the simulated device holds it in five input registers from first: two bytes a
// register, high byte first, Windows-1251, up to the first zero, trailing blanks dropped.
QString SimulatorText(sim::Simulator& sim, int first) {
  std::istringstream lines(sim.command("input " + std::to_string(first) + " 5"));
  std::string bytes, line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    const unsigned value = static_cast<unsigned>(std::stoul(line.substr(eq + 3)));
    bytes += static_cast<char>(value >> 8);
    bytes += static_cast<char>(value & 0xFF);
  }
  if (bytes.size() != 10) return QStringLiteral("<no text in IR %1>").arg(first);
  bytes = bytes.substr(0, bytes.find('\0'));
  while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
  return QString::fromStdString(Cp1251ToUtf8(bytes));
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void firstAndSecondActivation() {
    WindowFixture f;
    sim::Simulator& sim = f.startSimulator();
    f.writeSettingsForSimulator();
    TFmain& w = f.createWindow();

    w.FormActivate();
    std::vector<Req> expected = {{3, 2048, 1}, {3, 2048, 1}};
    for (const Req& r : FullReadout()) expected.push_back(r);
    expected.push_back({4, 512, 5});
    expected.push_back({4, 522, 5});
    QCOMPARE(f.requests(expected.size()), expected);

    QVERIFY(w.LinkConfirmed);
    QCOMPARE(w.connection().AddressSpeedTable[1], uint8_t(2));
    // The device's own texts; the simulator's are "R740ТМ" (Cyrillic Т and М) and "SW1.3 HW2".
    QCOMPARE(SimulatorText(sim, 512), QStringLiteral("R740ТМ"));
    QCOMPARE(SimulatorText(sim, 522), QStringLiteral("SW1.3 HW2"));
    QCOMPARE(w.Ed_name->text(), SimulatorText(sim, 512));
    QCOMPARE(w.Ed_version->text(), SimulatorText(sim, 522));
    const QStringList panels = {QStringLiteral(" Порт: ") + QString::fromStdString(sim.rs485Name()),
                                QStringLiteral(" Адрес: 1"), QStringLiteral(" Скорость: 9600"),
                                QStringLiteral(" паритет: нет "), QStringLiteral(" стопбит:1")};
    for (int i = 0; i < panels.size(); ++i) QCOMPARE(w.StatusBar1->panelText(i), panels[i]);
    QVERIFY(w.ports->MonitorOpen);
    const intptr_t monitorHandle = w.connection().MonitorLink.handle;
    QVERIFY(monitorHandle >= 0);
    QVERIFY(w.ListBox1->lines().isEmpty());
    QVERIFY(f.boxes().texts().isEmpty());
    QCOMPARE(w.connection().MainLink.handle,
             intptr_t(-1));  // the main link is closed between handlers

    // A later activation probes once and reads everything again; the monitor stays as it is.
    sim.clearRequests();
    w.FormActivate();
    expected.erase(expected.begin());
    QCOMPARE(f.requests(expected.size()), expected);
    QCOMPARE(w.connection().MonitorLink.handle, monitorHandle);
    QVERIFY(f.boxes().texts().isEmpty());

    // A click on the name outside the start-up connection opens the link around its read.
    sim.clearRequests();
    w.Ed_name->clear();
    w.Ed_nameClick();
    QCOMPARE(f.requests(1), std::vector<Req>{Req(4, 512, 5)});
    QCOMPARE(w.Ed_name->text(), QString::fromStdString(DeviceText(w.connection().Image.name)));
    QCOMPARE(w.connection().MainLink.handle, intptr_t(-1));
  }

  // A device that does not answer or a port that is not there: one line, nothing else.
  void firstActivationFails_data() {
    QTest::addColumn<bool>("portMissing");
    QTest::newRow("silent device") << false;
    QTest::newRow("missing port") << true;
  }
  void firstActivationFails() {
    QFETCH(bool, portMissing);
    WindowFixture f;
    sim::Simulator& sim = f.startSimulator();
    if (!portMissing) sim.addFault("silent", nullptr);
    f.writeSettingsForSimulator();
    TFmain& w = f.createWindow();
    if (portMissing) sim.stop();  // the adapter is gone by the time the window activates
    w.FormActivate();

    QString line;
    if (portMissing) {
      line = QString::fromUtf8(err_initPort(kPortNotFound));
      QVERIFY2(line.contains(QString::fromStdString(sim.rs485Name())), qPrintable(line));
    } else {
      // No request has been noted yet, so the head is zeros.
      line = QStringLiteral(" 00 0000  нет ответа 0:");
      QCOMPARE(f.requests(1), std::vector<Req>{Req(3, 2048, 1)});
    }
    QCOMPARE(w.ListBox1->lines(), QStringList{line});
    QVERIFY(!w.LinkConfirmed);
    QVERIFY(!w.ports->MonitorOpen);
    // The status bar names the line that was tried, with no reply time.
    QCOMPARE(w.StatusBar1->panelText(0),
             QStringLiteral(" Порт: ") + QString::fromStdString(sim.rs485Name()));
    QCOMPARE(w.StatusBar1->panelText(1), QStringLiteral(" Адрес: 1"));
    QVERIFY(w.StatusBar1->panelText(6).isEmpty());
    QVERIFY(w.Ed_name->text().isEmpty());
    QVERIFY(f.boxes().texts().isEmpty());
  }

  // The port is gone after the link was confirmed. Closing the box that says so activates
  // the window again (the window manager's doing, played here by an event); that must not
  // bring the same box back for ever, while a later activation still tries again.
  void boxAtActivationDoesNotLoop() {
    WindowFixture f;
    sim::Simulator& sim = f.startSimulator();
    f.writeSettingsForSimulator();
    TFmain& w = f.createWindow();
    w.FormActivate();
    QVERIFY(w.LinkConfirmed);
    sim.stop();

    SetMessageBoxHandler({});  // real boxes, closed by the "user" below
    QStringList shown;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&shown, &w] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown << box->text();
        box->accept();
        QCoreApplication::postEvent(&w, new QEvent(QEvent::WindowActivate));
      }
    });
    user.start(20);
    const auto activateAndWait = [&shown](TFmain& window, int boxes) {
      QCoreApplication::postEvent(&window, new QEvent(QEvent::WindowActivate));
      // The expected box, however slow the machine; then time enough for a loop to show.
      QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= boxes, 20000);
      QElapsedTimer clock;
      clock.start();
      while (clock.elapsed() < 1000 && shown.size() <= boxes) QTest::qWait(20);
    };
    activateAndWait(w, 1);
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].startsWith(QStringLiteral("ошибка инициализации порта:")),
             qPrintable(shown[0]));
    activateAndWait(w, 2);
    user.stop();
    SetMessageBoxHandler([](const QString&) {});
    QCOMPARE(shown.size(), 2);
  }

  // The port box of a later activation, recorded. A re-activation that arrives while the box
  // is still unwinding shows no second box and sends nothing; after the box, with or without
  // that re-activation, the next activation connects as usual.
  void activationWhileBoxUnwinds_data() {
    QTest::addColumn<bool>("reactivated");
    QTest::newRow("re-activated while the box unwinds") << true;
    QTest::newRow("no re-activation") << false;
  }
  void activationWhileBoxUnwinds() {
    QFETCH(bool, reactivated);
    WindowFixture f;
    sim::Simulator& sim = f.startSimulator();
    // A port entry of the test's own, so the adapter can be pulled and plugged in again.
    const std::string entry = PortDirectory() + "/adapter";
    const auto plugIn = [&sim, &entry] {
      return symlink(sim.rs485Path().c_str(), entry.c_str()) == 0;
    };
    QVERIFY(plugIn());
    f.writeSettings(QStringLiteral("[связь]\nПОРТ=adapter\n[Uart2]\nПОРТ=%1\n")
                        .arg(QString::fromStdString(sim.uart2Name())));
    TFmain& w = f.createWindow();
    const auto activate = [&w] {
      QEvent e(QEvent::WindowActivate);
      QCoreApplication::sendEvent(&w, &e);
    };
    activate();
    QVERIFY(w.LinkConfirmed);

    QCOMPARE(unlink(entry.c_str()), 0);
    sim.clearRequests();
    int reactivations = 0;
    if (reactivated) {
      f.boxes().setWhileShown([&] {
        if (reactivations++ == 0) activate();  // once: a loop would otherwise never end
      });
    }
    activate();
    f.boxes().setWhileShown({});
    const QString box = QStringLiteral("ошибка инициализации порта:") +
                        QString::fromUtf8(err_initPort(kPortNotFound));
    QCOMPARE(f.boxes().texts(), QStringList{box});
    QCOMPARE(reactivations, reactivated ? 1 : 0);
    QVERIFY(sim.requests().empty());

    QVERIFY(plugIn());
    f.boxes().clear();
    activate();
    std::vector<Req> expected = {{3, 2048, 1}};
    for (const Req& r : FullReadout()) expected.push_back(r);
    expected.push_back({4, 512, 5});
    expected.push_back({4, 522, 5});
    QCOMPARE(f.requests(expected.size()), expected);
    QVERIFY(f.boxes().texts().isEmpty());
    QCOMPARE(w.connection().MainLink.handle, intptr_t(-1));
  }

  // The program holds an address beyond 247 (no control gives one any more, but a device of
  // another make may answer there): the connection goes on, and the table of answering
  // speeds, which has entries for 1..247 only, is not written past its end.
  void answerBeyondAddress247() {
    WindowFixture f;
    AnyAddressResponder line;
    const std::string entry = PortDirectory() + "/any-address";
    QCOMPARE(symlink(line.path().c_str(), entry.c_str()), 0);  // listed among the ports
    f.writeSettings(QStringLiteral("[связь]\nПОРТ=any-address\n"));
    TFmain& w = f.createWindow();
    w.connection().LinkSettings.address = 250;
    w.FormActivate();
    QCOMPARE(w.Esysnum->text(), QStringLiteral("250"));
    QVERIFY(f.boxes().texts().isEmpty());  // the window shows what it holds without complaint

    QVERIFY2(w.LinkConfirmed, qPrintable(w.ListBox1->lines().join(QLatin1Char('|'))));
    QCOMPARE(w.StatusBar1->panelText(1), QStringLiteral(" Адрес: 250"));
    for (int a = 0; a < int(sizeof w.connection().AddressSpeedTable); ++a)
      QCOMPARE(int(w.connection().AddressSpeedTable[a]), 0);
  }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
