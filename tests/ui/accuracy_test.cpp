// The window's accuracy check against the simulator: opened from the menu and from the
// calibration page, each point measured, a reference reading typed, the protocol saved.
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "accuracy/accuracy_dialog.h"
#include "device/register_map.h"
#include "platform/config_dir.h"
#include "platform/ini_file.h"
#include "platform/open_document.h"
#include "platform/sleep.h"
#include "window_fixture.h"

namespace {

// 0...60 V in; 4...20 mA and 0...20 mA out; duties at the output stage's points.
void CalibratedDevice(sim::Simulator& s) {
  const std::pair<uint16_t, uint16_t> setup[] = {{reg::HR_inp_range, 2},   {reg::HR_typ_output1, 2},
                                                 {reg::HR_typ_output2, 1}, {reg::HR_PWML1, 800},
                                                 {reg::HR_PWMH1, 3000},    {reg::HR_PWML2, 790},
                                                 {reg::HR_PWMH2, 2980}};
  for (const auto& [r, v] : setup) QVERIFY(s.setRegister(1, r, v));
}

// A window on a calibrated, noiseless device; protocols go to a private data directory.
struct CheckBench {
  CheckBench() : w(ConnectedWindow(f, Noiseless())) {
    CalibratedDevice(f.simulator());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
  }
  ~CheckBench() {
    SetSleepFunction({});
    qunsetenv("XDG_DATA_HOME");
  }
  static sim::Simulator::Options Noiseless() {
    sim::Simulator::Options options;
    options.noise = false;
    return options;
  }
  WindowFixture f;
  QTemporaryDir data;
  TFmain& w;
};

class AccuracyTest : public QObject {
  Q_OBJECT

 private slots:
  void checkFromTheMenuAndSave() {
    CheckBench bench;
    TFmain& w = bench.w;
    sim::Simulator& s = bench.f.simulator();
    const QTemporaryDir& data = bench.data;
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
    // Five reads at each point, spread over its settling time.
    int waited = 0;
    for (int ms : waits) waited += ms;
    QCOMPARE(waited, 5 * 2000);
    int outputReads = 0;
    for (const Req& r : Requests(s)) outputReads += std::get<1>(r) == reg::IR_outputI_1;
    QCOMPARE(outputReads, 25);
    QVERIFY(d->TBpoints->item(2, 3)->text().contains(QString::fromUtf8(" (Δ ")));
    QCOMPARE(d->TBpoints->horizontalHeaderItem(3)->text(), QString::fromUtf8("выход 1, мА"));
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

  // The check's settings come from the settings file and go back to it; the device's
  // earlier protocols are listed; a point's level can be changed; closing only pauses.
  void settingsEarlierProtocolsAndResume() {
    CheckBench bench;
    TFmain& w = bench.w;
    WindowFixture& f = bench.f;
    sim::Simulator& s = f.simulator();
    const QTemporaryDir& data = bench.data;
    SetSleepFunction([](uint32_t) {});
    IniFile* ini = w.settingsFile();
    QVERIFY(ini);
    const QString section = QString::fromUtf8("проверка");
    ini->WriteString(section, QString::fromUtf8("ПОВЕРИТЕЛЬ"), QString::fromUtf8("Сидорова"));
    ini->WriteInteger(section, QString::fromUtf8("ТОЧЕК"), 3);
    ini->WriteInteger(section, QString::fromUtf8("ОТСЧЕТОВ"), 2);
    ini->WriteInteger(section, QString::fromUtf8("ВЫДЕРЖКА_МС"), 500);
    ini->WriteString(section, QString::fromUtf8("КЛАСС"), QStringLiteral("0.25"));
    // A protocol of the device at another address is not this device's.
    const QString dir = data.path() + "/r740tm/protocols";
    QVERIFY(QDir().mkpath(dir));
    QFile other(dir + "/R740TM_7_20261201-100000.json");
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write(R"({"kind": "r740tm-accuracy-protocol", "device": {"name": "R740ТМ", "address": 7},
                   "time": "2026-12-01 10:00:00", "verdict": "pass"})");
    other.close();

    ShowAccuracyCheck(w);
    AccuracyDialog* d = w.findChild<AccuracyDialog*>();
    QVERIFY(d);
    QCOMPARE(d->LEengineer->text(), QString::fromUtf8("Сидорова"));
    QCOMPARE(d->SEpoints->value(), 3);
    QCOMPARE(d->SEreads->value(), 2);
    QCOMPARE(d->SEsettle->value(), 0.5);
    QCOMPARE(d->SElimit->value(), 0.25);
    d->LEengineer->setText(QString::fromUtf8("Петрова"));
    d->SEreads->setValue(3);
    d->BreadSetup->click();
    const QString stored = IniFile::DecodeText(f.settingsBytes());
    QVERIFY2(stored.contains(QString::fromUtf8("ПОВЕРИТЕЛЬ=Петрова")), qPrintable(stored));
    QVERIFY(stored.contains(QString::fromUtf8("ОТСЧЕТОВ=3")));
    QCOMPARE(d->TBpoints->rowCount(), 3);
    QCOMPARE(d->LWearlier->count(), 0);

    // 50 % becomes 40 %: its level follows; 120 % is refused.
    d->TBpoints->item(1, 0)->setText(QStringLiteral("40"));
    QCOMPARE(d->TBpoints->item(1, 1)->text(), QString::fromUtf8("24 В"));
    d->TBpoints->item(1, 0)->setText(QStringLiteral("120"));
    QCOMPARE(d->TBpoints->item(1, 0)->text(), QStringLiteral("40"));
    QVERIFY(d->Lverdict->text().contains(QString::fromUtf8("от 0 до 100")));

    // Two points measured, then the window closed; the check goes on where it stopped.
    for (int row = 0; row < 2; ++row) {
      s.setLevel(row == 0 ? 0 : 40);
      d->Bmeasure->click();
    }
    QCOMPARE(d->Lverdict->text(), QString::fromUtf8("итог: измерены не все точки (нет 100 %)"));
    d->close();
    ShowAccuracyCheck(w);
    QCOMPARE(w.findChild<AccuracyDialog*>(), d);
    QCOMPARE(d->TBpoints->currentRow(), 2);
    QCOMPARE(d->TBpoints->item(1, 9)->text(), QString::fromUtf8("годен"));
    // A level changed after its measurement drops what was measured at the old one.
    d->TBpoints->item(0, 0)->setText(QStringLiteral("10"));
    QCOMPARE(d->TBpoints->item(0, 3)->text(), QString());
    QCOMPARE(d->TBpoints->item(0, 9)->text(), QString::fromUtf8("не измерено"));
    d->TBpoints->selectRow(0);
    s.setLevel(10);
    d->Bmeasure->click();
    d->TBpoints->selectRow(2);
    s.setLevel(100);
    d->Bmeasure->click();
    QCOMPARE(d->Lverdict->text(), QString::fromUtf8("итог: соответствует классу"));

    // Another device on the link must not fill this device's protocol.
    bool allow = false;
    w.UpDown_adrChangingEx(allow, 2, 1);
    s.clearRequests();
    d->TBpoints->selectRow(2);
    d->Bmeasure->click();
    QVERIFY2(d->Lverdict->text().startsWith(QString::fromUtf8("связь сменилась")),
             qPrintable(d->Lverdict->text()));
    QVERIFY(Requests(s).empty());
    w.UpDown_adrChangingEx(allow, 1, -1);

    d->Bsave->click();
    QCOMPARE(d->LWearlier->count(), 1);
    QVERIFY2(d->LWearlier->item(0)->text().endsWith(QString::fromUtf8("годен  (Петрова)")),
             qPrintable(d->LWearlier->item(0)->text()));
    QVERIFY(d->LWearlier->item(0)->data(Qt::UserRole).toString().endsWith(".pdf"));
    // Opened with the desktop's viewer; without one the window says so.
    QStringList opened;
    SetDocumentOpener([&](const QString& path) {
      opened << path;
      return false;
    });
    emit d->LWearlier->itemActivated(d->LWearlier->item(0));
    SetDocumentOpener({});
    QCOMPARE(opened, QStringList{d->LWearlier->item(0)->data(Qt::UserRole).toString()});
    QVERIFY(QFile::exists(opened.value(0)));
    QCOMPARE(d->Lverdict->text(),
             QString::fromUtf8("нет программы для просмотра протокола: ") + opened.value(0));
  }

  // A settings file that cannot be written is reported, and the check goes on.
  void unwritableSettingsAreReported() {
    CheckBench bench;
    const QString path = SettingsFilePath();
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkdir(path));  // a rename cannot replace a directory, even for root
    ShowAccuracyCheck(bench.w);
    AccuracyDialog* d = bench.w.findChild<AccuracyDialog*>();
    QVERIFY(d);
    d->BreadSetup->click();
    QCOMPARE(bench.f.boxes().texts().size(), 1);
    QVERIFY2(bench.f.boxes().texts()[0].startsWith(
                 QString::fromUtf8("Не удаётся записать файл настроек: ")),
             qPrintable(bench.f.boxes().texts()[0]));
    QCOMPARE(d->TBpoints->rowCount(), 5);
    QVERIFY(QDir().rmdir(path));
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
