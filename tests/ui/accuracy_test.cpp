// The window's accuracy check against the simulator: opened from the menu and from the
// calibration page, each point measured, a reference reading typed, the protocol saved.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "accuracy/accuracy_dialog.h"
#include "accuracy/references_dialog.h"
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

QString u(const char* text) { return QString::fromUtf8(text); }

const double kPercents[] = {0, 25, 50, 75, 100};

// Each row measured at its level; readings typed for the outputs (4...20 mA, 0...20 mA)
// when the meter is in use.
void MeasureAll(AccuracyDialog* d, sim::Simulator& s, bool typeReadings) {
  for (int row = 0; row < d->TBpoints->rowCount(); ++row) {
    const double percent = d->TBpoints->item(row, 0)->text().toDouble();
    s.setLevel(percent);
    d->TBpoints->selectRow(row);
    d->Bmeasure->click();
    if (typeReadings) {
      d->TBpoints->item(row, 5)->setText(QString::number(4 + 0.16 * percent));
      d->TBpoints->item(row, 6)->setText(QString::number(0.2 * percent));
    }
  }
}

// The protocols written, by extension.
QStringList Written(const QTemporaryDir& data, const QString& extension) {
  return QDir(data.path() + "/r740tm/protocols")
      .entryList({"*." + extension}, QDir::Files, QDir::Name);
}

QJsonObject JsonOf(const QTemporaryDir& data, const QString& name) {
  QFile file(data.path() + "/r740tm/protocols/" + name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

// A register of a source of volts and a meter of milliamperes, valid until the date given.
void Register(IniFile* ini, const QString& validUntil) {
  const QString section = u("эталоны");
  const std::pair<const char*, QString> keys[] = {
      {"ЧИСЛО", "2"},
      {"ТИП1", u("Калибратор В")},
      {"ЗАВОДСКОЙ_НОМЕР1", "S-1"},
      {"СВИДЕТЕЛЬСТВО1", u("С-1/2026")},
      {"ДЕЙСТВИТЕЛЕН_ДО1", validUntil},
      {"НЕОПРЕДЕЛЕННОСТЬ_В1", "0,006"},
      {"ДИСКРЕТНОСТЬ_В1", "0,001"},
      {"ТИП2", u("Мультиметр")},
      {"ЗАВОДСКОЙ_НОМЕР2", "M-2"},
      {"СВИДЕТЕЛЬСТВО2", u("С-2/2026")},
      {"ДЕЙСТВИТЕЛЕН_ДО2", "2099-12-31"},
      {"НЕОПРЕДЕЛЕННОСТЬ_МА2", "0,002"},
      {"ДИСКРЕТНОСТЬ_МА2", "0,0001"},
  };
  for (const auto& [key, value] : keys) ini->WriteString(section, u(key), value);
  ini->WriteString(u("проверка"), u("ИСТОЧНИК"), "S-1");
  ini->WriteString(u("проверка"), u("ИЗМЕРИТЕЛЬ"), "M-2");
}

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
    d->LEserial->setText(QString::fromUtf8("А-77"));
    d->BreadSetup->click();
    QVERIFY(d->Lsetup->text().contains(QString::fromUtf8("вход 0...60В")));
    QCOMPARE(d->TBpoints->rowCount(), 5);
    QCOMPARE(d->TBpoints->item(1, 1)->text(), QString::fromUtf8("15 В"));
    const double percents[] = {0, 25, 50, 75, 100};
    for (int row = 0; row < 5; ++row) {
      s.setLevel(percents[row]);
      QCOMPARE(d->TBpoints->currentRow(), row);
      d->Bmeasure->click();
      // No meter: the outputs' errors are the device's own, without a verdict.
      QCOMPARE(d->TBpoints->item(row, 9)->text(), QString::fromUtf8("без эталона"));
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
    QCOMPARE(d->Lverdict->text(),
             QString::fromUtf8("итог: самоконтроль прибора, без заключения о соответствии"));
    // A reading typed without a meter picked from the register is shown, not judged.
    d->TBpoints->item(2, 5)->setText(QStringLiteral("12,1"));
    QCOMPARE(d->TBpoints->item(2, 7)->text(), QStringLiteral("0.625"));
    QCOMPARE(d->TBpoints->item(2, 9)->text(), QString::fromUtf8("без эталона"));
    d->Bsave->click();
    SetSleepFunction({});
    const QStringList files =
        QDir(data.path() + "/r740tm/protocols").entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 3);
    QVERIFY(files[0].endsWith(".csv") && files[1].endsWith(".json") && files[2].endsWith(".pdf"));
    // Named by the unit's serial number in Latin letters, never by the address.
    QVERIFY2(files[1].startsWith("A-77"), qPrintable(files[1]));
    QFile pdf(data.path() + "/r740tm/protocols/" + files[2]);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
    const QJsonObject json = JsonOf(data, files[1]);
    QCOMPARE(json["engineer"].toString(), QString::fromUtf8("Петров"));
    QCOMPARE(json["unit"].toObject()["serial"].toString(), QString::fromUtf8("А-77"));
    QCOMPARE(json["document"].toString(), QStringLiteral("self_check"));
    QCOMPARE(json["verdict"].toString(), QStringLiteral("self_check"));
    QCOMPARE(json["device"].toObject()["address"].toInt(), 1);
    QCOMPARE(json["device"].toObject()["port"].toString(), QString::fromStdString(s.rs485Name()));
    QVERIFY(d->Lverdict->text().startsWith(QString::fromUtf8("протокол № ")));
    // The same run is not written twice.
    QVERIFY(!d->Bsave->isEnabled());
    d->Bsave->click();
    QCOMPARE(Written(data, "json").size(), 1);
    qunsetenv("XDG_DATA_HOME");

    // The calibration page's button brings up the same check.
    QPushButton* button = w.findChild<QPushButton*>(QStringLiteral("B_accuracy"));
    QVERIFY(button);
    button->click();
    QCOMPARE(w.findChildren<AccuracyDialog*>().size(), 1);
  }

  // The check's settings come from the settings file and go back to it; a point's level can
  // be changed; closing the window ends the run: opened again, it begins a new one.
  void settingsAndReopening() {
    CheckBench bench;
    TFmain& w = bench.w;
    WindowFixture& f = bench.f;
    sim::Simulator& s = f.simulator();
    SetSleepFunction([](uint32_t) {});
    IniFile* ini = w.settingsFile();
    QVERIFY(ini);
    const QString section = QString::fromUtf8("проверка");
    ini->WriteString(section, QString::fromUtf8("ПОВЕРИТЕЛЬ"), QString::fromUtf8("Сидорова"));
    ini->WriteString(section, QString::fromUtf8("УТВЕРДИЛ"), QString::fromUtf8("Орлов"));
    ini->WriteInteger(section, QString::fromUtf8("ТОЧЕК"), 3);
    ini->WriteInteger(section, QString::fromUtf8("ОТСЧЕТОВ"), 2);
    ini->WriteInteger(section, QString::fromUtf8("ВЫДЕРЖКА_МС"), 500);
    ini->WriteString(section, QString::fromUtf8("КЛАСС"), QStringLiteral("0.25"));
    ini->WriteString(section, QString::fromUtf8("ДОПУСК_УРОВНЯ"), QStringLiteral("1.5"));
    ini->WriteInteger(section, QString::fromUtf8("ПРАВИЛО"), 1);
    ini->WriteInteger(section, QString::fromUtf8("ИНТЕРВАЛ_МЕС"), 24);

    ShowAccuracyCheck(w);
    AccuracyDialog* d = w.findChild<AccuracyDialog*>();
    QVERIFY(d);
    QCOMPARE(d->LEengineer->text(), QString::fromUtf8("Сидорова"));
    QCOMPARE(d->LEapprover->text(), QString::fromUtf8("Орлов"));
    QCOMPARE(d->SEpoints->value(), 3);
    QCOMPARE(d->SEreads->value(), 2);
    QCOMPARE(d->SEsettle->value(), 0.5);
    QCOMPARE(d->SElimit->value(), 0.25);
    QCOMPARE(d->SEtolerance->value(), 1.5);
    QCOMPARE(d->CBrule->currentText(), QString::fromUtf8("с защитной полосой"));
    QCOMPARE(d->SEinterval->value(), 24);
    d->LEengineer->setText(QString::fromUtf8("Петрова"));
    d->SEreads->setValue(3);
    d->CBrule->setCurrentIndex(0);
    d->SEinterval->setValue(6);
    d->BreadSetup->click();
    const QString stored = IniFile::DecodeText(f.settingsBytes());
    for (const char* line : {"ПОВЕРИТЕЛЬ=Петрова", "ОТСЧЕТОВ=3", "ПРАВИЛО=0", "ИНТЕРВАЛ_МЕС=6",
                             "УТВЕРДИЛ=Орлов", "ДОПУСК_УРОВНЯ=1.5"}) {
      QVERIFY2(stored.contains(QString::fromUtf8(line)), line);
    }
    QCOMPARE(d->TBpoints->rowCount(), 3);

    // 50 % becomes 40 %: its level follows; 120 % is refused.
    d->TBpoints->item(1, 0)->setText(QStringLiteral("40"));
    QCOMPARE(d->TBpoints->item(1, 1)->text(), QString::fromUtf8("24 В"));
    d->TBpoints->item(1, 0)->setText(QStringLiteral("120"));
    QCOMPARE(d->TBpoints->item(1, 0)->text(), QStringLiteral("40"));
    QVERIFY(d->Lverdict->text().contains(QString::fromUtf8("от 0 до 100")));

    // Two points measured; a level changed after its measurement drops what was measured.
    for (int row = 0; row < 2; ++row) {
      s.setLevel(row == 0 ? 0 : 40);
      d->Bmeasure->click();
    }
    QCOMPARE(d->Lverdict->text(), QString::fromUtf8("итог: измерены не все точки (нет 100 %)"));
    d->TBpoints->item(0, 0)->setText(QStringLiteral("10"));
    QCOMPARE(d->TBpoints->item(0, 3)->text(), QString());
    QCOMPARE(d->TBpoints->item(0, 9)->text(), QString::fromUtf8("не измерено"));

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

    // Closed and opened again: the old run is not shown as the current one, nor saved.
    d->close();
    ShowAccuracyCheck(w);
    QCOMPARE(w.findChild<AccuracyDialog*>(), d);
    QCOMPARE(d->TBpoints->rowCount(), 0);
    QCOMPARE(d->Lverdict->text(), QString());
    QVERIFY(!d->Bmeasure->isEnabled() && !d->Bsave->isEnabled());
    d->LEserial->setText(QStringLiteral("N1"));
    d->Bsave->click();
    QVERIFY(Written(bench.data, "json").isEmpty());
    // A check begun again starts from its first point.
    d->BreadSetup->click();
    QCOMPARE(d->TBpoints->rowCount(), 3);
    QCOMPARE(d->TBpoints->item(1, 0)->text(), QStringLiteral("50"));
    QCOMPARE(d->TBpoints->item(1, 9)->text(), QString::fromUtf8("не измерено"));
  }

  // A protocol needs the unit's serial number and something measured; the unit's earlier
  // protocols are those of its serial number, newest first, whatever the address.
  void savingNeedsSerialAndMeasurementsAndHistoryGoesBySerial() {
    CheckBench bench;
    TFmain& w = bench.w;
    sim::Simulator& s = bench.f.simulator();
    SetSleepFunction([](uint32_t) {});
    w.settingsFile()->WriteInteger(QString::fromUtf8("проверка"), QString::fromUtf8("ТОЧЕК"), 2);
    ShowAccuracyCheck(w);
    AccuracyDialog* d = w.findChild<AccuracyDialog*>();
    QVERIFY(d);
    d->BreadSetup->click();
    const QString refused = QString::fromUtf8("протокол не записан: ");
    d->Bsave->click();
    QCOMPARE(d->Lverdict->text(), refused + QString::fromUtf8("не указан заводской номер прибора"));
    d->LEserial->setText(QStringLiteral("  A1 "));
    d->Bsave->click();
    QCOMPARE(d->Lverdict->text(), refused + QString::fromUtf8("не измерена ни одна точка"));
    QVERIFY(Written(bench.data, "json").isEmpty());

    // Unit A1 checked twice, then another unit at the same address.
    const struct {
      const char* serial;
      double out1;  // the meter's reading at 0 %
    } checks[] = {{"A1", 4.0}, {"A1", 4.05}, {"B2", 4.0}};
    for (const auto& c : checks) {
      d->LEserial->setText(QString::fromUtf8(c.serial));
      d->BreadSetup->click();
      MeasureAll(d, s, false);
      d->TBpoints->item(0, 5)->setText(QString::number(c.out1));
      d->Bsave->click();
      QVERIFY2(d->Lverdict->text().startsWith(QString::fromUtf8("протокол № ")),
               qPrintable(d->Lverdict->text()));
    }
    QCOMPARE(Written(bench.data, "json").size(), 3);
    d->LEserial->setText(QStringLiteral("A1"));
    QCOMPARE(d->LWearlier->count(), 2);
    // Newest first, with the largest error: 0.05 mA of 16 is 0.31 %.
    QVERIFY2(
        d->LWearlier->item(0)->text().contains(QString::fromUtf8("наибольшая погрешность 0,31 %")),
        qPrintable(d->LWearlier->item(0)->text()));
    QVERIFY(d->LWearlier->item(0)->text() > d->LWearlier->item(1)->text());
    QVERIFY(d->LWearlier->item(0)->data(Qt::UserRole).toString().endsWith(".pdf"));
    d->LEserial->setText(QStringLiteral("B2"));
    QCOMPARE(d->LWearlier->count(), 1);
    d->LEserial->setText(QStringLiteral("C3"));
    QCOMPARE(d->LWearlier->count(), 0);

    // Opened with the desktop's viewer; without one the window says so.
    d->LEserial->setText(QStringLiteral("B2"));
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

  // With a source and a meter from the register and the meter's readings at every point,
  // the protocol is a calibration; as found and as left in one protocol.
  void referencesMakeACalibrationWithBothStages() {
    CheckBench bench;
    TFmain& w = bench.w;
    sim::Simulator& s = bench.f.simulator();
    SetSleepFunction([](uint32_t) {});
    Register(w.settingsFile(), "2099-01-01");
    ShowAccuracyCheck(w);
    AccuracyDialog* d = w.findChild<AccuracyDialog*>();
    QVERIFY(d);
    QCOMPARE(d->CBsource->currentData().toString(), QStringLiteral("S-1"));
    QCOMPARE(d->CBmeter->currentData().toString(), QStringLiteral("M-2"));
    QCOMPARE(d->Lreferences->text(), QString());
    d->LEserial->setText(QStringLiteral("K-5"));
    d->CBstage->setCurrentIndex(0);
    d->BreadSetup->click();
    MeasureAll(d, s, true);
    QCOMPARE(d->TBpoints->item(2, 9)->text(), QString::fromUtf8("годен"));
    QCOMPARE(d->Lverdict->text(), QString::fromUtf8("итог: соответствует классу"));
    // The window closed for the adjustment and opened again: a new run, as left.
    d->close();
    ShowAccuracyCheck(w);
    QCOMPARE(d->TBpoints->rowCount(), 0);
    QVERIFY(d->Lsetup->text().contains(QString::fromUtf8("проверка до настройки прибора № K-5")));
    d->CBstage->setCurrentIndex(1);
    d->BreadSetup->click();
    MeasureAll(d, s, true);
    // A level the source did not apply is refused, not judged.
    s.setLevel(60);
    d->TBpoints->selectRow(1);
    d->Bmeasure->click();
    QCOMPARE(d->TBpoints->item(1, 9)->text(), QString::fromUtf8("уровень не подан"));
    s.setLevel(25);
    d->TBpoints->selectRow(1);
    d->Bmeasure->click();
    QCOMPARE(d->TBpoints->item(1, 9)->text(), QString::fromUtf8("годен"));
    d->Bsave->click();
    const QStringList json = Written(bench.data, "json");
    QCOMPARE(json.size(), 1);
    const QJsonObject p = JsonOf(bench.data, json[0]);
    QCOMPARE(p["document"].toString(), QStringLiteral("calibration"));
    QCOMPARE(p["verdict"].toString(), QStringLiteral("pass"));
    const QJsonArray runs = p["runs"].toArray();
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs[0].toObject()["stage"].toString(), QStringLiteral("as_found"));
    QCOMPARE(runs[1].toObject()["stage"].toString(), QStringLiteral("as_left"));
    QCOMPARE(p["references"].toArray().size(), 2);
    QCOMPARE(p["number"].toString().size(), 11);
    // What was read: each point's output currents, five times.
    int outputReads = 0;
    for (const Req& r : Requests(s)) outputReads += std::get<1>(r) == reg::IR_outputI_1;
    QCOMPARE(outputReads, (5 + 5 + 2) * 5);
  }

  // An expired reference is refused with the reason before anything is sent; the register
  // is kept from the window.
  void anExpiredReferenceIsRefusedAndTheRegisterEdited() {
    CheckBench bench;
    TFmain& w = bench.w;
    sim::Simulator& s = bench.f.simulator();
    Register(w.settingsFile(), "2020-03-01");
    ShowAccuracyCheck(w);
    AccuracyDialog* d = w.findChild<AccuracyDialog*>();
    QVERIFY(d);
    const QString expired =
        QString::fromUtf8("поверка эталона Калибратор В № S-1 истекла 01.03.2020");
    QVERIFY2(d->Lreferences->text().startsWith(expired), qPrintable(d->Lreferences->text()));
    s.clearRequests();
    d->BreadSetup->click();
    QCOMPARE(d->Lsetup->text(), QString::fromUtf8("проверка не начата: ") + expired);
    QCOMPARE(d->TBpoints->rowCount(), 0);
    QVERIFY(Requests(s).empty());

    // Without references the window says what the result will be.
    d->CBsource->setCurrentIndex(0);
    QVERIFY(d->Lreferences->text().contains(QString::fromUtf8("самоконтроль прибора")));

    // The register's editor: a row without a date is refused; the entry renewed is kept.
    d->Breferences->click();
    ReferencesDialog* editor = d->findChild<ReferencesDialog*>();
    QVERIFY(editor);
    QCOMPARE(editor->TBlist->rowCount(), 2);
    editor->Badd->click();
    QCOMPARE(editor->TBlist->rowCount(), 3);
    editor->TBlist->item(2, 1)->setText(QStringLiteral("N-3"));
    editor->TBlist->item(2, 4)->setText(QStringLiteral("0,01"));
    editor->Bok->click();
    QCOMPARE(editor->Lerror->text(),
             QString::fromUtf8("строка 3: срок действия — дата вида 01.03.2027"));
    editor->TBlist->setCurrentCell(2, 0);
    editor->Bremove->click();
    editor->TBlist->item(0, 3)->setText(QStringLiteral("01.03.2099"));
    editor->Bok->click();
    QVERIFY(d->findChildren<ReferencesDialog*>().isEmpty() || !editor->isVisible());
    const QString stored = IniFile::DecodeText(bench.f.settingsBytes());
    QVERIFY2(stored.contains(QString::fromUtf8("ДЕЙСТВИТЕЛЕН_ДО1=2099-03-01")), qPrintable(stored));
    QVERIFY(stored.contains(QString::fromUtf8("ЧИСЛО=2")));
    QCOMPARE(d->CBsource->count(), 3);
    d->CBsource->setCurrentIndex(d->CBsource->findData(QStringLiteral("S-1")));
    QCOMPARE(d->Lreferences->text(), QString());
    d->BreadSetup->click();
    QCOMPARE(d->TBpoints->rowCount(), 5);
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
