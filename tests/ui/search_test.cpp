// The address, speed and device searches and the answer check, against simulated devices.
#include "shell/search.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <functional>

#include "device/speed_table.h"
#include "frame/tfmsg.h"
#include "window_fixture.h"

namespace {

// The window with its wait box, the simulator holding the given devices; searches cover
// addresses 1..last.
class SearchFixture : public WindowFixture {
 public:
  SearchFixture(std::vector<sim::DeviceConfig> devices, int last) {
    sim::Simulator::Options options;
    options.devices = std::move(devices);
    startSimulator(options);
    writeSettingsForSimulator();
    TFmain& w = createWindow();
    wait_ = std::make_unique<TFmsg>(&w);
    Fmsg = wait_.get();
    SetSearchLastAddress(static_cast<uint8_t>(last));
    simulator().clearRequests();
    w.ListBox1->clear();
  }
  ~SearchFixture() {
    SetSearchLastAddress(247);
    Fmsg = nullptr;
  }
  TFmain& w() { return window(); }

 private:
  std::unique_ptr<TFmsg> wait_;
};

QString U(const char* text) { return QString::fromUtf8(text); }

// Runs check every few ms while the search runs (the test's own timer is not held).
class DuringSearch {
 public:
  explicit DuringSearch(std::function<void()> check) : check_(std::move(check)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { check_(); });
    timer_.start(2);
  }

 private:
  std::function<void()> check_;
  QTimer timer_;
};

int HighestProbed(const sim::Simulator& s) {
  int highest = 0;
  for (const sim::RequestRecord& r : s.requests()) highest = std::max<int>(highest, r.address);
  return highest;
}

std::vector<Req> Probes(int count) { return std::vector<Req>(count, Req{3, 2048, 1}); }

}  // namespace

class SearchTest : public QObject {
  Q_OBJECT

 private slots:
  // Two devices at the current speed: the lowest is adopted and named, no message.
  void numberSearchAdoptsLowest() {
    SearchFixture f({{5, 9600}, {7, 9600}}, 10);
    TFmain& w = f.w();
    w.N_poisk_numClick();

    const QStringList lines = w.ListBox1->lines();
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines[0], U(" ищем отвечающий № на скорости 9600  [ паритет: нет, стопбит: 1 ]"));
    QVERIFY(lines[1].startsWith(U(" начало в: ")) && lines[1].endsWith(U(" ...")));
    QCOMPARE(lines[2], QStringLiteral(" "));
    QCOMPARE(lines[3], U(" Поиск отвечающих приборов "));
    QVERIFY(lines[4].startsWith(U(" начало: ")));
    QCOMPARE(lines[5], QStringLiteral("......5 ..7 ..."));
    QVERIFY2(lines[6].contains(QRegularExpression(U(" прошло    00:00:\\d\\d\\.\\d{3} мс $"))),
             qPrintable(lines[6]));
    QCOMPARE(lines[7], U("Ответило приборов: 2, адреса: 5 7 "));
    QCOMPARE(lines[8], U(" паритет: нет, стопбит: 1"));
    QCOMPARE(lines[9], U("на скорости 9600 отозвался №5  [ паритет: нет, стопбит: 1 ]"));
    QVERIFY(f.boxes().texts().isEmpty());
    QCOMPARE(w.connection().LinkSettings.address, uint8_t{5});
    QCOMPARE(w.connection().MainLink.address, uint8_t{5});
    QCOMPARE(w.StatusBar1->panelText(1), U(" Номер: 5"));
    for (int a = 1; a <= 10; ++a)
      QCOMPARE(w.connection().AddressSpeedTable[a], uint8_t(a == 5 || a == 7 ? 2 : 0));
    QCOMPARE(f.requests(10), Probes(10));
    QVERIFY(Fmsg->isHidden());
    QVERIFY(Fmsg->Label1->text().contains(U("ПОИСК НОМЕРОВ, отвечающих на скорость 9600")));
    QVERIFY(!w.Timer_opros->isActive());
  }

  // Progress lines hold 75 addresses each.
  void numberSearchProgressLines() {
    SearchFixture f({{76, 115200}}, 80);
    f.w().connection().LinkSettings.baud = f.w().connection().MainLink.baud = 115200;
    f.w().connection().LinkSettings.speedCode = f.w().connection().MainLink.speedCode = 6;
    f.w().N_poisk_numClick();
    const QStringList lines = f.w().ListBox1->lines();
    QCOMPARE(lines[5], QString(76, QLatin1Char('.')));
    QCOMPARE(lines[6], QStringLiteral(" .76 ...."));
    QCOMPARE(f.w().connection().LinkSettings.address, uint8_t{76});
  }

  // Devices at two speeds: one line per address, both listed, the highest adopted at its
  // own speed.
  void deviceSearchTwoSpeeds() {
    SearchFixture f({{5, 9600}, {7, 19200}}, 8);
    TFmain& w = f.w();
    const QColor colour = w.ListBox1->palette().color(QPalette::Text);
    w.N_poisk_priborClick();

    const QStringList lines = w.ListBox1->lines();
    QCOMPARE(lines.size(), 2 + 8 + 3);
    const QRegularExpression timing(
        U("^ адрес (\\d+): (ответил на (\\d+)|нет ответа) \\.\\.\\.  "
          "\\d{1,2}:\\d\\d:\\d\\d\\.\\d{3}   \\(\\d+:\\d{3} мс\\)"
          "  всего: \\d+:\\d\\d\\.\\d{3} $"));
    for (int a = 1; a <= 8; ++a) {
      const QRegularExpressionMatch m = timing.match(lines[1 + a]);
      QVERIFY2(m.hasMatch(), qPrintable(lines[1 + a]));
      QCOMPARE(m.captured(1).toInt(), a);
      QCOMPARE(m.captured(3).toInt(), a == 5 ? 9600 : a == 7 ? 19200 : 0);
    }
    QCOMPARE(lines[lines.size() - 2], U("Ответило приборов: 2, адреса: 5 7 "));
    QCOMPARE(lines.last(), U(" паритет: нет, стопбит: 1"));
    QCOMPARE(w.connection().LinkSettings.address, uint8_t{7});
    QCOMPARE(w.connection().MainLink.address, uint8_t{7});
    QCOMPARE(w.connection().LinkSettings.baud, 19200u);
    QCOMPARE(w.connection().MainLink.baud, 19200u);
    QCOMPARE(w.connection().LinkSettings.speedCode, uint8_t{3});
    QCOMPARE(w.CBscor->itemIndex(), 2);
    QCOMPARE(w.StatusBar1->panelText(2), U(" Скорость Обмена: 19200"));
    QCOMPARE(w.ListBox1->palette().color(QPalette::Text), colour);
    QVERIFY(Fmsg->isHidden());
  }

  // No device: each search reports as it should and the speed before it is back, with the
  // time-outs of the window's own exchanges at that speed.
  void noDevice_data() {
    QTest::addColumn<int>("search");
    QTest::newRow("поиск номера") << 0;
    QTest::newRow("поиск скорости") << 1;
    QTest::newRow("поиск прибора") << 2;
  }
  void noDevice() {
    QFETCH(int, search);
    SearchFixture f({{200, 9600}}, 4);
    TFmain& w = f.w();
    w.connection().LinkSettings.address = 3;
    w.CBscor->setItemIndex(1);
    if (search == 0) w.N_poisk_numClick();
    if (search == 1) w.N_poisk_scorClick();
    if (search == 2) w.N_poisk_priborClick();

    QCOMPARE(w.connection().LinkSettings.address, uint8_t{3});
    QCOMPARE(w.connection().LinkSettings.baud, 9600u);
    QCOMPARE(w.connection().MainLink.baud, 9600u);
    QCOMPARE(w.CBscor->itemIndex(), 1);
    PortTimeouts expected;
    ComputeTimeouts(2, search == 0 ? 8 : 32, expected);
    QCOMPARE(std::memcmp(&expected, &w.connection().MainLink.timeouts, sizeof expected), 0);
    const QStringList lines = w.ListBox1->lines();
    if (search == 0) {
      QCOMPARE(f.boxes().texts(),
               QStringList{U("на скорости 9600 не отвечает ни один номер из 1..247")});
    } else {
      QVERIFY(f.boxes().texts().isEmpty());
    }
    if (search == 1) {
      QVERIFY(lines.last().startsWith(U(" конец в: ")));
      QCOMPARE(Requests(f.simulator()).size(), 6u);
    } else {
      QCOMPARE(lines[lines.size() - 2], U("Ответило приборов: 0"));
      QCOMPARE(lines.last(), U(" паритет: нет, стопбит: 1"));
    }
  }

  // A reply cut once is asked again and counts as answered; a fault for one address leaves
  // the other device alone.
  void cutReplyOnceCountsAsAnswered() {
    SearchFixture f({{2, 9600}, {3, 9600}}, 4);
    QVERIFY(f.simulator().addFault("truncate:3 addr=2 times=1", nullptr));
    QVERIFY(f.simulator().addFault("silent addr=3", nullptr));
    f.w().N_poisk_numClick();
    QCOMPARE(f.w().connection().AddressSpeedTable[2], uint8_t{2});
    QCOMPARE(f.w().connection().AddressSpeedTable[3], uint8_t{0});
    QCOMPARE(f.w().ListBox1->lines()[5], QStringLiteral("...2 .."));
    std::vector<int> addresses;
    for (const sim::RequestRecord& r : f.simulator().requests()) addresses.push_back(r.address);
    QCOMPARE(addresses, (std::vector<int>{1, 2, 2, 3, 4}));
  }

  // Q stops the search at the next address; later entries keep their values, and the
  // lowest answering address is adopted at its own speed. Other input, a second search
  // and the program's timers do nothing meanwhile; the window is activated afterwards.
  void qStopsAndOtherInputIsSwallowed() {
    SearchFixture f({{5, 9600}}, 20);
    TFmain& w = f.w();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::qWait(100);
    for (int a = 7; a <= 20; ++a)
      w.connection().AddressSpeedTable[a] = 4;  // older answers at 38400
    w.ListBox1->clear();
    f.simulator().clearRequests();
    w.LinkConfirmed = false;
    const QString address = w.Esysnum->text();
    w.Timer_system->setInterval(5);
    QSignalSpy clock(w.Timer_system, &QTimer::timeout);

    int stoppedAt = 0;
    bool poked = false;
    DuringSearch during([&] {
      const int probed = HighestProbed(f.simulator());
      if (probed >= 2 && !poked) {
        poked = true;
        QTest::mouseClick(w.ListBox1->viewport(), Qt::LeftButton);   // would clear the list
        QTest::mouseDClick(w.ListBox1->viewport(), Qt::LeftButton);  // would hide it
        QTest::keyClicks(w.Esysnum, QStringLiteral("9"));
        w.N_poisk_pribor->trigger();
        w.N_yes_otvet->trigger();
      }
      if (probed >= 6 && stoppedAt == 0) {
        stoppedAt = probed;
        QTest::keyClick(&w, Qt::Key_Q);
      }
    });
    w.N_poisk_numClick();

    QCOMPARE(clock.count(), 0);
    QVERIFY(stoppedAt >= 6);
    const QStringList lines = w.ListBox1->lines();
    QVERIFY(!w.ListBox1->isHidden());
    QCOMPARE(lines.count(U(" Поиск отвечающих приборов ")), 1);
    QCOMPARE(w.Esysnum->text(), address);
    QVERIFY(lines.contains(U("прерван поиск на ") + QString::number(stoppedAt) + U(" номере")));
    for (int a = stoppedAt + 1; a <= 20; ++a)
      QCOMPARE(w.connection().AddressSpeedTable[a], uint8_t{4});
    QCOMPARE(w.connection().LinkSettings.address, uint8_t{5});
    QCOMPARE(w.connection().LinkSettings.baud, 9600u);
    QCOMPARE(w.connection().MainLink.baud, 9600u);
    QCOMPARE(w.connection().LinkSettings.speedCode, uint8_t{2});
    QCOMPARE(w.CBscor->itemIndex(), 1);
    QCOMPARE(lines.last(), U("на скорости 9600 отозвался №5  [ паритет: нет, стопбит: 1 ]"));
    // Only probes during the search, one per address; the activation comes after it. Address
    // 1 was silent at the window's first activation just before: its probe may go as the read
    // that first puts the line back in step, and is not sent when that read finds no answer.
    std::vector<Req> requests = Requests(f.simulator());
    if (!requests.empty() && std::get<0>(requests[0]) == 3 && std::get<1>(requests[0]) == 2048)
      requests[0] = Req{3, 2048, 1};
    QCOMPARE(requests, Probes(stoppedAt));
    QTRY_VERIFY_WITH_TIMEOUT(w.LinkConfirmed, 10000);
    // The activation after the search leaves the search's own last word on the address.
    QCoreApplication::processEvents();
    QCOMPARE(w.StatusBar1->panelText(1), U(" Номер: 5"));
    w.Timer_system->setInterval(1000);
    w.hide();
  }

  // Without a usable speed "поиск номера" says so once and probes nothing; "поиск
  // скорости" refuses an address the table cannot hold.
  void unusableSpeedOrAddress() {
    SearchFixture f({{5, 9600}}, 10);
    TFmain& w = f.w();
    for (uint32_t baud : {0u, 12345u}) {
      f.boxes().clear();
      w.connection().LinkSettings.baud = baud;
      w.N_poisk_numClick();
      QCOMPARE(f.boxes().texts(), QStringList{U("выберите скорость ")});
    }
    w.connection().LinkSettings.baud = 9600;
    for (int address : {0, 248}) {
      f.boxes().clear();
      w.connection().LinkSettings.address = static_cast<uint8_t>(address);
      w.N_poisk_scorClick();
      QCOMPARE(f.boxes().texts().size(), 1);
      QCOMPARE(w.connection().LinkSettings.baud, 9600u);
    }
    QVERIFY(f.simulator().requests().empty());
  }

  // A probe runs at the speed it records, also when the main link was left at another.
  void probeAtRecordedSpeed() {
    SearchFixture f({{5, 9600}}, 6);
    f.w().connection().MainLink.baud = 19200;  // a speed pick whose open failed
    f.w().N_poisk_numClick();
    QCOMPARE(f.w().connection().AddressSpeedTable[5], uint8_t{2});
    QCOMPARE(f.w().connection().MainLink.baud, 9600u);
    QCOMPARE(f.w().connection().MainLink.address, uint8_t{5});
  }

  // "поиск скорости" finds the speed of the configured address.
  void speedSearch() {
    SearchFixture f({{4, 38400}}, 247);
    f.w().connection().LinkSettings.address = 4;
    f.w().N_poisk_scorClick();
    QCOMPARE(f.w().connection().AddressSpeedTable[4], uint8_t{4});
    QCOMPARE(f.w().connection().LinkSettings.baud, 38400u);
    QCOMPARE(f.w().connection().MainLink.speedCode, uint8_t{4});
    QCOMPARE(f.w().CBscor->itemIndex(), 3);
    QCOMPARE(f.w().StatusBar1->panelText(5), U(" Ответил на Скорость Обмена: 38400"));
    QCOMPARE(f.w().ListBox1->lines().last(),
             U("№4 ответил на 38400  [ паритет: нет, стопбит: 1 ]"));
  }

  // "отмена" in the wait box stops a search as Q does; the status bar says it was stopped
  // and where, and the box is gone.
  void cancelOrQStops_data() {
    QTest::addColumn<int>("search");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("поиск номера, отмена") << 0 << true;
    QTest::newRow("поиск номера, Q") << 0 << false;
    QTest::newRow("поиск прибора, отмена") << 2 << true;
    QTest::newRow("поиск прибора, Q") << 2 << false;
  }
  void cancelOrQStops() {
    QFETCH(int, search);
    QFETCH(bool, cancel);
    SearchFixture f({{5, 9600}}, 40);
    TFmain& w = f.w();
    int stoppedAt = 0;
    DuringSearch during([&] {
      const int probed = HighestProbed(f.simulator());
      if (probed < 3 || stoppedAt != 0) return;
      stoppedAt = probed;
      QVERIFY(Fmsg->isVisible());
      if (cancel) {
        QTest::mouseClick(Fmsg->Bmsg_cancel, Qt::LeftButton);
      } else {
        QTest::keyClick(&w, Qt::Key_Q);
      }
    });
    if (search == 0) w.N_poisk_numClick();
    if (search == 2) w.N_poisk_priborClick();

    QVERIFY(stoppedAt >= 3);
    QVERIFY(w.ListBox1->lines().contains(U("прерван поиск на ") + QString::number(stoppedAt) +
                                         U(" номере")));
    QCOMPARE(w.StatusBar1->panelText(5), U(" поиск прерван на №") + QString::number(stoppedAt));
    QCOMPARE(HighestProbed(f.simulator()), stoppedAt);
    QVERIFY(Fmsg->isHidden());
  }

  // Every search leaves in the status bar how it ended, not its progress.
  void statusBarSaysHowItEnded_data() {
    QTest::addColumn<int>("search");
    QTest::addColumn<int>("device");  // its address, 0 for none
    QTest::addColumn<QString>("text");
    QTest::newRow("поиск номера, найден") << 0 << 2 << U(" найдено приборов: 1");
    QTest::newRow("поиск номера, нет") << 0 << 0 << U(" приборы не найдены");
    QTest::newRow("поиск прибора, найден") << 2 << 2 << U(" найдено приборов: 1");
    QTest::newRow("поиск прибора, нет") << 2 << 0 << U(" приборы не найдены");
    QTest::newRow("поиск скорости, найдена") << 1 << 3 << U(" Ответил на Скорость Обмена: 9600");
    QTest::newRow("поиск скорости, нет") << 1 << 0 << U("№3 не ответил ни на одной скорости");
  }
  void statusBarSaysHowItEnded() {
    QFETCH(int, search);
    QFETCH(int, device);
    QFETCH(QString, text);
    SearchFixture f({{static_cast<uint8_t>(device == 0 ? 200 : device), 9600}}, 4);
    TFmain& w = f.w();
    w.connection().LinkSettings.address = 3;
    if (search == 0) w.N_poisk_numClick();
    if (search == 1) w.N_poisk_scorClick();
    if (search == 2) w.N_poisk_priborClick();
    QCOMPARE(w.StatusBar1->panelText(5), text);
    // "поиск номера" names the lowest answering address last, as its log does.
    if (search == 0 && device != 0) QCOMPARE(w.StatusBar1->panelText(1), U(" Номер: 2"));
  }

  // "?есть ответ": "OK!" from the device; a silent address gets " нет ответа " and its
  // status in a box, with the port already closed.
  void answerCheck() {
    SearchFixture f({{5, 9600}}, 10);
    TFmain& w = f.w();
    w.connection().LinkSettings.address = 5;
    w.N_yes_otvetClick();
    QCOMPARE(w.ListBox1->lines().last(), U(" №5, 9600 бод, паритет: нет, стопбит: 1: ответил"));
    QVERIFY(f.boxes().texts().isEmpty());

    w.connection().LinkSettings.address = 9;
    bool portOpenAtBox = true;
    f.boxes().setWhileShown([&] { portOpenAtBox = w.connection().MainLink.handle != -1; });
    w.N_yes_otvetClick();
    f.boxes().setWhileShown(nullptr);
    QVERIFY(!portOpenAtBox);
    QCOMPARE(f.boxes().texts(), QStringList{U("65535: нет ответа")});
    QCOMPARE(w.ListBox1->lines().last(), U(" №9, 9600 бод, паритет: нет, стопбит: 1: нет ответа"));
  }
};

QTEST_MAIN(SearchTest)
#include "search_test.moc"
