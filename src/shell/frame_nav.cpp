// Navigation, help, the about box, the clock, the information list and the packet view.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "calibration/calibration_page.h"
#include "config/config_page.h"
#include "config/ports_page.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "platform/message_box.h"
#include "platform/open_document.h"
#include "shell/tfabout.h"
#include "shell/tfmain.h"

// Each tool button and its menu item lead to the same page. The configuration ones lead to
// TabSheet1 and the port-parameter ones to TabSheet2. The calibration button brings TabSheet3
// forward.
void TFmain::ToolButton_configClick() { PageControl1->setActivePage(TabSheet1); }
void TFmain::N_configClick() { PageControl1->setActivePage(TabSheet1); }
void TFmain::ToolButton_paramPortsClick() { PageControl1->setActivePage(TabSheet2); }
void TFmain::N_paramPortsClick() { PageControl1->setActivePage(TabSheet2); }
void TFmain::ToolButton_calibrClick() { PageControl1->setActivePage(TabSheet3); }
// Both close items only call close(). The close tool button is wired to N_close1Click in
// ConnectFrameHandlers, so all three take the same path.
void TFmain::N_closeClick() { close(); }
void TFmain::N_close1Click() { close(); }

void TFmain::N_spravkaClick() {
  // The guide is looked for in the executable's directory, not the working directory, so it is
  // found however the program was started.
  const QString path = QDir(QCoreApplication::applicationDirPath())
                           .filePath(QString::fromUtf8("Справка по R740ТМ.pdf"));
  // Without a viewer (or xdg-open) the user still learns where the guide is; a missing
  // guide is not reported. The opener may answer after the window has gone.
  QPointer<TFmain> window(this);
  OpenDocument(path, [window, path] {
    // The QPointer turns null once the window is destroyed, so a late answer does nothing. The
    // message also needs the guide to exist as a file.
    if (!window || !QFileInfo(path).isFile()) return;
    ShowMessage(QString::fromUtf8("Не удалось открыть справку: нет программы для просмотра PDF.\n"
                                  "Справка — файл %1")
                    .arg(QDir::toNativeSeparators(path)));
  });
}

// When Fabout holds the shared box set up at start-up, that box is used. Otherwise a box is made
// for this one showing and freed by the unique_ptr when the method returns.
void TFmain::N_aboutClick() {
  std::unique_ptr<TFabout> own;
  TFabout* box = Fabout;
  if (!box) {
    own = std::make_unique<TFabout>(this);
    box = own.get();
  }
  // exec runs modally, so a temporary box stays alive for the whole time it is shown.
  box->exec();
}

void TFmain::Timer_systemTimer() {
  const QLocale locale = QLocale::system();
  const QDateTime now = QDateTime::currentDateTime();
  // Day.month.year whatever locales the machine has: the system's may be only C.
  Edit_cur_date->setText(QString::fromUtf8("дата ") +
                         now.date().toString(QStringLiteral("dd.MM.yyyy")));
  // The long time format without the time zone, as the clock of the desktop shows it.
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  // Time-zone fields are runs of t letters, removed together with the blanks before them. For
  // example, "HH:mm:ss t" becomes "HH:mm:ss".
  timeFormat = timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+"))).trimmed();
  Edit_cur_time->setText(QString::fromUtf8(" время ") + locale.toString(now.time(), timeFormat));
  // repaint draws both fields at once rather than at the next paint event.
  Edit_cur_date->repaint();
  Edit_cur_time->repaint();
}

void TFmain::ListBox1Click() { ListBox1->clear(); }
void TFmain::ListBox1DblClick() { ListBox1->hide(); }

// A click on LBsuda empties it and brings back the information list, which a double-click on that
// list hides.
void TFmain::LBsudaClick() {
  LBsuda->clear();
  ListBox1->show();
}

// The page Connect calls and ConnectViewHandlers run after the window's own handlers.
// ConnectViewHandlers creates the trend store, so a measuredValuesRead emitted before it runs
// reaches no store.
void TFmain::ConnectFrameHandlers() {
  connect(CBports, &DropDownList::change, this, &TFmain::CBportsChange);
  connect(CBscor, &DropDownList::change, this, &TFmain::CBscorChange);
  connect(CBparity, &DropDownList::change, this, &TFmain::CBparityChange);
  connect(CBstopbit, &DropDownList::change, this, &TFmain::CBstopbitChange);
  connect(Esysnum, &Edit::change, this, &TFmain::EsysnumChange);
  // These handlers are plain members, not signals. They take allow and key by reference, so the
  // handler can change them for the caller.
  UpDown_adr->changingEx = [this](bool& allow, int value, int direction) {
    UpDown_adrChangingEx(allow, value, direction);
  };
  Esysnum->keyPress = [this](QChar& key) { EsysnumKeyPress(key); };
  // Enter or leaving the box puts the typed address in use, as the arrows do.
  connect(Esysnum, &QLineEdit::editingFinished, this, [this] { TakeTypedAddress(false); });

  connect(ToolButton_config, &QToolButton::clicked, this, &TFmain::ToolButton_configClick);
  connect(N_config, &QAction::triggered, this, &TFmain::N_configClick);
  connect(ToolButton_paramPorts, &QToolButton::clicked, this, &TFmain::ToolButton_paramPortsClick);
  connect(N_paramPorts, &QAction::triggered, this, &TFmain::N_paramPortsClick);
  connect(ToolButton_calibr, &QToolButton::clicked, this, &TFmain::ToolButton_calibrClick);
  connect(N_close, &QAction::triggered, this, &TFmain::N_closeClick);
  connect(N_close1, &QAction::triggered, this, &TFmain::N_close1Click);
  connect(ToolButton_close, &QToolButton::clicked, this, &TFmain::N_close1Click);
  connect(N_spravka, &QAction::triggered, this, &TFmain::N_spravkaClick);
  connect(ToolButton_spravka, &QToolButton::clicked, this, &TFmain::N_spravkaClick);
  connect(N_about, &QAction::triggered, this, &TFmain::N_aboutClick);

  connect(Ed_name, &Edit::click, this, &TFmain::Ed_nameClick);
  connect(Ed_version, &Edit::click, this, &TFmain::Ed_versionClick);
  connect(Timer_system, &QTimer::timeout, this, &TFmain::Timer_systemTimer);
  connect(ListBox1, &ListBox::click, this, &TFmain::ListBox1Click);
  connect(ListBox1, &ListBox::dblClick, this, &TFmain::ListBox1DblClick);
  connect(LBsuda, &ListBox::click, this, &TFmain::LBsudaClick);
  ConnectPollingHandlers();
  ConnectSearchHandlers();
  ConnectGatewayHandlers();
  config->Connect();
  ports->Connect();
  calibration->Connect();
  ConnectViewHandlers();
}
