// The window's configuration files against the simulated transducer: saved in the CLI's
// backup format, opened beside the device with the differences marked, the differences
// written under the restore's rules, printed as a PDF, and a damaged file refused.
#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>

#include "config/backup_file.h"
#include "configfile/config_files.h"
#include "device/register_map.h"
#include "platform/file_dialog.h"
#include "widgets/edit.h"
#include "window_fixture.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// A window on the simulator whose file dialogs answer with path.
struct FileBench {
  // Wraps QString::fromUtf8 so the Cyrillic expectations written in this UTF-8 source compare as
  // text rather than as raw bytes.
  FileBench() : w(ConnectedWindow(f)) {
    SetFileDialogAnswer([this](FileDialogKind, const QString&, const QString&) { return path; });
  }
  // Clears the answer so no later file dialog calls a lambda that points into a destroyed bench.
  ~FileBench() { SetFileDialogAnswer({}); }

  // A missing action fails the test through QVERIFY, which only returns from this helper, so the
  // caller goes on after the failure is recorded.
  void trigger(const char* action) {
    QAction* a = w.findChild<QAction*>(QString::fromLatin1(action));
    QVERIFY(a);
    a->trigger();
  }
  // Reads unit address 1. qFatal is used because a helper that returns a value cannot use QVERIFY.
  uint16_t hr(uint16_t reg) {
    uint16_t value = 0;
    if (!f.simulator().getRegister(1, reg, &value)) qFatal("no register %u", reg);
    return value;
  }
  // The device's configuration saved by the window, read back as the CLI reads a backup.
  config::Configuration saved() {
    // Must be set before the trigger, because the save dialog's answer is read from path.
    path = dir.filePath(QStringLiteral("device.json"));
    trigger("N_config_save");
    config::Configuration c;
    const config::Failure fail = config::LoadBackup(path.toStdString(), &c);
    if (fail.failed()) qFatal("%s", fail.text.c_str());
    return c;
  }
  // A file in the backup format holding c.
  QString fileOf(const config::Configuration& c) {
    // Each call overwrites the same target.json and repoints path at it, ready for open().
    path = dir.filePath(QStringLiteral("target.json"));
    LineSettings line;
    line.port = "COM7";
    const config::Failure fail =
        config::WriteBackupFile(path.toStdString(), config::BackupText(c, line, ""));
    if (fail.failed()) qFatal("%s", fail.text.c_str());
    return path;
  }
  ConfigFileDialog* open(const QString& file) {
    path = file;
    // findChild returns null when no dialog was created; the damaged-file test relies on this to
    // detect a refusal.
    trigger("N_config_open");
    return w.findChild<ConfigFileDialog*>();
  }
  // The keys of the rows marked as differing.
  static QStringList marked(const ConfigFileDialog& d) {
    QStringList keys;
    for (int row = 0; row < d.TBfields->rowCount(); ++row) {
      // Group header rows carry no mark item, so the null check skips them. A row counts as
      // differing only when its mark cell has text, and its key comes from that cell's UserRole
      // data.
      const QTableWidgetItem* mark = d.TBfields->item(row, ConfigFileDialog::kMark);
      if (mark && !mark->text().isEmpty()) keys << mark->data(Qt::UserRole).toString();
    }
    return keys;
  }
  static QStringList report(const ConfigFileDialog& d) {
    QStringList lines;
    for (int i = 0; i < d.LWreport->count(); ++i) lines << d.LWreport->item(i)->text();
    return lines;
  }

  // f must stay declared ahead of w, because w's initializer uses it.
  WindowFixture f;
  TFmain& w;
  QTemporaryDir dir;
  QString path;
};

// Two settings of the file differ from the device: the output's kind and the scale's end.
config::Configuration TwoDifferences(config::Configuration c) {
  // Any value other than 2 becomes 2, and 2 becomes 1 (0 gives 2, 2 gives 1), so the field always
  // differs from the device.
  c.values["typ_output1"] = c.values["typ_output1"] == 2 ? 1 : 2;
  c.values["maxSCL"] = FloatBits(250.5f);
  return c;
}

class ConfigFileTest : public QObject {
  Q_OBJECT

 private slots:
  void theCompareTableMarksExactlyTheDifferences() {
    FileBench b;
    const config::Configuration device = b.saved();
    QVERIFY(b.w.ListBox1->lines().last().startsWith(U("конфигурация сохранена: ")));
    ConfigFileDialog* d = b.open(b.fileOf(TwoDifferences(device)));
    QVERIFY(d);
    // The expected list is in table order, and no other row may be marked.
    QCOMPARE(FileBench::marked(*d), (QStringList{"typ_output1", "maxSCL"}));
    QVERIFY(d->Lsource->text().contains(U("различий: 2")));
    // The unit's calibration and its lines in groups of their own.
    QStringList groups;
    for (int row = 0; row < d->TBfields->rowCount(); ++row) {
      // Group headings are the rows whose first cell spans several columns.
      if (d->TBfields->columnSpan(row, 0) > 1) groups << d->TBfields->item(row, 0)->text();
    }
    QVERIFY(groups.contains(U("калибровка (у каждого прибора своя)")));
    QVERIFY(groups.contains(U("линия RS-485")));
    // A field's row in words: its name with the unit, the device's value and the file's.
    for (int row = 0; row < d->TBfields->rowCount(); ++row) {
      if (d->TBfields->item(row, 0)->data(Qt::UserRole).toString() != "MinFreq") continue;
      QCOMPARE(d->TBfields->item(row, ConfigFileDialog::kName)->text(),
               U("частота ПНЧ при 0%, Гц"));
    }
    // Both extra categories start unticked, which the write test depends on.
    QVERIFY(!d->CBcalibration->isChecked());
    QVERIFY(!d->CBline->isChecked());
  }

  void writingChangesOnlyTheDifferencesAndKeepsTheCalibration() {
    FileBench b;
    config::Configuration target = TwoDifferences(b.saved());
    // This adds a third difference, in the calibration group, which must not be written while its
    // box stays unticked.
    target.values["MinFreq"] = target.values["MinFreq"] + 1000;  // another unit's calibration
    const uint16_t calibration[] = {b.hr(reg::HR_MinFreq), b.hr(reg::HR_MinFreq + 1)};
    ConfigFileDialog* d = b.open(b.fileOf(target));
    QVERIFY(d);
    QCOMPARE(FileBench::marked(*d).size(), 3);
    b.f.simulator().clearRequests();
    d->Bwrite->click();
    QVERIFY(b.f.settle());
    std::vector<Req> writes;
    for (const Req& r : Requests(b.f.simulator())) {
      // 6 and 16 are the Modbus write-single and write-multiple function codes, so reads are
      // dropped from the comparison.
      if (std::get<0>(r) == 6 || std::get<0>(r) == 16) writes.push_back(r);
    }
    QString seen;
    for (const Req& r : writes) {
      seen +=
          QStringLiteral("(%1 %2 %3)").arg(std::get<0>(r)).arg(std::get<1>(r)).arg(std::get<2>(r));
    }
    // Each write uses function 16, with one word for the output kind and two words for the float
    // scale end, and there are no writes to MinFreq.
    QVERIFY2(writes == (std::vector<Req>{{16, reg::HR_typ_output1, 1}, {16, reg::HR_maxSCL, 2}}),
             qPrintable(seen));
    QCOMPARE(uint32_t(b.hr(reg::HR_typ_output1)), target.values["typ_output1"]);
    QCOMPARE(WordsToFloat(b.hr(reg::HR_maxSCL), b.hr(reg::HR_maxSCL + 1)), 250.5f);
    QCOMPARE(b.hr(reg::HR_MinFreq), calibration[0]);
    QCOMPARE(b.hr(reg::HR_MinFreq + 1), calibration[1]);
    const QStringList report = FileBench::report(*d);
    QVERIFY2(report.contains(U("  записей сделано: 2 из 2")), qPrintable(report.join('\n')));
    QVERIFY(report.last() == U("отличается ещё: «частота ПНЧ при 0%»"));
    // After the write, only the skipped calibration field stays marked.
    QCOMPARE(FileBench::marked(*d), QStringList{"MinFreq"});
  }

  void theWindowFollowsTheDeviceToItsNewAddress() {
    FileBench b;
    config::Configuration target = b.saved();
    target.values["int_sysnum"] = 9;
    ConfigFileDialog* d = b.open(b.fileOf(target));
    QVERIFY(d);
    // With the line box unticked, the address difference is reported but not written, so the
    // connection stays on 1.
    d->Bwrite->click();  // the line is kept unless asked
    QCOMPARE(b.w.connection().LinkSettings.address, uint8_t(1));
    QVERIFY(FileBench::report(*d).contains(
        U("не записано: «RS-485: адрес» (параметры линии пишутся, только если отмечено "
          "«параметры линии тоже»)")));
    d->CBline->setChecked(true);
    // With the line box ticked, the address is written and the window follows the device to
    // address 9.
    d->Bwrite->click();
    QCOMPARE(b.w.connection().LinkSettings.address, uint8_t(9));
    QCOMPARE(b.w.Esysnum->text(), QStringLiteral("9"));
    QVERIFY(FileBench::marked(*d).isEmpty());
    QCOMPARE(FileBench::report(*d).last(), U("различий с файлом не осталось"));
  }

  void thePrintedConfigurationReadsBack() {
    FileBench b;
    b.path = b.dir.filePath(QStringLiteral("config.pdf"));
    b.trigger("N_config_print");
    QVERIFY(QFileInfo(b.path).size() > 0);
    QProcess pdftotext;
    // This needs the pdftotext tool on the PATH. simplified() collapses the PDF's line breaks, so
    // phrases split across lines still match.
    pdftotext.start(QStringLiteral("pdftotext"), {"-enc", "UTF-8", b.path, "-"});
    QVERIFY(pdftotext.waitForFinished(30000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();
    for (const QString& expected :
         {U("Конфигурация преобразователя R740ТМ"), U("версия программы"),
          QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")), U("RS-485: адрес"),
          U("частота ПНЧ при 0%"), U("Гц"), U("калибровка (у каждого прибора своя)")}) {
      QVERIFY2(text.contains(expected), qPrintable(expected));
    }
  }

  void aDamagedFileIsRefusedBeforeAnythingIsSent() {
    const struct {
      const char* name;
      QByteArray bytes;
      const char* reason;
    } cases[] = {
        {"not json", "{\"format\": ", "не JSON"},
        {"another format", "{\"format\": \"r740tm-protocol\"}", "ключ \"format\": не копия r740tm"},
        {"a field missing", "", "нет поля «выход 2» (HR 3)"},
    };
    // Each case gets a fresh bench, so message boxes and simulator requests do not carry over
    // between cases.
    for (const auto& c : cases) {
      FileBench b;
      QByteArray bytes = c.bytes;
      // An empty byte string stands for the third case, which is built from a real save with the
      // typ_output2 line removed, so only that field is missing.
      if (bytes.isEmpty()) {
        b.saved();
        QFile saved(b.path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(saved.readAll()).split('\n');
        lines.removeIf([](const QString& l) { return l.contains("\"typ_output2\""); });
        bytes = lines.join('\n').toUtf8();
      }
      const QString path = b.dir.filePath(QStringLiteral("damaged.json"));
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(bytes);
      file.close();
      b.f.simulator().clearRequests();
      b.f.boxes().clear();
      // The refusal means no dialog opens, together with exactly one message box that contains the
      // case's reason.
      QVERIFY2(!b.open(path), c.name);
      QCOMPARE(b.f.boxes().texts().size(), 1);
      QVERIFY2(b.f.boxes().texts()[0].contains(U(c.reason)), qPrintable(b.f.boxes().texts()[0]));
      // The events are settled before the request check, so a late request would still be seen.
      QVERIFY(b.f.settle());
      QVERIFY2(Requests(b.f.simulator()).empty(), c.name);
    }
  }
};

}  // namespace

QTEST_MAIN(ConfigFileTest)
#include "config_file_test.moc"
