// The address typed into «Адрес(Номер)» is the one the reads go to, and the status bar names
// the line every value came from. Two devices share the line, at 1 and at 15; each holds its
// own pulse count, so the screen tells which one answered.
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "config/config_page.h"
#include "device/register_map.h"
#include "request_marker.h"
#include "window_fixture.h"

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

sim::Simulator::Options TwoDevices() {
  sim::Simulator::Options options;
  options.devices = {{1, 9600}, {15, 9600}};
  return options;
}

// The address box as the user edits it: everything selected, then the keys.
void TypeAddress(TFmain& w, const QString& keys) {
  w.Esysnum->setFocus();
  w.Esysnum->selectAll();
  QTest::keyClick(w.Esysnum, Qt::Key_Backspace);
  if (!keys.isEmpty()) QTest::keyClicks(w.Esysnum, keys);
}

QSet<int> Addresses(const std::vector<sim::RequestRecord>& log) {
  QSet<int> out;
  for (const sim::RequestRecord& r : log) out.insert(r.address);
  return out;
}

}  // namespace

class LinkStatusTest : public QObject {
  Q_OBJECT

 private slots:
  void typedAddressIsUsed_data();
  void typedAddressIsUsed();
  void statusBarNamesTheLine();
};

// How the typed address is put to use: by «запрос», by a poll tick, or by Enter first.
void LinkStatusTest::typedAddressIsUsed_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("use");
  QTest::addColumn<int>("address");  // where the requests go; 0: nothing is sent
  QTest::addColumn<QString>("pulses");
  QTest::addColumn<QString>("box");  // a message box's text contains this; empty: none
  QTest::newRow("typed, запрос") << "15"
                                 << "request" << 15 << "1515"
                                 << "";
  QTest::newRow("typed, poll tick") << "15"
                                    << "tick" << 15 << "1515"
                                    << "";
  QTest::newRow("typed, Enter, запрос") << "15\n"
                                        << "request" << 15 << "1515"
                                        << "";
  QTest::newRow("typed back to 1, запрос") << "1"
                                           << "request" << 1 << "101"
                                           << "";
  QTest::newRow("cleared, запрос") << ""
                                   << "request" << 0 << "old" << u("«Адрес(Номер)»");
  QTest::newRow("cleared, poll tick") << ""
                                      << "tick" << 0 << "old" << u("«Адрес(Номер)»");
  QTest::newRow("248, запрос") << "248"
                               << "request" << 0 << "old" << u("от 1 до 247");
}

void LinkStatusTest::typedAddressIsUsed() {
  QFETCH(QString, typed);
  QFETCH(QString, use);
  QFETCH(int, address);
  QFETCH(QString, pulses);
  QFETCH(QString, box);
  WindowFixture f;
  TFmain& w = ConnectedWindow(f, TwoDevices());
  sim::Simulator& s = f.simulator();
  QVERIFY(s.holdInput(1, reg::IR_izm_imp + 1, 101));
  QVERIFY(s.holdInput(15, reg::IR_izm_imp + 1, 1515));
  // Polling goes only to an address whose speed is known, as a search leaves it.
  w.connection().AddressSpeedTable[15] = w.connection().LinkSettings.speedCode;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // Shown, the window is activated and reads the device at 1; that is not under test.
  QVERIFY(f.settle());
  s.clearRequests();
  w.config->LEizm_imp->setText(QStringLiteral("old"));

  const bool enter = typed.endsWith(QLatin1Char('\n'));
  TypeAddress(w, typed.trimmed());
  if (enter) QTest::keyClick(w.Esysnum, Qt::Key_Return);
  // Typing and clearing say nothing and send nothing.
  QVERIFY2(f.boxes().texts().isEmpty(), qPrintable(f.boxes().texts().join('|')));
  QCOMPARE(w.Esysnum->text(), typed.trimmed());

  if (use == QLatin1String("request")) {
    w.config->Bzapros->click();
  } else {
    w.Timer_oprosTimer();
  }
  std::vector<sim::RequestRecord> log;
  QVERIFY(marker::RequestsBefore(s, &log));
  if (address == 0) {
    QVERIFY(log.empty());
    QCOMPARE(f.boxes().texts().size(), 1);
    QVERIFY2(f.boxes().texts()[0].contains(box), qPrintable(f.boxes().texts()[0]));
    QCOMPARE(w.connection().MainLink.address, uint8_t(1));
  } else {
    QVERIFY(!log.empty());
    QCOMPARE(Addresses(log), QSet<int>{address});
    QVERIFY2(f.boxes().texts().isEmpty(), qPrintable(f.boxes().texts().join('|')));
    QCOMPARE(w.StatusBar1->panelText(1), u(" Адрес: ") + QString::number(address));
    QCOMPARE(w.connection().LinkSettings.address, uint8_t(address));
  }
  QCOMPARE(w.config->LEizm_imp->text(), pulses);
}

// The status bar from the start, before the device is reached, and after a port change.
void LinkStatusTest::statusBarNamesTheLine() {
  WindowFixture f;
  f.startSimulator();
  f.writeSettingsForSimulator();
  TFmain& w = f.createWindow();
  const QString rs485 = QString::fromStdString(f.simulator().rs485Name());
  const QString uart2 = QString::fromStdString(f.simulator().uart2Name());
  // First start, settings read, nothing exchanged yet.
  QCOMPARE(w.StatusBar1->panelText(0), u(" Порт: ") + rs485);
  QCOMPARE(w.StatusBar1->panelText(1), u(" Адрес: 1"));
  QCOMPARE(w.StatusBar1->panelText(2), u(" Скорость: 9600"));
  QCOMPARE(w.StatusBar1->panelText(6), QString());

  w.FormActivate();
  QVERIFY(w.LinkConfirmed);
  const QRegularExpression answered(u("^ ответ в \\d\\d:\\d\\d:\\d\\d$"));
  QVERIFY2(answered.match(w.StatusBar1->panelText(6)).hasMatch(),
           qPrintable(w.StatusBar1->panelText(6)));

  // Another port: named at once, before any dialog brings the window back.
  const int item = w.CBports->findText(uart2);
  QVERIFY(item >= 0);
  w.CBports->setItemIndex(item);
  w.CBportsChange();
  QCOMPARE(w.StatusBar1->panelText(0), u(" Порт: ") + uart2);
  // And back: a read on it names the port it came through.
  w.CBports->setItemIndex(w.CBports->findText(rs485));
  w.CBportsChange();
  QCOMPARE(w.StatusBar1->panelText(0), u(" Порт: ") + rs485);
  w.config->Bzapros->click();
  QCOMPARE(w.StatusBar1->panelText(0), u(" Порт: ") + rs485);
  QCOMPARE(w.StatusBar1->panelText(1), u(" Адрес: 1"));
  QVERIFY(f.boxes().texts().isEmpty());
}

QTEST_MAIN(LinkStatusTest)
#include "link_status_test.moc"
