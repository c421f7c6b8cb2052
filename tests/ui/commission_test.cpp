// "пакетная настройка…": two units connected one after another at the factory line, each
// commissioned from the dialog to the next address of the batch; a row and a log line per
// unit, and a taken address refused with nothing written.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <fstream>

#include "accuracy/accuracy_dialog.h"
#include "commission/commission_dialog.h"
#include "config/backup_file.h"
#include "device/register_map.h"
#include "platform/sleep.h"
#include "window_fixture.h"

namespace {

QString Cell(QTableWidget* t, int row, int column) {
  QTableWidgetItem* item = t->item(row, column);
  return item ? item->text() : QString();
}

uint16_t Hr(sim::Simulator& s, uint8_t address, uint16_t reg) {
  uint16_t v = 0xDEAD;
  if (!s.getRegister(address, reg, &v)) return 0xDEAD;
  return v;
}

int Lines(const QString& path) {
  std::ifstream in(path.toStdString());
  int n = 0;
  for (std::string l; std::getline(in, l);) ++n;
  return n;
}

}  // namespace

class CommissionTest : public QObject {
  Q_OBJECT

 private slots:
  void twoUnitsOneAfterAnother() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    sim::Simulator& s = f.simulator();
    // The template: the factory unit's configuration with two fields of the batch's own.
    QTemporaryDir dir;
    LineSettings line;
    line.port = s.rs485Name();
    Link link(line);
    config::Configuration device;
    QVERIFY(!config::ReadConfiguration(link, &device).failed());
    link.close();
    device.values["inp_range"] = 7;
    device.values["kTransI"] = 300;
    const QString tmpl = dir.filePath(QStringLiteral("шаблон.json"));
    std::ofstream(tmpl.toStdString()) << config::BackupText(device, line, "2026-01-01T00:00:00");
    const QString log = dir.filePath(QStringLiteral("партия.csv"));

    w.findChild<QAction*>(QStringLiteral("N_commission"))->trigger();
    CommissionDialog* d = w.findChild<CommissionDialog*>();
    QVERIFY(d && d->isVisible());
    d->LEtemplate->setText(tmpl);
    d->LElog->setText(log);
    QCOMPARE(d->Lnext->text(),
             QString::fromUtf8("настроено: 0, не настроено: 0; следующий адрес: 2"));

    std::vector<uint16_t> own[2];
    for (int unit = 0; unit < 2; ++unit) {
      if (unit == 1) {
        std::string error;
        QVERIFY2(s.connect({1, 9600}, &error), error.c_str());
      }
      for (uint16_t r = reg::HR_MinFreq; r <= reg::HR_maxPWM2H; ++r)
        own[unit].push_back(Hr(s, 1, r));
      d->LEserial->setText(QStringLiteral("С-%1").arg(unit + 1));
      d->Bcommission->click();
      const uint8_t address = static_cast<uint8_t>(2 + unit);
      QCOMPARE(d->TBbatch->rowCount(), unit + 1);
      QCOMPARE(Cell(d->TBbatch, unit, 0), QStringLiteral("С-%1").arg(unit + 1));
      QCOMPARE(Cell(d->TBbatch, unit, 1), QString::number(address));
      QCOMPARE(Cell(d->TBbatch, unit, 2), QString::fromUtf8("настроен"));
      QCOMPARE(Hr(s, address, reg::HR_inp_range), uint16_t{7});
      QCOMPARE(Hr(s, address, reg::HR_kTransI), uint16_t{300});
      std::vector<uint16_t> now;
      for (uint16_t r = reg::HR_MinFreq; r <= reg::HR_maxPWM2H; ++r)
        now.push_back(Hr(s, address, r));
      QVERIFY2(now == own[unit], "the unit kept its own calibration");
      QVERIFY(d->LEserial->text().isEmpty());
    }
    QVERIFY(own[0] != own[1]);
    QCOMPARE(d->Lnext->text(),
             QString::fromUtf8("настроено: 2, не настроено: 0; следующий адрес: 4"));
    QVERIFY(d->Lstate->text().startsWith(QString::fromUtf8("прибор настроен: адрес 3.")));
    QCOMPARE(Lines(log), 3);

    // A third unit while address 4 is taken: refused, nothing written, the row says why.
    std::string error;
    QVERIFY2(s.connect({4, 9600}, &error), error.c_str());
    QVERIFY2(s.connect({1, 9600}, &error), error.c_str());
    s.clearRequests();
    d->Bcommission->click();
    QCOMPARE(d->TBbatch->rowCount(), 3);
    QCOMPARE(Cell(d->TBbatch, 2, 2), QString::fromUtf8("не настроен"));
    QVERIFY2(Cell(d->TBbatch, 2, 3).startsWith(QString::fromUtf8("адрес 4 занят")),
             qPrintable(Cell(d->TBbatch, 2, 3)));
    QVERIFY(f.settle());
    for (const sim::RequestRecord& r : s.requests()) {
      QVERIFY(r.function != reg::kWriteSingle && r.function != reg::kWriteMultiple);
    }
    QCOMPARE(Hr(s, 1, reg::HR_inp_range), uint16_t{3});
    QCOMPARE(d->Lnext->text(),
             QString::fromUtf8("настроено: 2, не настроено: 1; следующий адрес: 4"));
    QCOMPARE(Lines(log), 4);

    // The same unit to the next free address with the check ticked. Without a serial number
    // the check could file no protocol: refused before the unit is touched.
    d->SEfirstAddress->setValue(5);
    d->CHverify->setChecked(true);
    d->LEserial->clear();
    s.clearRequests();
    d->Bcommission->click();
    QCOMPARE(d->TBbatch->rowCount(), 3);
    QVERIFY(s.requests().empty());
    QCOMPARE(f.boxes().texts().size(), 1);
    f.boxes().clear();

    // With one, the window's line follows the unit and the check opens for that serial
    // number; the unit's log line waits for the protocol and then names its number.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    d->LEserial->setText(QString::fromUtf8("С-3"));
    d->Bcommission->click();
    QCOMPARE(Cell(d->TBbatch, 3, 2), QString::fromUtf8("настроен"));
    QCOMPARE(Cell(d->TBbatch, 3, 3), QString::fromUtf8("ждёт протокола проверки точности"));
    QCOMPARE(Hr(s, 5, reg::HR_inp_range), uint16_t{7});
    QCOMPARE(int{w.connection().LinkSettings.address}, 5);
    QCOMPARE(w.Esysnum->text(), QStringLiteral("5"));
    AccuracyDialog* check = w.findChild<AccuracyDialog*>();
    QVERIFY(check && check->isVisible());
    QCOMPARE(check->LEserial->text(), QString::fromUtf8("С-3"));
    QVERIFY(f.boxes().texts().isEmpty());
    QCOMPARE(Lines(log), 4);
    SetSleepFunction([](uint32_t) {});
    check->BreadSetup->click();
    check->Bmeasure->click();
    check->Bsave->click();
    SetSleepFunction({});
    qunsetenv("XDG_DATA_HOME");
    QVERIFY2(check->Lverdict->text().startsWith(QString::fromUtf8("протокол № ")),
             qPrintable(check->Lverdict->text()));
    const QString number = check->Lverdict->text().section(QLatin1Char(' '), 2, 2);
    QCOMPARE(Cell(d->TBbatch, 3, 3), QString::fromUtf8("протокол ") + number);
    QCOMPARE(Lines(log), 5);
    std::ifstream in(log.toStdString());
    std::string last;
    for (std::string l; std::getline(in, l);) last = l;
    QVERIFY2(QString::fromStdString(last).contains(QString::fromUtf8(";С-3;")) &&
                 QString::fromStdString(last).endsWith(number),
             last.c_str());
  }
};

QTEST_MAIN(CommissionTest)
#include "commission_test.moc"
