// Poll modes and periodic polling against the simulated transducer.
#include "shell/polling.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include "portlib/portlib.h"
#include "window_fixture.h"

namespace {

const char kRequestHint[] = " Для обновления информации нажмите кнопку \"запрос\" ";

// The probe and the measured-values read-out of one answered tick.
std::vector<Req> AnsweredTick() {
  return {{3, 2048, 1}, {4, 0, 4},  {4, 6, 8},  {4, 14, 3},
          {4, 21, 2},   {4, 23, 2}, {4, 25, 2}, {4, 44, 2}};
}

QString Panel5(TFmain& w) { return w.StatusBar1->panelText(5); }

void StartPolling(TFmain& w) {
  w.config->RGtyp_opros->setItemIndex(0);
  w.ToolButton_Pusk->click();
}

}  // namespace

class PollingTest : public QObject {
  Q_OBJECT

 private slots:
  // "пуск" does nothing in the on-request mode; in the periodic mode it starts polling,
  // and switching back to "по запросу" stops it.
  void modesAndStartButton() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.ToolButton_Pusk->click();
    QVERIFY(!w.ToolButton_Pusk->down());
    QCOMPARE(w.ToolButton_Pusk->text(), QString::fromUtf8("пуск"));
    QVERIFY(!w.Timer_opros->isActive());
    QCOMPARE(w.PollingRunning, uint8_t{0});

    w.config->RGtyp_opros->setItemIndex(0);
    QCOMPARE(w.PeriodicMode, uint8_t{1});
    QVERIFY(w.config->Bzapros->isHidden());
    QCOMPARE(Panel5(w),
             QString::fromUtf8(" Для запуска периодического опроса нажмите кнопку ПУСК"));
    QVERIFY(!w.Timer_opros->isActive());

    w.ToolButton_Pusk->click();
    QVERIFY(w.ToolButton_Pusk->down());
    QCOMPARE(w.ToolButton_Pusk->text(), QString::fromUtf8("стоп"));
    QCOMPARE(w.ToolButton_Pusk->imageIndex(), 1);
    QVERIFY(w.Timer_opros->isActive());
    QCOMPARE(w.Timer_opros->interval(), 1000);
    QCOMPARE(w.PollingRunning, uint8_t{1});

    // A new period applies to the running timer and keeps it running.
    w.CBtime_opros->setItemIndex(4);
    w.CBtime_oprosChange();
    QCOMPARE(w.PollPeriod, 30u);
    QCOMPARE(w.PollPeriodIndex, uint8_t{4});
    QCOMPARE(w.Timer_opros->interval(), 30000);
    QVERIFY(w.Timer_opros->isActive());

    w.config->RGtyp_opros->setItemIndex(1);
    QCOMPARE(w.PeriodicMode, uint8_t{0});
    QCOMPARE(w.PollingRunning, uint8_t{0});
    QVERIFY(!w.Timer_opros->isActive());
    QVERIFY(!w.ToolButton_Pusk->down());
    QCOMPARE(w.ToolButton_Pusk->text(), QString::fromUtf8("пуск"));
    QCOMPARE(w.ToolButton_Pusk->imageIndex(), 0);
    QVERIFY(!w.config->Bzapros->isHidden());
    QCOMPARE(Panel5(w), QString::fromUtf8(kRequestHint));
    QVERIFY(f.settle());
    QVERIFY(Requests(f.simulator()).empty());
  }

  // The timer's ticks read the measured values while the device answers; when it falls
  // silent one line tells so and the program goes back to the on-request mode.
  void ticksThenDeviceSilent() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    f.simulator().setLevel(75.0);
    w.config->LEizm_imp->setText(QStringLiteral("old"));
    StartPolling(w);
    // The first tick, one second after the start.
    QTRY_VERIFY_WITH_TIMEOUT(f.simulator().requests().size() >= AnsweredTick().size(), 15000);
    const QString period = QString::number(w.PollPeriod);
    QTRY_COMPARE_WITH_TIMEOUT(
        Panel5(w), QString::fromUtf8(" Запущен ПЕРИОДИЧЕСКИЙ опрос (Т= ") + period + "c)", 15000);
    QCOMPARE(f.requests(AnsweredTick().size()), AnsweredTick());
    QVERIFY(w.config->LEizm_imp->text() != QStringLiteral("old"));
    QCOMPARE(w.Timer_opros->interval(), static_cast<int>(w.PollPeriod * 1000));
    QVERIFY(w.Timer_opros->isActive());
    QVERIFY(w.ListBox1->isHidden());
    QVERIFY(w.ListBox1->lines().isEmpty());

    f.simulator().addFault("silent", nullptr);
    const QString line =
        QString::fromUtf8("прибор с адресом 1 перестал отвечать на скорости 9600 бод");
    QTRY_COMPARE_WITH_TIMEOUT(w.ListBox1->lines(), QStringList{line}, 15000);
    QVERIFY(!w.Timer_opros->isActive());
    QCOMPARE(w.config->RGtyp_opros->itemIndex(), 1);
    QCOMPARE(w.PeriodicMode, uint8_t{0});
    QCOMPARE(w.PollingRunning, uint8_t{0});
    QCOMPARE(w.ToolButton_Pusk->text(), QString::fromUtf8("пуск"));
    QVERIFY(!w.config->Bzapros->isHidden());
    // The reason stays in view where polling showed its state.
    QCOMPARE(Panel5(w), QString::fromUtf8(" Опрос остановлен: ") + line);
    QVERIFY(w.config->LEizm_imp->property("stale").toBool());
    // No tick after that one: the timer is stopped, and whatever was still pending has gone
    // out once a marker sent after it arrives.
    const size_t count = Requests(f.simulator()).size();
    QVERIFY(f.settle());
    QCOMPARE(Requests(f.simulator()).size(), count);

    // A "запрос" that fails leaves the reason in view; one that the device answers ends it.
    w.config->Bzapros->click();
    QCOMPARE(Panel5(w), QString::fromUtf8(" Опрос остановлен: ") + line);
    f.simulator().clearFaults();
    w.config->Bzapros->click();
    QVERIFY(!w.config->LEizm_imp->property("stale").toBool());
    QCOMPARE(Panel5(w), QString::fromUtf8(kRequestHint));
  }

  // An address without a known speed: eleven counted lines, then the timer stops while the
  // button still reads "стоп"; showing the page again resumes, and the twelfth stops at once.
  // Addresses the table cannot hold count the same way.
  void addressWithoutSpeed_data() {
    QTest::addColumn<int>("address");
    QTest::newRow("never found") << 9;
    QTest::newRow("zero") << 0;
    QTest::newRow("beyond 247") << 250;
  }
  void addressWithoutSpeed() {
    QFETCH(int, address);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.connection().LinkSettings.address = static_cast<uint8_t>(address);
    StartPolling(w);
    QStringList expected;
    for (int tick = 1; tick <= 11; ++tick) {
      QVERIFY(w.Timer_opros->isActive());
      w.Timer_oprosTimer();
      expected << QString::number(tick) + QString::fromUtf8(": скорость адреса ") +
                      QString::number(address) + QString::fromUtf8(" неизвестна");
    }
    QCOMPARE(w.ListBox1->lines(), expected);
    QVERIFY(!w.Timer_opros->isActive());
    QCOMPARE(w.ToolButton_Pusk->text(), QString::fromUtf8("стоп"));
    QCOMPARE(w.PollingRunning, uint8_t{1});
    QCOMPARE(Panel5(w), QString::fromUtf8("  сброшен ПЕРИОДИЧЕСКИЙ опрос (перестал отвечать ) "));

    w.TabSheet1Show();
    QVERIFY(w.Timer_opros->isActive());
    w.Timer_oprosTimer();
    QCOMPARE(w.ListBox1->lines().last(), QString::fromUtf8("12: скорость адреса ") +
                                             QString::number(address) +
                                             QString::fromUtf8(" неизвестна"));
    QVERIFY(!w.Timer_opros->isActive());
    QVERIFY(f.settle());
    QVERIFY(Requests(f.simulator()).empty());
  }

  // An adapter pulled out during polling: one line says the link is lost and why, the values
  // grey, and polling goes on trying at its period; once the port is back one line says so
  // and the next tick reads the values again. A silent device still stops polling.
  void vanishedPortKeepsTrying() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    StartPolling(w);
    w.Timer_oprosTimer();
    QVERIFY(!w.config->LEcurrent->property("stale").toBool());
    f.simulator().stop();  // the adapter is pulled out
    for (int tick = 0; tick < 3; ++tick) w.Timer_oprosTimer();
    const QString port = QString::fromStdString(f.simulator().rs485Name());
    QString reason = QString::fromUtf8(err_initPort(kPortNotFound)).simplified();
    reason[0] = reason[0].toLower();  // the port library's text for the port the tick tried
    const QString lost =
        QString::fromUtf8("связь с адаптером ") + port + QString::fromUtf8(" потеряна: ") + reason;

    QCOMPARE(w.ListBox1->lines(), QStringList{lost});
    QVERIFY(!w.ListBox1->isHidden());
    QVERIFY(w.Timer_opros->isActive());
    QCOMPARE(w.Timer_opros->interval(), static_cast<int>(w.PollPeriod * 1000));
    QCOMPARE(w.PollingRunning, uint8_t{1});
    QCOMPARE(w.config->RGtyp_opros->itemIndex(), 0);
    QCOMPARE(w.ToolButton_Pusk->text(), QString::fromUtf8("стоп"));
    QVERIFY2(Panel5(w).startsWith(QStringLiteral(" ") + lost), qPrintable(Panel5(w)));
    for (LabeledEdit* box : {w.config->LEcurrent, w.config->LEoutputI_2, w.config->LE_ICR1}) {
      QVERIFY(box->property("stale").toBool());
    }

    std::string error;
    QVERIFY2(f.simulator().start(&error), error.c_str());
    f.simulator().clearRequests();
    w.Timer_oprosTimer();
    const QString back =
        QString::fromUtf8("связь с адаптером ") + port + QString::fromUtf8(" восстановлена");
    QCOMPARE(w.ListBox1->lines(), QStringList({lost, back}));
    QCOMPARE(f.requests(AnsweredTick().size()), AnsweredTick());
    QVERIFY(!w.config->LEcurrent->property("stale").toBool());
    QVERIFY(w.Timer_opros->isActive());
    QCOMPARE(Panel5(w), QString::fromUtf8(" Запущен ПЕРИОДИЧЕСКИЙ опрос (Т= ") +
                            QString::number(w.PollPeriod) + "c)");
    w.Timer_oprosTimer();
    QCOMPARE(w.ListBox1->lines().size(), 2);
    QVERIFY(w.ListBox1->isHidden());

    // Lost again after "стоп" and "пуск": the new start says so anew.
    f.simulator().stop();
    w.ToolButton_Pusk->click();
    w.ToolButton_Pusk->click();
    w.Timer_oprosTimer();
    QCOMPARE(w.ListBox1->lines(), QStringList({lost, back, lost}));
  }

  // A read-out that the device answers records its speed, so that polling finds it even
  // when no search or start-up probe has.
  void readoutRecordsTheSpeed() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.connection().AddressSpeedTable[w.connection().LinkSettings.address] = 0;
    w.config->Bzapros->click();
    QCOMPARE(KnownSpeedOf(w.connection(), w.connection().LinkSettings.address),
             w.connection().LinkSettings.speedCode);
    StartPolling(w);
    w.Timer_oprosTimer();
    QVERIFY(w.Timer_opros->isActive());
    QVERIFY(w.ListBox1->lines().isEmpty());
  }

  // Activation moves between the window and its own dialogs only: another window (another
  // application, the trend window) stops nothing and its return re-reads nothing; a dialog
  // holds polling, which runs again once the dialog closes.
  void activation() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    StartPolling(w);
    QTest::qWait(50);
    f.simulator().clearRequests();

    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(w.Timer_opros->isActive());
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(w.Timer_opros->isActive());
    // No start-up read-out: at most a tick's requests, never the configuration's.
    for (const Req& r : Requests(f.simulator())) {
      QVERIFY(std::get<0>(r) != 3 || std::get<1>(r) == 2048);
    }

    QDialog dialog(&w);
    dialog.open();
    dialog.activateWindow();
    QTRY_VERIFY(QApplication::activeWindow() == &dialog);
    QVERIFY(!w.Timer_opros->isActive());
    QCOMPARE(w.ToolButton_Pusk->text(), QString::fromUtf8("стоп"));
    dialog.close();
    w.activateWindow();  // the window system's part when a dialog closes
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTRY_VERIFY(w.Timer_opros->isActive());
    QCOMPARE(w.ToolButton_Pusk->text(), QString::fromUtf8("стоп"));
    w.hide();
  }

  // Leaving page 1 stops the timer; coming back resumes it, says so and reads the values.
  void leaveAndShowPage() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    StartPolling(w);
    w.PageControl1->setActivePage(w.TabSheet2);
    QVERIFY(!w.Timer_opros->isActive());
    QCOMPARE(w.PollingRunning, uint8_t{1});
    QTest::qWait(50);  // an activation's read-out may still come in
    f.simulator().clearRequests();

    w.PageControl1->setActivePage(w.TabSheet1);
    QVERIFY(w.Timer_opros->isActive());
    QCOMPARE(Panel5(w), QString::fromUtf8(" Идет периодический опрос каждые ") +
                            QString::number(w.PollPeriod) + "c");
    std::vector<Req> measured = AnsweredTick();
    measured.erase(measured.begin());
    QCOMPARE(f.requests(measured.size()), measured);
    w.hide();
  }
};

QTEST_MAIN(PollingTest)
#include "polling_test.moc"
