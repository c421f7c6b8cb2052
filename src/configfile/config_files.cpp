/*
 * Saves the device's configuration to a backup file, prints it as a PDF, and opens a saved file in
 * a dialog that shows it beside the device and writes the differences back. Every exchange uses a
 * fresh Link from LineLink, built after the window's own link is closed and keeping the window's
 * observer. ConfigFileDialog holds the file's configuration and the last one read from the device;
 * ReadDevice refreshes the device side and fill rebuilds the table from both. A write re-reads the
 * device, checks its name and version, plans and probes target lines, applies the writes, lets the
 * window follow the device's line, and reads again to list what still differs.
 */
#include "configfile/config_files.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include "config/apply.h"
#include "config/backup_file.h"
#include "configfile/config_pdf.h"
#include "device/speed_table.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/frame.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "portlib/portlib.h"
#include "widgets/boxes.h"
#include "widgets/dropdownlist.h"
#include "widgets/statusbar.h"
#include "widgets/updown.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }
QString U(const std::string& s) { return QString::fromStdString(s); }

// The same filter serves both the save and the open dialogs.
const char* const kFileFilter = "конфигурация R740ТМ (*.json);;все файлы (*)";

// A link of its own on the window's line, so that the configuration's engine can follow the
// device to a new line as the CLI's does; the exchange journal still sees every exchange.
std::unique_ptr<Link> LineLink(Frame& frame) {
  Connection& c = frame.connection();
  // The window's own link is closed first, so the port is free for the new link.
  c.CloseLink();
  auto link = std::make_unique<Link>(c.LinkSettings);
  link->setObserver(c.MainLink.observer(), c.MainLink.observerContext());
  return link;
}

config::Failure ReadDeviceConfiguration(Frame& frame, config::Configuration* device,
                                        LineSettings* line = nullptr) {
  auto link = LineLink(frame);
  const config::Failure f = config::ReadConfiguration(*link, device);
  link->close();
  // When asked for, line gets the link's settings after the read, which can differ from the
  // window's if the engine followed the device.
  if (line) *line = link->settings();
  return f;
}

// The window's own line takes the one the device moved to, as the port page's writes do.
void FollowLine(Frame& frame, const LineSettings& now) {
  Connection& c = frame.connection();
  // Each setting changes only where it differs, and the window's matching control moves with it.
  if (now.address != c.LinkSettings.address) {
    c.SetAddress(now.address);
    c.Image.int_sysnum = now.address;
    frame.UpDown_adr->setPosition(now.address);
  }
  if (now.baud != c.LinkSettings.baud) {
    const uint8_t code = SpeedToCode(now.baud);
    c.SetSpeed(code);
    // Speed codes start at 1 while the list starts at 0, so code 3 selects item 2.
    frame.CBscor->setItemIndex(code - 1);
    ComputeTimeouts(code, 32, c.MainLink.timeouts);
  }
  if (now.parity != c.LinkSettings.parity) {
    c.SetParity(now.parity);
    frame.CBparity->setItemIndex(now.parity);
  }
  if (now.stopBits != c.LinkSettings.stopBits) {
    c.SetStopBits(now.stopBits);
    // Stop bits are counted from 1 and their list from 0, so 2 stop bits select item 1. Parity
    // above uses its value as the item directly.
    frame.CBstopbit->setItemIndex(now.stopBits - 1);
  }
  // Stores the speed for the address the device now answers on. An address not below sizeof the
  // table is skipped.
  if (now.address < sizeof c.AddressSpeedTable)
    c.AddressSpeedTable[now.address] = c.LinkSettings.speedCode;
  const LineSettings& s = c.LinkSettings;
  frame.StatusBar1->setPanelText(1, U(" Адрес: ") + QString::number(s.address));
  frame.StatusBar1->setPanelText(2, U(" Скорость: ") + QString::number(s.baud));
  frame.StatusBar1->setPanelText(
      3, U(" паритет: ") + (s.parity < 3 ? U(ParityNames[s.parity]) : QString()));
  frame.StatusBar1->setPanelText(4, U(" стопбит:") + QString::number(s.stopBits));
}

// Gives the reason text for each way a field is kept out of the write. A value outside the three
// cases gives an empty string.
QString KeptReason(config::KeptBy by) {
  switch (by) {
    case config::KeptBy::Flagged:
      return U("значение в файле прибор не примет");
    case config::KeptBy::Line:
      return U("параметры линии пишутся, только если отмечено «параметры линии тоже»");
    case config::KeptBy::Calibration:
      return U(
          "калибровка у каждого прибора своя; она пишется, только если отмечено «калибровку "
          "тоже»");
  }
  return QString();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes, QString* error) {
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
  // short write leaves any earlier file in place. The error text goes to error.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace

ConfigFileDialog::ConfigFileDialog(Frame& frame, const QString& path,
                                   const config::Configuration& file, QWidget* parent)
    : QDialog(parent), frame_(frame), path_(path), file_(file) {
  setWindowTitle(U("конфигурация из файла"));
  auto* layout = new QVBoxLayout(this);
  Lsource = new QLabel(this);
  Lsource->setWordWrap(true);
  Lsource->setToolTip(path);
  layout->addWidget(Lsource);
  // The table starts with no rows and kColumns columns; fill adds the rows.
  TBfields = new QTableWidget(0, kColumns, this);
  TBfields->setHorizontalHeaderLabels({U("параметр"), U("в приборе"), U("в файле"), U("")});
  TBfields->verticalHeader()->setVisible(false);
  TBfields->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  TBfields->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TBfields->setSelectionMode(QAbstractItemView::NoSelection);
  TBfields->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::Stretch);
  layout->addWidget(TBfields, 1);
  auto* buttons = new QHBoxLayout;
  CBcalibration = new QCheckBox(U("калибровку тоже"), this);
  CBline = new QCheckBox(U("параметры линии тоже"), this);
  Bwrite = new QPushButton(U("записать в прибор"), this);
  buttons->addWidget(CBcalibration);
  buttons->addWidget(CBline);
  buttons->addStretch(1);
  buttons->addWidget(Bwrite);
  layout->addLayout(buttons);
  LWreport = new QListWidget(this);
  LWreport->setMaximumHeight(120);
  layout->addWidget(LWreport);
  connect(Bwrite, &QPushButton::clicked, this, [this] { BwriteClick(); });
  resize(760, 680);
  // fill runs before any device read, so the device column shows dashes and Bwrite stays disabled
  // until ReadDevice succeeds.
  fill();
}

bool ConfigFileDialog::ReadDevice() {
  // Reads into device_ and records success. fill runs either way, so a failed read shows dashes
  // again and disables Bwrite.
  const config::Failure f = ReadDeviceConfiguration(frame_, &device_);
  deviceRead_ = !f.failed();
  fill();
  if (!deviceRead_) {
    // The reason is appended only after fill, since fill overwrites Lsource's text.
    Lsource->setText(Lsource->text() + U("\nприбор не прочитан: ") + U(f.text));
  }
  return deviceRead_;
}

std::vector<const config::ConfigField*> ConfigFileDialog::Differences() const {
  std::vector<const config::ConfigField*> out;
  // Without a successful device read there is nothing to compare, so the list is empty.
  if (!deviceRead_) return out;
  for (const config::ConfigField& field : config::ConfigFields()) {
    // Compares the raw stored values, not the text they are shown as.
    if (device_.values.at(field.key) != file_.values.at(field.key)) out.push_back(&field);
  }
  return out;
}

void ConfigFileDialog::fill() {
  QString source = U("файл: ") + QFileInfo(path_).fileName() + U(" (") + U(file_.name) + " " +
                   U(file_.version) + ")";
  if (deviceRead_) {
    source += U("\nприбор: ") + U(device_.name) + " " + U(device_.version) + U(", адрес ") +
              QString::number(frame_.connection().LinkSettings.address);
    const size_t n = Differences().size();
    source += n == 0 ? U("; различий нет") : U("; различий: ") + QString::number(n);
  }
  Lsource->setText(source);
  Bwrite->setEnabled(deviceRead_);
  // Setting the row count to 0 drops the old rows, so fill can run again after every read.
  TBfields->setRowCount(0);
  QFont bold = TBfields->font();
  bold.setBold(true);
  QString group;
  for (const config::ConfigField& field : config::ConfigFields()) {
    const QString title = FieldGroupTitle(field.group);
    int row = TBfields->rowCount();
    // A heading row goes in whenever the group title changes from the previous field. Calibration
    // and Duties share a title, so adjacent fields of those groups get one heading.
    if (title != group) {
      group = title;
      TBfields->insertRow(row);
      auto* head = new QTableWidgetItem(title);
      head->setFont(bold);
      TBfields->setItem(row, kName, head);
      TBfields->setSpan(row, kName, 1, kColumns);
      ++row;
    }
    TBfields->insertRow(row);
    const uint32_t inFile = file_.values.at(field.key);
    QString fileText = FieldShown(field, inFile);
    // A file value marked as flagged still shows, with a note that the device will not accept it.
    if (file_.flagged.count(field.key)) fileText += U(" (прибор не примет)");
    QString deviceText = U("—");
    bool differs = false;
    if (deviceRead_) {
      const uint32_t inDevice = device_.values.at(field.key);
      deviceText = FieldShown(field, inDevice);
      differs = inDevice != inFile;
    }
    const QString cells[kColumns] = {FieldTitle(field), deviceText, fileText,
                                     differs ? U("отличается") : QString()};
    for (int c = 0; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // Every cell of a field row carries the field's key under Qt::UserRole; heading rows carry
      // none.
      item->setData(Qt::UserRole, QString::fromUtf8(field.key));
      if (differs) item->setBackground(QColor(255, 236, 170));
      TBfields->setItem(row, c, item);
    }
  }
  TBfields->resizeColumnToContents(kDevice);
  TBfields->resizeColumnToContents(kFile);
  TBfields->resizeColumnToContents(kMark);
  // Leaves no cell current, since the table has no selection.
  TBfields->setCurrentItem(nullptr);
}

void ConfigFileDialog::BwriteClick() {
  LWreport->clear();
  // Each report line is appended and scrolled into view.
  auto say = [this](const QString& line) {
    LWreport->addItem(line);
    LWreport->scrollToBottom();
  };
  auto refused = [&](const std::string& why) { say(U(why) + U("; ничего не записано")); };
  // The device is read afresh rather than taken from device_, so the checks use what it holds now.
  auto link = LineLink(frame_);
  config::Configuration device;
  config::Failure f = config::ReadConfiguration(*link, &device);
  if (f.failed()) {
    link->close();
    return refused("прибор не прочитан: " + f.text);
  }
  // The device's name and program version must equal the file's. Otherwise the link is closed and
  // nothing is written.
  if (device.name != file_.name) {
    link->close();
    return refused("файл от «" + file_.name + "», а прибор — «" + device.name + "»");
  }
  if (device.version != file_.version) {
    link->close();
    return refused("в файле версия программы «" + file_.version + "», у прибора «" +
                   device.version + "»");
  }
  config::WriteRules rules;
  // Calibration is written only when its box is checked, and the line settings are kept unless
  // CBline is checked.
  rules.withCalibration = CBcalibration->isChecked();
  rules.keepLine = !CBline->isChecked();
  config::Plan plan;
  f = config::PlanWrites(device, file_, rules, &plan);
  // The line is taken before the link closes; LinesToProbe derives the lines to check from it and
  // the plan.
  const LineSettings line = link->settings();
  link->close();
  if (f.failed()) return refused(f.text);
  // Every line the plan would move the device to is probed before any write. A failed probe, or a
  // non-empty taken naming a busy line, refuses the whole write.
  for (const LineSettings& p : config::LinesToProbe(line, plan)) {
    std::string taken;
    f = config::ProbeLine(p, &taken);
    if (f.failed()) return refused(f.text);
    if (!taken.empty()) return refused("прибор перешёл бы на занятую линию: " + taken);
  }

  config::Account account;
  account.planned = static_cast<int>(plan.writes.size());
  config::WriteHooks hooks;
  hooks.report = [&](const config::Write&, config::WriteState, const std::string& text) {
    say(U(text));
  };
  // Applies the planned writes through the same link object, and hooks.report puts each step into
  // LWreport as it happens.
  f = config::ApplyWrites(*link, plan.writes, hooks, &account);
  link->close();
  // The nothing-to-write line appears only when the plan is empty and nothing failed.
  if (plan.writes.empty() && !f.failed()) say(U("писать нечего"));
  if (f.failed()) say(U("остановлено: ") + U(f.text));
  // Every field the plan kept back is listed with its reason, whether or not the writes succeeded.
  for (const config::Kept& k : plan.kept) {
    say(U("не записано: «") + U(k.field->label) + U("» (") + KeptReason(k.by) + ")");
  }
  say(U("итог:"));
  for (const std::string& s : config::SummaryLines(account, *link)) say(U("  ") + U(s));
  // Where the device is known to be, the window goes with it.
  if (account.lineNow.empty()) FollowLine(frame_, link->settings());
  // Only when at least one write was done is the file logged in the main window and the window's
  // configuration read again.
  if (account.done > 0) {
    frame_.ListBox1->addLine(U("конфигурация из файла записана в прибор: ") + path_);
    frame_.ReadConfiguration();
  }
  // The dialog reads the device once more. On failure the reason stays in Lsource and the report
  // ends.
  if (!ReadDevice()) return;
  const std::vector<const config::ConfigField*> left = Differences();
  if (left.empty()) {
    say(U("различий с файлом не осталось"));
    return;
  }
  QStringList names;
  for (const config::ConfigField* field : left) names << U("«") + U(field->label) + U("»");
  say(U("отличается ещё: ") + names.join(U(", ")));
}

void SaveConfigurationToFile(Frame& frame) {
  // The suggested name carries the window's address, so address 5 suggests R740TM_5.json.
  const QString suggested =
      QStringLiteral("R740TM_%1.json").arg(frame.connection().LinkSettings.address);
  const QString path = AskFileName(frame.frameWidget(), FileDialogKind::Save,
                                   U("сохранить конфигурацию"), suggested, U(kFileFilter));
  if (path.isEmpty()) return;
  // The target is checked before the device is read, so an unusable path costs no exchange.
  config::Failure f = config::CheckBackupTarget(path.toStdString());
  if (f.failed()) return ShowMessage(f.text);
  config::Configuration device;
  LineSettings line;
  f = ReadDeviceConfiguration(frame, &device, &line);
  if (f.failed()) return ShowMessage("конфигурация не прочитана: " + f.text);
  f = config::WriteBackupFile(path.toStdString(), config::BackupText(device, line, ""));
  if (f.failed()) return ShowMessage(f.text);
  frame.ListBox1->addLine(U("конфигурация сохранена: ") + path);
  // A flagged value is saved as the device holds it, and each one is logged with the device's
  // reason.
  for (const auto& flag : device.flagged) {
    frame.ListBox1->addLine(U("«") + U(config::FindField(flag.first)->label) +
                            U("»: прибор держит значение, которое не примет (") + U(flag.second) +
                            U("); сохранено как есть и не будет записано"));
  }
}

void OpenConfigurationFile(Frame& frame) {
  const QString path = AskFileName(frame.frameWidget(), FileDialogKind::Open,
                                   U("открыть конфигурацию"), QString(), U(kFileFilter));
  if (path.isEmpty()) return;
  config::Configuration file;
  const config::Failure f = config::LoadBackup(path.toStdString(), &file);
  if (f.failed()) return ShowMessage(f.text);
  auto* dialog = new ConfigFileDialog(frame, path, file, frame.frameWidget());
  // The dialog deletes itself on close. ReadDevice runs before show, so it opens with the device
  // column filled or the reason in Lsource.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->ReadDevice();
  dialog->show();
}

void PrintConfiguration(Frame& frame) {
  const QString path =
      AskFileName(frame.frameWidget(), FileDialogKind::Save, U("печать конфигурации"),
                  QStringLiteral("R740TM_%1.pdf").arg(frame.connection().LinkSettings.address),
                  U("PDF (*.pdf)"));
  if (path.isEmpty()) return;
  config::Configuration device;
  LineSettings line;
  const config::Failure f = ReadDeviceConfiguration(frame, &device, &line);
  if (f.failed()) return ShowMessage("конфигурация не прочитана: " + f.text);
  QString error;
  if (!WriteFileBytes(path, ConfigurationPdf(device, line, QDateTime::currentDateTime()), &error)) {
    return ShowMessage(U("не записывается ") + path + ": " + error);
  }
  frame.ListBox1->addLine(U("конфигурация напечатана в файл: ") + path);
}
