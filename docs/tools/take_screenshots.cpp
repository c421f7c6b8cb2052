// Takes the user guide's pictures from the real main window against the in-process
// simulated transducer, offscreen, with private runtime and configuration directories,
// and draws the program's icon for the desktop.
//   r740tm-guide-shots PICTURE_DIR
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "accuracy/accuracy_dialog.h"
#include "accuracy/protocol_pdf.h"
#include "calibration/calibration_page.h"
#include "commission/commission_dialog.h"
#include "config/backup_file.h"
#include "config/config_page.h"
#include "config/ports_page.h"
#include "configfile/config_files.h"
#include "device/register_map.h"
#include "frame/app_state.h"
#include "frame/page_parts.h"
#include "frame/tfmsg.h"
#include "platform/config_dir.h"
#include "platform/file_dialog.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "portlib/portlib.h"
#include "shell/gateway_dialog.h"
#include "shell/tfabout.h"
#include "shell/tfmain.h"
#include "shell/tfmsetup.h"
#include "sim/simulator.h"
#include "view/journal_window.h"
#include "view/trend_window.h"
#include "widgets/pagecontrol.h"

namespace {

QString g_dir;

[[noreturn]] void Fail(const QString& message) {
  std::fprintf(stderr, "r740tm-guide-shots: %s\n", qPrintable(message));
  std::exit(1);
}

void Settle(int ms = 150) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void Save(QWidget* widget, const char* name) {
  Settle();
  const QPixmap picture = widget->grab();
  if (picture.isNull() || !picture.save(QDir(g_dir).filePath(QString::fromLatin1(name)))) {
    Fail(QStringLiteral("cannot save %1").arg(QString::fromLatin1(name)));
  }
}

void Click(QAbstractButton* button) {
  if (button && button->isEnabled()) button->click();
  Settle(50);
}

// A source of volts and a meter of milliamperes in the register of reference instruments.
void RegisterReferences(TFmain& window) {
  IniFile* ini = window.settingsFile();
  if (!ini) Fail(QStringLiteral("no settings file"));
  const QString section = QString::fromUtf8("эталоны");
  const std::pair<const char*, const char*> keys[] = {
      {"ЧИСЛО", "2"},
      {"ТИП1", "Fluke 726"},
      {"ЗАВОДСКОЙ_НОМЕР1", "1234567"},
      {"СВИДЕТЕЛЬСТВО1", "С-ВЯ/12-03-2026/4411"},
      {"ДЕЙСТВИТЕЛЕН_ДО1", "2099-03-11"},
      {"НЕОПРЕДЕЛЕННОСТЬ_В1", "0,006"},
      {"ДИСКРЕТНОСТЬ_В1", "0,001"},
      {"ТИП2", "Agilent 34401A"},
      {"ЗАВОДСКОЙ_НОМЕР2", "MY41003322"},
      {"СВИДЕТЕЛЬСТВО2", "С-ВЯ/20-05-2026/5120"},
      {"ДЕЙСТВИТЕЛЕН_ДО2", "2099-05-19"},
      {"НЕОПРЕДЕЛЕННОСТЬ_МА2", "0,002"},
      {"ДИСКРЕТНОСТЬ_МА2", "0,0001"},
  };
  for (const auto& [key, value] : keys)
    ini->WriteString(section, QString::fromUtf8(key), QString::fromUtf8(value));
  ini->WriteString(QString::fromUtf8("проверка"), QString::fromUtf8("ИСТОЧНИК"), "1234567");
  ini->WriteString(QString::fromUtf8("проверка"), QString::fromUtf8("ИЗМЕРИТЕЛЬ"), "MY41003322");
}

// The first page of the protocol saved (its PDF's JSON beside it), as the guide shows it.
void SaveProtocolPicture(const QString& pdf) {
  QFile json(QFileInfo(pdf).path() + QLatin1Char('/') + QFileInfo(pdf).completeBaseName() +
             QStringLiteral(".json"));
  QImage picture;
  QString error;
  if (!json.open(QIODevice::ReadOnly) || !ProtocolPicture(json.readAll(), 110, &picture, &error) ||
      !picture.save(QDir(g_dir).filePath(QStringLiteral("protocol.png")))) {
    Fail(QStringLiteral("the protocol's picture: ") + error);
  }
}

// "COM1", the default port, would be the machine's /dev/ttyS0; an entry of that name leading
// nowhere in the private port directory keeps the window off real hardware.
void ShadowDefaultPort() {
  std::string error;
  if (!EnsurePortDirectory(&error)) Fail(QString::fromStdString("port directory: " + error));
  const std::string entry = PortDirectory() + "/COM1";
  if (symlink((PortDirectory() + "-no-such-port").c_str(), entry.c_str()) != 0 && errno != EEXIST) {
    Fail(QString::fromUtf8(std::strerror(errno)));
  }
}

// A configuration file opened beside the device: the window saves the device's
// configuration, a copy with other settings and another unit's calibration is opened, and
// its differences are marked.
void ShotConfigCompare(TFmain& window) {
  QTemporaryDir files;
  QString answer = files.filePath(QStringLiteral("R740TM_1.json"));
  SetFileDialogAnswer([&](FileDialogKind, const QString&, const QString&) { return answer; });
  SaveConfigurationToFile(window);
  config::Configuration c;
  if (config::LoadBackup(answer.toStdString(), &c).failed()) {
    Fail(QStringLiteral("the configuration was not saved"));
  }
  c.values["typ_output1"] = c.values["typ_output1"] == 2 ? 1 : 2;
  c.values["maxSCL"] = FloatBits(250.0f);
  c.values["MinFreq"] += 1200;
  LineSettings line;
  line.port = "/dev/ttyUSB0";
  line.address = 1;
  answer = files.filePath(QStringLiteral("щит-3.json"));
  config::WriteBackupFile(answer.toStdString(), config::BackupText(c, line, ""));
  OpenConfigurationFile(window);
  SetFileDialogAnswer({});
  auto* dialog = window.findChild<ConfigFileDialog*>();
  if (!dialog) Fail(QStringLiteral("the configuration file did not open"));
  dialog->TBfields->scrollToTop();
  Save(dialog, "config_compare.png");
  dialog->close();
}

// A batch under way: two units commissioned to 2 and 3, a third refused because address 4
// answers already, the next unit's serial number typed. The unit at address 1 leaves it.
void CommissioningShot(TFmain& window, sim::Simulator& simulator) {
  // The files by their short names, as an engineer keeps them in the batch's folder.
  QTemporaryDir dir;
  const QString before = QDir::currentPath();
  QDir::setCurrent(dir.path());
  LineSettings line;
  line.port = simulator.rs485Name();
  Link link(line);
  config::Configuration device;
  if (config::ReadConfiguration(link, &device).failed()) Fail(QStringLiteral("no template"));
  link.close();
  const QString tmpl = QString::fromUtf8("щит-3.json");
  std::ofstream(tmpl.toStdString()) << config::BackupText(device, line, "2026-12-01T09:00:00");
  window.Timer_opros->stop();
  ShowCommissioning(window);
  auto* d = window.findChild<CommissionDialog*>();
  if (!d) Fail(QStringLiteral("the batch dialog did not open"));
  d->LEtemplate->setText(tmpl);
  d->LElog->setText(QString::fromUtf8("партия.csv"));
  std::string error;
  const char* serials[] = {"А-1021", "А-1022", "А-1023"};
  for (int unit = 0; unit < 3; ++unit) {
    if (unit == 2) simulator.connect({4, 9600}, &error);
    if (unit > 0 && !simulator.connect({1, 9600}, &error)) Fail(QString::fromStdString(error));
    d->LEserial->setText(QString::fromUtf8(serials[unit]));
    Click(d->Bcommission);
  }
  d->LEserial->setText(QString::fromUtf8("А-1023"));
  Save(d, "commission.png");
  d->hide();
  QDir::setCurrent(before);
}

}  // namespace

int main(int argc, char** argv) {
  // Pictures at twice the screen's scale, so that they stay sharp when the PDF is zoomed.
  qputenv("QT_SCALE_FACTOR", "2");
  QTemporaryDir runtime;
  QTemporaryDir config;
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  // The window fits itself to its screen; the pictures show it on a common 1920x1080 one
  // (twice that in pixels, at the scale above), not on the small default offscreen screen.
  if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
    const QString screens = runtime.filePath(QStringLiteral("screens.json"));
    QFile file(screens);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens": [{"name": "guide", "x": 0, "y": 0, "width": 3840,
                       "height": 2160, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0) {
      Fail(QStringLiteral("cannot write %1").arg(screens));
    }
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.toLocal8Bit());
  }
  QApplication app(argc, argv);
  if (argc != 2) Fail(QStringLiteral("usage: r740tm-guide-shots PICTURE_DIR"));
  g_dir = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(g_dir)) Fail(QStringLiteral("cannot create %1").arg(g_dir));
  ShadowDefaultPort();
  MessageBoxRecorder boxes;  // no box may wait for a click here

  // The icon as the program draws it, for the desktop's menu.
  const QPixmap icon = programIcon().pixmap(QSize(48, 48), 1.0);
  if (!icon.scaled(48, 48).save(QDir(g_dir).filePath(QStringLiteral("r740tm.png")))) {
    Fail(QStringLiteral("cannot save the icon"));
  }

  sim::Simulator::Options options;
  options.name = "r740tm-sim";
  options.noise = false;
  options.level = 62.5;
  sim::Simulator simulator(options);
  std::string error;
  if (!simulator.start(&error)) Fail(QString::fromStdString("simulator: " + error));
  {
    QFile settings(SettingsFilePath());
    if (!settings.open(QIODevice::WriteOnly))
      Fail(QStringLiteral("cannot write the settings file"));
    settings.write(QStringLiteral("[связь]\nПОРТ=%1\nНОМЕР=1\nСКОРОСТЬ=9600\nПАРИТЕТ=0\nСТОПБИТ=1\n"
                                  "ПЕРИОД ОПРОСА=1\n[Uart2]\nПОРТ=%2\nНОМЕР=1\nСКОРОСТЬ=9600\n"
                                  "ПАРИТЕТ=0\nСТОПБИТ=1\n")
                       .arg(QString::fromStdString(simulator.rs485Name()),
                            QString::fromStdString(simulator.uart2Name()))
                       .toUtf8());
  }

  int code = 0;
  {
    TFmain window;
    TFabout about(&window);
    Fabout = &about;
    TFmsg wait(&window);
    Fmsg = &wait;
    TFMsetup setup(window);
    if (!setup.ok()) Fail(QStringLiteral("the settings file did not load"));
    window.show();
    window.activateWindow();
    Settle(300);
    // The start-up connection and the full read-out; on a loaded machine a probe may miss its
    // time-out, and the next activation tries again, as it would for the user.
    for (int attempt = 0; attempt < 3 && window.Ed_name->text().isEmpty(); ++attempt) {
      window.FormActivate();
      Settle(300);
    }
    window.Timer_systemTimer();
    if (window.Ed_name->text().isEmpty()) Fail(QStringLiteral("the simulator did not answer"));
    Save(&window, "window.png");
    Save(window.PageControl1, "page_config.png");

    // Line settings read from the device; then, with UART2 transmission on, the UART2 check
    // on the monitor port, with its group and receive panel shown.
    window.PageControl1->setActivePage(window.TabSheet2);
    Settle(300);
    simulator.setRegister(1, 10, 1);
    Click(window.ports->SB_read_parsUart2);
    Click(window.ports->ChBox_1);
    Click(window.ports->ChBox_2);
    Click(window.ports->B_prov_simulUart2);
    Settle(300);
    Save(window.PageControl1, "page_ports.png");

    // Calibration: the stored points and both PWM channels read from the device, then the
    // two input points measured at 0 % and 100 % of the input.
    window.PageControl1->setActivePage(window.TabSheet3);
    Settle(300);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             window.calibration->BreadDiapFreq, window.calibration->B_old_PWM,
             window.calibration->SB_readPWM1, window.calibration->SB_readPWM2}) {
      Click(b);
    }
    simulator.setLevel(0);
    Click(window.calibration->BreadNewCal0);
    simulator.setLevel(100);
    Click(window.calibration->BreadNewCal100);
    simulator.setLevel(options.level);
    Save(window.PageControl1, "page_calibration.png");

    // The address search with its wait box; Q ends it, as the user would.
    window.PageControl1->setActivePage(window.TabSheet1);
    Settle(200);
    bool waitBoxTaken = false;
    QTimer::singleShot(1500, &window, [&] {
      if (wait.isVisible()) {
        Save(&wait, "search_wait.png");
        waitBoxTaken = true;
      }
      QApplication::postEvent(
          &window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q")));
      QApplication::postEvent(&window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier,
                                                     QStringLiteral("q")));
    });
    window.N_poisk_numClick();
    Settle(300);
    if (!waitBoxTaken) Fail(QStringLiteral("the search's wait box was not seen"));
    Save(&window, "search_result.png");

    // A silent device: the status line in the information list and the packet view.
    simulator.addFault("silent", &error);
    window.ListBox1->clear();
    Click(window.config->Bzapros);
    simulator.clearFaults();
    Save(&window, "no_answer.png");

    // The trend and journal windows after some reads at changing input levels, one of them
    // unanswered, so that the journal shows a failure beside the answered exchanges.
    for (int step = 0; step < 12; ++step) {
      simulator.setLevel(20.0 + 6.0 * step);
      if (step == 6) simulator.addFault("silent times=1", &error);
      Click(window.config->Bzapros);
      Settle(120);
    }
    window.N_trendsClick();
    window.TrendsWindow->resize(900, 560);
    if (auto* span = window.TrendsWindow->findChild<QComboBox*>()) {
      span->setCurrentIndex(span->count() - 1);  // "всё": the reads fill the picture
    }
    Settle(500);
    Save(window.TrendsWindow, "trends.png");
    window.TrendsWindow->hide();
    window.N_journalClick();
    window.JournalView->resize(1100, 520);
    Settle(500);
    Save(window.JournalView, "journal.png");
    window.JournalView->hide();

    // The gateway dialog with two gateways, the second picked for editing.
    {
      GatewayDialog gateways({{QStringLiteral("щит 1"), QStringLiteral("192.168.1.50"), 502, false},
                              {QStringLiteral("цех 2"), QStringLiteral("10.0.0.6"), 4001, true}},
                             &window);
      gateways.list->setCurrentRow(1);
      gateways.show();
      Settle(200);
      Save(&gateways, "gateways.png");
      gateways.hide();
    }

    // The accuracy check on a calibrated device with a source and a meter from the register:
    // five points measured at their levels with the meter's readings typed, the protocol
    // saved (so it is listed as an earlier one) and its first page drawn.
    {
      QTemporaryDir data;
      qputenv("XDG_DATA_HOME", data.path().toUtf8());
      const std::pair<uint16_t, uint16_t> calibrated[] = {
          {reg::HR_PWML1, 800}, {reg::HR_PWMH1, 3000}, {reg::HR_PWML2, 790}, {reg::HR_PWMH2, 2980}};
      for (const auto& [r, v] : calibrated) simulator.setRegister(1, r, v);
      RegisterReferences(window);
      ShowAccuracyCheck(window);
      auto* check = window.findChild<AccuracyDialog*>();
      if (!check) Fail(QStringLiteral("the accuracy check did not open"));
      check->LEserial->setText(QStringLiteral("2412-0375"));
      check->LEtag->setText(QString::fromUtf8("ЩР-3, ввод 1"));
      check->LEengineer->setText(QString::fromUtf8("Петров А. В."));
      check->LEapprover->setText(QString::fromUtf8("Сидорова Е. Н."));
      check->LEambient->setText(QString::fromUtf8("23 °C, 45 %"));
      check->SEsettle->setValue(0.5);
      Click(check->BreadSetup);
      for (int row = 0; row < check->TBpoints->rowCount(); ++row) {
        simulator.setLevel(25.0 * row);
        check->TBpoints->selectRow(row);
        Click(check->Bmeasure);
        // The meter's readings, a few thousandths off what the ranges expect.
        const double percent = 25.0 * row;
        const double out[2] = {check->protocol().setup.output[0].at(percent),
                               check->protocol().setup.output[1].at(percent)};
        for (int k = 0; k < 2; ++k) {
          check->TBpoints->item(row, 5 + k)
              ->setText(QString::number(out[k] + 0.002 * (row - k), 'f', 3));
        }
      }
      Click(check->Bsave);
      if (check->LWearlier->count() != 1) Fail(QStringLiteral("the protocol was not saved"));
      SaveProtocolPicture(check->LWearlier->item(0)->data(Qt::UserRole).toString());
      Save(check, "accuracy.png");
      check->hide();
      simulator.setLevel(options.level);
      qunsetenv("XDG_DATA_HOME");
    }

    ShotConfigCompare(window);
    CommissioningShot(window, simulator);

    about.show();
    Save(&about, "about.png");
    about.hide();

    window.Timer_opros->stop();
    Fabout = nullptr;
    Fmsg = nullptr;
  }
  simulator.stop();
  if (!boxes.texts().isEmpty()) {
    for (const QString& text : boxes.texts()) std::fprintf(stderr, "box: %s\n", qPrintable(text));
  }
  return code;
}
