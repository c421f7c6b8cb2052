// The window's accuracy check against the simulator: opened from the menu and from the
// calibration page, each point measured, a reference reading typed, the protocol saved.
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "accuracy/accuracy_dialog.h"
#include "lib/device/register_map.h"
#include "platform/sleep.h"
#include "window_fixture.h"

namespace {

class AccuracyTest : public QObject {
  Q_OBJECT

 private slots:
  void checkFromTheMenuAndSave() {
    WindowFixture f;
    sim::Simulator::Options options;
    options.noise = false;
    TFmain& w = ConnectedWindow(f, options);
    sim::Simulator& s = f.simulator();
    // 0...60 V in; 4...20 mA and 0...20 mA out; duties at the output stage's points.
    const std::pair<uint16_t, uint16_t> setup[] = {
        {reg::HR_inp_range, 2}, {reg::HR_typ_output1, 2}, {reg::HR_typ_output2, 1},
        {reg::HR_PWML1, 800},   {reg::HR_PWMH1, 3000},    {reg::HR_PWML2, 790},
        {reg::HR_PWMH2, 2980}};
    for (const auto& [r, v] : setup) QVERIFY(s.setRegister(1, r, v));
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QList<int> waits;
    SetSleepFunction([&](uint32_t ms) { waits << int(ms); });

    QAction* menu = w.findChild<QAction*>(QStringLiteral("N_accuracy"));
    QVERIFY(menu);
    QCOMPARE(menu->text(), QString::fromUtf8("проверка точности"));
    menu->trigger();
    AccuracyDialog* d = w.findChild<AccuracyDialog*>();
    QVERIFY(d);
    QVERIFY(!d->Bmeasure->isEnabled());
    d->LEengineer->setText(QString::fromUtf8("Петров"));
    d->BreadSetup->click();
    QVERIFY(d->Lsetup->text().contains(QString::fromUtf8("вход 0...60В")));
    QCOMPARE(d->TBpoints->rowCount(), 5);
    QCOMPARE(d->TBpoints->item(1, 1)->text(), QString::fromUtf8("15 В"));
    const double percents[] = {0, 25, 50, 75, 100};
    for (int row = 0; row < 5; ++row) {
      s.setLevel(percents[row]);
      QCOMPARE(d->TBpoints->currentRow(), row);
      d->Bmeasure->click();
      QCOMPARE(d->TBpoints->item(row, 9)->text(), QString::fromUtf8("годен"));
    }
    QCOMPARE(waits.size(), 25);  // five reads over the settling time at each point
    QCOMPARE(d->Lverdict->text(), QString::fromUtf8("итог: соответствует классу"));
    // The meter shows 12.1 mA at 50 % on output 1: 0.1 mA of 16 is 0.625 %.
    d->TBpoints->item(2, 5)->setText(QStringLiteral("12,1"));
    QCOMPARE(d->TBpoints->item(2, 7)->text(), QStringLiteral("0.625"));
    QCOMPARE(d->TBpoints->item(2, 9)->text(), QString::fromUtf8("не годен"));
    QCOMPARE(d->Lverdict->text(), QString::fromUtf8("итог: не соответствует классу"));
    d->Bsave->click();
    SetSleepFunction({});
    const QStringList files =
        QDir(data.path() + "/r740tm/protocols").entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 3);
    QVERIFY(files[0].endsWith(".csv") && files[1].endsWith(".json") && files[2].endsWith(".pdf"));
    QFile pdf(data.path() + "/r740tm/protocols/" + files[2]);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
    QFile json(data.path() + "/r740tm/protocols/" + files[1]);
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QByteArray text = json.readAll();
    QVERIFY(text.contains("\"engineer\": \"" + QString::fromUtf8("Петров").toUtf8() + "\""));
    QVERIFY(text.contains("\"verdict\": \"fail\"\n}"));
    QVERIFY(text.contains("\"address\": 1, \"port\": \"" +
                          QByteArray::fromStdString(s.rs485Name()) + "\""));
    qunsetenv("XDG_DATA_HOME");

    // The calibration page's button brings up the same check.
    QPushButton* button = w.findChild<QPushButton*>(QStringLiteral("B_accuracy"));
    QVERIFY(button);
    button->click();
    QCOMPARE(w.findChildren<AccuracyDialog*>().size(), 1);
  }

  void anUnprogrammedDeviceIsNotChecked() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    QVERIFY(f.simulator().setRegister(1, reg::HR_typ_output2, 0xFFFF));
    ShowAccuracyCheck(w);
    AccuracyDialog* d = w.findChild<AccuracyDialog*>();
    QVERIFY(d);
    d->BreadSetup->click();
    QCOMPARE(d->Lsetup->text(),
             QString::fromUtf8("проверка невозможна: выход 2: код 255 не известен"));
    QCOMPARE(d->TBpoints->rowCount(), 0);
    QVERIFY(!d->Bmeasure->isEnabled());
  }
};

}  // namespace

QTEST_MAIN(AccuracyTest)
#include "accuracy_test.moc"
