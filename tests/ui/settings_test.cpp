// The settings file: created on first start, loaded into the link controls, saved on close.
#include "platform/ini_file.h"
#include "window_fixture.h"

namespace {
const QString kLink = QStringLiteral("связь");
const QString kTimeouts = QStringLiteral("таймауты");
const char* const kTimeoutKeys[5] = {" RIT", " RTTM", " RTTC", " WTTM", " WTTC"};
}  // namespace

class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void firstStartCreatesFile() {
    WindowFixture f;
    TFmain& w = f.createWindow();

    const QByteArray bytes = f.settingsBytes();
    QVERIFY(bytes.contains("[\xF1\xE2\xFF\xE7\xFC]"));  // "[связь]" in Windows-1251
    IniFile ini(SettingsFilePath());
    for (const char* section : {"связь", "Uart2", "таймауты"}) {
      QVERIFY(ini.SectionExists(QString::fromUtf8(section)));
    }
    for (const char* key : kTimeoutKeys) {
      QCOMPARE(ini.ReadString(kTimeouts, QString::fromLatin1(key), QStringLiteral("?")),
               QStringLiteral("0"));
    }
    QCOMPARE(ini.ReadString(kLink, QStringLiteral("ПОРТ"), QString()), QStringLiteral("COM1"));
    QCOMPARE(ini.ReadInteger(kLink, QStringLiteral("СКОРОСТЬ"), 0), 9600);
    // Read back into the controls.
    QCOMPARE(w.CBscor->currentText(), QStringLiteral("9600"));
    // The new file holds the index in use at creation (1), not the missing-key default.
    QCOMPARE(w.CBtime_opros->currentText(), QStringLiteral("2"));
    QCOMPARE(w.Esysnum->text(), QStringLiteral("1"));
    QCOMPARE(QString::fromUtf8(w.connection().MainLink.portName), QStringLiteral("COM1"));

    // Activated on the default port, the window reaches the private stand-in, not ttyS0.
    w.ListBox1->clear();  // the line for the empty port list
    w.FormActivate();
    QCOMPARE(w.ListBox1->lines().size(), 1);
    QVERIFY2(w.ListBox1->lines()[0].contains(QString::fromStdString(PortDirectory() + "/COM1")),
             qPrintable(w.ListBox1->lines()[0]));
  }

  // Stored values select the right items; garbage takes the defaults and still starts.
  void storedValues_data() {
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("period");
    QTest::addColumn<int>("speedItem");
    QTest::addColumn<int>("speedCode");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("portMatched");
    QTest::newRow("stored") << QStringLiteral("ПЕРИОД ОПРОСА=2\nСКОРОСТЬ=19200\nНОМЕР=17\n") << "5"
                            << 2 << 3 << 17 << true;
    QTest::newRow("garbage") << QStringLiteral(
                                    "ПЕРИОД ОПРОСА=77\nСКОРОСТЬ=быстро\nНОМЕР=\nПАРИТЕТ=x\n"
                                    "СТОПБИТ=1.5\nПОРТ=нет такого\n")
                             << "5" << 1 << 2 << 1 << false;
  }
  void storedValues() {
    QFETCH(QString, lines);
    QFETCH(QString, period);
    WindowFixture f;
    f.startSimulator();
    f.writeSettingsForSimulator(lines);
    TFmain& w = f.createWindow();

    QCOMPARE(w.CBtime_opros->currentText(), period);
    QCOMPARE(w.PollPeriod, period.toUInt());
    QTEST(w.CBscor->itemIndex(), "speedItem");
    QTEST(int(w.connection().MainLink.speedCode), "speedCode");
    QTEST(int(w.connection().MainLink.address), "address");
    QTEST(w.Esysnum->text().toInt(), "address");
    QCOMPARE(w.CBparity->itemIndex(), 0);
    QCOMPARE(w.CBstopbit->itemIndex(), 0);
    QFETCH(bool, portMatched);
    const QString rs485 = QString::fromStdString(f.simulator().rs485Name());
    // A stored port that is not there stays the link's port, listed as absent.
    const QString absent = QStringLiteral("нет такого");
    QCOMPARE(w.CBports->currentText(), portMatched ? rs485 : absent + QStringLiteral(" (нет)"));
    QCOMPARE(QString::fromUtf8(w.connection().MainLink.portName), portMatched ? rs485 : absent);
    QCOMPARE(QString::fromUtf8(w.connection().MonitorLink.portName),
             QString::fromStdString(f.simulator().uart2Name()));
    QVERIFY(f.boxes().texts().isEmpty());
  }

  // A stored port name that the list does not hold selects the listed port on the same device,
  // and the link uses that entry: a Windows "COM3" is /dev/ttyS2 here, a device path is the
  // published entry that leads to it. The name itself comes first where it is listed.
  void storedPortByDevice_data() {
    QTest::addColumn<QString>("stored");    // $path: the simulator's device, $link: its entry
    QTest::addColumn<QString>("selected");  // $name: the simulator's entry name
    QTest::addColumn<bool>("comEntry");     // a port entry "COM3" leads to the simulator
    QTest::addColumn<bool>("reaches");      // the link reaches the simulated device
    QTest::newRow("COM3 from Windows") << "COM3"
                                       << "/dev/ttyS2" << false << false;
    QTest::newRow("device path") << "$path"
                                 << "$name" << false << true;
    QTest::newRow("full path of the entry") << "$link"
                                            << "$name" << false << true;
    QTest::newRow("COM3 as a port entry") << "COM3"
                                          << "COM3" << true << true;
    QTest::newRow("no such port") << "COM9"
                                  << "COM9 (нет)" << false << false;
  }
  void storedPortByDevice() {
    QFETCH(QString, stored);
    QFETCH(QString, selected);
    QFETCH(bool, comEntry);
    WindowFixture f;
    sim::Simulator& sim = f.startSimulator();
    const auto fill = [&sim](QString text) {
      return text.replace(QStringLiteral("$path"), QString::fromStdString(sim.rs485Path()))
          .replace(QStringLiteral("$link"), QString::fromStdString(sim.rs485Link()))
          .replace(QStringLiteral("$name"), QString::fromStdString(sim.rs485Name()));
    };
    if (comEntry) {
      QCOMPARE(symlink(sim.rs485Path().c_str(), (PortDirectory() + "/COM3").c_str()), 0);
    }
    // The monitor port by its device path as well.
    f.writeSettings(QStringLiteral("[связь]\nПОРТ=%1\n[Uart2]\nПОРТ=%2\n")
                        .arg(fill(stored), QString::fromStdString(sim.uart2Path())));

    // The list holds /dev/ttyS2 as a machine with that port lists it; the name is matched,
    // never opened.
    ListTestPorts({"/dev/ttyS2"});
    TFmain w;
    TFMsetup setup(w);

    selected = fill(selected);
    QCOMPARE(w.CBports->currentText(), selected);
    const QString linkPort = QString(selected).remove(QStringLiteral(" (нет)"));
    QCOMPARE(QString::fromStdString(w.connection().LinkSettings.port), linkPort);
    QCOMPARE(QString::fromUtf8(w.connection().MainLink.portName), linkPort);
    const QString uart2 = QString::fromStdString(sim.uart2Name());
    QCOMPARE(w.ports->CBports_simulUart2->currentText(), uart2);
    QCOMPARE(QString::fromUtf8(w.connection().MonitorLink.portName), uart2);
    QCOMPARE(w.ports->edComPort->text(), uart2);

    QFETCH(bool, reaches);
    if (reaches) {
      w.FormActivate();
      QVERIFY2(w.LinkConfirmed, qPrintable(w.ListBox1->lines().join(QLatin1Char('|'))));
      QCOMPARE(w.Ed_name->text(), QStringLiteral("R740ТМ"));
    }
    QVERIFY(f.boxes().texts().isEmpty());
  }

  void closeSavesAndLeavesTimeouts() {
    WindowFixture f;
    f.startSimulator();
    f.writeSettings(QStringLiteral("[связь]\nПОРТ=%1\n[Uart2]\nПОРТ=%2\n[таймауты]\n RIT=7\n"
                                   " RTTM=7\n RTTC=7\n WTTM=7\n WTTC=7\n")
                        .arg(QString::fromStdString(f.simulator().rs485Name()),
                             QString::fromStdString(f.simulator().uart2Name())));
    TFmain& w = f.createWindow();
    w.FormActivate();  // computes time-outs, which a close must not write
    QVERIFY(w.connection().MainLink.timeouts.RTTC != 7);
    w.Esysnum->setText(QStringLiteral("42"));
    w.connection().LinkSettings.baud = 19200;
    w.PollPeriodIndex = 4;
    w.connection().MonitorSettings.address = 9;
    QVERIFY(w.close());

    IniFile ini(SettingsFilePath());
    QCOMPARE(ini.ReadInteger(kLink, QStringLiteral("НОМЕР"), 0), 42);
    QCOMPARE(ini.ReadInteger(kLink, QStringLiteral("СКОРОСТЬ"), 0), 19200);
    QCOMPARE(ini.ReadInteger(kLink, QStringLiteral("ПЕРИОД ОПРОСА"), 0), 4);
    QCOMPARE(ini.ReadInteger(QStringLiteral("Uart2"), QStringLiteral("НОМЕР"), 0), 9);
    QCOMPARE(ini.ReadString(kLink, QStringLiteral("ПОРТ"), QString()),
             QString::fromStdString(f.simulator().rs485Name()));
    for (const char* key : kTimeoutKeys) {
      QCOMPARE(ini.ReadInteger(kTimeouts, QString::fromLatin1(key), 0), 7);
    }
  }
};

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
