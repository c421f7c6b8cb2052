// The main window's frame: menu, tool bar, link controls, pages, information list,
// packet view, status bar and timers; and the activation dispatch.
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "accuracy/accuracy_dialog.h"
#include "calibration/calibration_page.h"
#include "commission/commission_dialog.h"
#include "config/config_page.h"
#include "config/ports_page.h"
#include "configfile/config_files.h"
#include "device/register_table.h"
#include "frame/page_parts.h"
#include "frame/screen_fit.h"
#include "shell/tfmain.h"
#include "view/exchange_journal.h"

TFmain::TFmain(QWidget* parent) : QMainWindow(parent) {
  connection_.ResetWindowLinks();
  setObjectName(QStringLiteral("Fmain"));
  buildFrame();
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          &TFmain::onApplicationStateChanged);
  ConnectFrameHandlers();
  FormCreate();
}

TFmain::~TFmain() {
  // Pages hide while the window is torn down; their handlers must not run by then.
  for (TabSheet* page : {TabSheet1, TabSheet2, TabSheet3}) page->disconnect();
  // The address box loses its focus as the window goes; what it typed is no longer used.
  disconnect(Esysnum, nullptr, this, nullptr);
  Timer_opros->stop();
  Timer_system->stop();
  connection_.ExchangeNoted = nullptr;
  connection_.ResetWindowLinks();
  // The journal watches the main link, which goes before the window's children do.
  Journal->release();
}

void TFmain::buildFrame() {
  // A fixed, modest text size keeps the whole window within a 1366x768 screen.
  QFont f = font();
  if (f.pointSizeF() > 9) {
    f.setPointSizeF(9);
    setFont(f);
  }
  setWindowTitle(QString::fromUtf8(
      "Программа настройки  преобразователя  П О С Т О Я Н Н О Г О  тока и напряжения   R740ТМ"));
  setWindowIcon(programIcon());
  buildMenu();
  buildToolBar();

  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(5, 5, 5, 5);  // the window's border width
  outer->setSpacing(4);

  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addWidget(buildLinkPanel(), 0);

  NAMED(PageControl1, new PageControl(central));
  NAMED(TabSheet1, new TabSheet);
  NAMED(TabSheet2, new TabSheet);
  NAMED(TabSheet3, new TabSheet);
  PageControl1->addPage(TabSheet1, QString::fromUtf8("конфигурирование"));
  PageControl1->addPage(TabSheet2, QString::fromUtf8("параметры портов"));
  PageControl1->addPage(TabSheet3, QString::fromUtf8("калибровка"));
  config = new ConfigPage(*this, TabSheet1, this);
  ports = new PortsPage(*this, TabSheet2, this);
  calibration = new CalibrationPage(*this, TabSheet3, this);
  row->addWidget(PageControl1, 1);

  NAMED(ListBox1, new ListBox(central));
  ListBox1->setToolTip(QString::fromUtf8("ИНФОРМАЦИОННОЕ ОКНО"));
  ListBox1->setMinimumWidth(170);  // narrow enough for the window to fit a 1280-pixel screen
  ListBox1->setMaximumWidth(320);
  // Hiding the list keeps its room, so the page's controls stay under the pointer.
  QSizePolicy listPolicy = ListBox1->sizePolicy();
  listPolicy.setRetainSizeWhenHidden(true);
  ListBox1->setSizePolicy(listPolicy);
  row->addWidget(ListBox1, 0);
  outer->addLayout(row, 1);

  // The packet view: the last request and its reply, one line each.
  auto* packets = new QGridLayout;
  packets->setHorizontalSpacing(6);
  packets->setVerticalSpacing(2);
  NAMED(Ltuda, makeLabel(QString::fromUtf8("ЗАПРОС:"), central));
  NAMED(LBtuda, new ListBox(central));
  LBtuda->setToolTip(QString::fromUtf8("пакет, отправленный на прибор"));
  NAMED(Lsuda, makeLabel(QString::fromUtf8("ОТВЕТ:"), central));
  NAMED(LBsuda, new ListBox(central));
  LBsuda->setToolTip(QString::fromUtf8("ответный пакет от прибора"));
  for (ListBox* lb : {LBtuda, LBsuda}) {
    lb->setFixedHeight(lb->fontMetrics().height() + 6);
    lb->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lb->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  packets->addWidget(Ltuda, 0, 0);
  packets->addWidget(LBtuda, 0, 1);
  packets->addWidget(Lsuda, 1, 0);
  packets->addWidget(LBsuda, 1, 1);
  outer->addLayout(packets);

  NAMED(StatusBar1, new StatusBar(this));
  StatusBar1->setSizeGripEnabled(false);
  // The port panel is wider than the others: Linux port names are longer than "COM1".
  // After the message panel, the time of the last intact reply.
  StatusBar1->setPanels(
      {200, 70, 110, 95, 80, 50, 70},
      {QString::fromUtf8("ПОРТ:"), QString::fromUtf8("Адрес"), QString::fromUtf8("Скорость:"),
       QString::fromUtf8("паритет:"), QString::fromUtf8("стопбит:"), QString(), QString()},
      5);
  setStatusBar(StatusBar1);

  NAMED(Timer_opros, new QTimer(this));
  Timer_opros->setInterval(1000);
  NAMED(Timer_system, new QTimer(this));
  Timer_system->setInterval(1000);
  Timer_system->start();

  ListBox1->setFocus();
  resize(1340, 690);
}

void TFmain::buildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  NAMED(N_file, bar->addMenu(QString::fromUtf8("файл")));
  NAMED(N_poisk_pribor, N_file->addAction(QString::fromUtf8("поиск прибора")));
  NAMED(N_poisk_num, N_file->addAction(QString::fromUtf8("поиск номера")));
  NAMED(N_poisk_scor, N_file->addAction(QString::fromUtf8("поиск скорости")));
  NAMED(N_yes_otvet, N_file->addAction(QString::fromUtf8("?есть ответ")));
  N_file->addSeparator();
  // The configuration files, in the CLI's backup format.
  const std::pair<const char*, void (*)(Frame&)> configFiles[] = {
      {"сохранить конфигурацию…", SaveConfigurationToFile},
      {"открыть конфигурацию…", OpenConfigurationFile},
      {"печать конфигурации", PrintConfiguration}};
  const char* const configNames[] = {"N_config_save", "N_config_open", "N_config_print"};
  for (int i = 0; i < 3; ++i) {
    QAction* action = N_file->addAction(QString::fromUtf8(configFiles[i].first));
    action->setObjectName(QString::fromLatin1(configNames[i]));
    const auto run = configFiles[i].second;
    connect(action, &QAction::triggered, this, [this, run] { run(*this); });
  }
  N_file->addSeparator();
  QAction* batch = N_file->addAction(QString::fromUtf8("пакетная настройка…"));
  batch->setObjectName(QStringLiteral("N_commission"));
  connect(batch, &QAction::triggered, this, [this] { ShowCommissioning(*this); });
  N_file->addSeparator();
  NAMED(N_close, N_file->addAction(QString::fromUtf8("выход")));

  NAMED(N_settings, bar->addMenu(QString::fromUtf8("НАСТРОЙКИ")));
  NAMED(N_config, N_settings->addAction(QString::fromUtf8("конфигурирование")));
  NAMED(N_paramPorts, N_settings->addAction(QString::fromUtf8("параметры портов")));
  NAMED(N_gateways, N_settings->addAction(QString::fromUtf8("сетевой шлюз...")));
  N_settings->addSeparator();
  NAMED(N_calibr, N_settings->addAction(QString::fromUtf8("калибровка")));
  QAction* accuracy = N_settings->addAction(QString::fromUtf8("проверка точности"));
  accuracy->setObjectName(QStringLiteral("N_accuracy"));
  connect(accuracy, &QAction::triggered, this, [this] { ShowAccuracyCheck(*this); });

  NAMED(N_help, bar->addMenu(QString::fromUtf8("помощь")));
  NAMED(N_spravka, N_help->addAction(QString::fromUtf8("справка")));
  N_spravka->setToolTip(QString::fromUtf8("встроенная справка"));
  NAMED(N_about, N_help->addAction(QString::fromUtf8("о программе")));
  N_help->addSeparator();
  N_help->setToolTipsVisible(true);

  NAMED(N_close1, bar->addAction(QString::fromUtf8("ВЫХОД")));
  N_close1->setToolTip(QString::fromUtf8("завершение программы"));
}

namespace {
constexpr int kToolCaptionRoom = 79 - 8;  // a tool button's width less its frame and margins
}  // namespace

void TFmain::buildToolBar() {
  NAMED(ToolBar1, new QToolBar(this));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->toggleViewAction()->setEnabled(false);
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  ToolBar1->setIconSize(QSize(16, 16));  // picture and caption within 36 pixels
  addToolBar(Qt::TopToolBarArea, ToolBar1);

  auto button = [this](QToolButton* b, const char* text, const char* hint) {
    b->setText(QString::fromUtf8(text));
    if (hint) b->setToolTip(QString::fromUtf8(hint));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFixedSize(79, 36);
    b->setAutoRaise(true);
    return ToolBar1->addWidget(b);
  };
  NAMED(ToolButton_Pusk, new CheckToolButton(ToolBar1));
  ToolButton_Pusk->setImages({startPicture(), stopPicture()});
  ToolButton_Pusk->setImageIndex(0);
  button(ToolButton_Pusk, "пуск", "запуск\\останов периодического опроса");
  NAMED(ToolButton_stop, new QToolButton(ToolBar1));
  ToolButton_stop->setIcon(stopPicture());
  button(ToolButton_stop, "стоп", nullptr)->setVisible(false);
  ToolBar1->addSeparator();
  NAMED(ToolButton_config, new QToolButton(ToolBar1));
  ToolButton_config->setIcon(toolPicture(ToolPicture::Config));
  button(ToolButton_config, "конфигурация", nullptr);
  NAMED(ToolButton_paramPorts, new QToolButton(ToolBar1));
  ToolButton_paramPorts->setIcon(toolPicture(ToolPicture::Ports));
  button(ToolButton_paramPorts, "порт", nullptr);
  NAMED(ToolButton_calibr, new QToolButton(ToolBar1));
  ToolButton_calibr->setIcon(toolPicture(ToolPicture::Calibration));
  button(ToolButton_calibr, "калибровка", nullptr);
  ToolBar1->addSeparator();
  NAMED(ToolButton_spravka, new QToolButton(ToolBar1));
  ToolButton_spravka->setIcon(toolPicture(ToolPicture::Help));
  button(ToolButton_spravka, "справка", "встроенная справка");
  NAMED(ToolButton_close, new QToolButton(ToolBar1));
  ToolButton_close->setIcon(toolPicture(ToolPicture::Exit));
  button(ToolButton_close, "ВЫХОД", "завершение программы");

  // Every caption keeps within its button: the font shrinks until the widest one fits.
  const QList<QToolButton*> buttons = ToolBar1->findChildren<QToolButton*>();
  QFont font = ToolBar1->font();
  const auto widest = [&buttons](const QFont& f) {
    int width = 0;
    for (QToolButton* b : buttons) {
      width = std::max(width, QFontMetrics(f).horizontalAdvance(b->text()));
    }
    return width;
  };
  while (font.pointSizeF() > 6 && widest(font) > kToolCaptionRoom) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  for (QToolButton* b : buttons) b->setFont(font);
}

QWidget* TFmain::buildLinkPanel() {
  auto* panel = new QWidget(this);
  panel->setFixedWidth(196);
  auto* box = new QVBoxLayout(panel);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(4);

  auto heading = [panel](const char* text) {
    QLabel* l = makeLabel(QString::fromUtf8(text), panel);
    QFont f = l->font();
    f.setUnderline(true);
    f.setBold(true);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));  // navy
    l->setPalette(pal);
    return l;
  };

  NAMED(L_comp, heading("Компьютер:"));
  box->addWidget(L_comp);
  NAMED(GB_R740, new GroupBox(QString::fromUtf8("R740ТМ  (ModbusRTU)"), panel));
  GB_R740->setToolTip(QStringLiteral("RS485 ModbusRTU"));
  auto* grid = new QGridLayout(GB_R740);
  grid->setContentsMargins(6, 4, 6, 6);
  grid->setVerticalSpacing(4);
  NAMED(Lport, makeLabel(QString::fromUtf8("ПОРТ:"), GB_R740));
  NAMED(CBports, makeDropDown({}, GB_R740));
  NAMED(Lscor, makeLabel(QString::fromUtf8("Скорость"), GB_R740));
  NAMED(CBscor, makeDropDown(speedItems(), GB_R740));
  NAMED(Lparity, makeLabel(QString::fromUtf8("Паритет"), GB_R740));
  NAMED(CBparity, makeDropDown({QString::fromUtf8(regtable::kParities[0].lineText),
                                QString::fromUtf8(regtable::kParities[1].lineText),
                                QString::fromUtf8(regtable::kParities[2].lineText)},
                               GB_R740));
  NAMED(Lstopbit, makeLabel(QString::fromUtf8("Стопбит"), GB_R740));
  NAMED(CBstopbit, makeDropDown({QStringLiteral("1"), QStringLiteral("2")}, GB_R740));
  QLabel* labels[] = {Lport, Lscor, Lparity, Lstopbit};
  DropDownList* lists[] = {CBports, CBscor, CBparity, CBstopbit};
  for (int i = 0; i < 4; ++i) {
    grid->addWidget(labels[i], i, 0);
    grid->addWidget(lists[i], i, 1);
    lists[i]->setMinimumContentsLength(8);
  }
  box->addWidget(GB_R740);

  NAMED(L_pribor, heading("Прибор:"));
  box->addWidget(L_pribor);
  auto* addr = new QGridLayout;
  addr->setVerticalSpacing(4);
  NAMED(Lsysnum, makeLabel(QString::fromUtf8("Адрес(Номер)"), panel));
  NAMED(Esysnum, makeEdit(QStringLiteral("1"), panel, 48));
  NAMED(UpDown_adr, new UpDown(panel));
  UpDown_adr->setRange(regtable::kFirstAddress, regtable::kLastAddress);
  UpDown_adr->setPosition(1);
  UpDown_adr->setBuddy(Esysnum);
  auto* addrRow = new QHBoxLayout;
  addrRow->setSpacing(0);
  addrRow->addWidget(Esysnum);
  addrRow->addWidget(UpDown_adr);
  addrRow->addStretch(1);
  addr->addWidget(Lsysnum, 0, 0);
  addr->addLayout(addrRow, 0, 1);
  NAMED(Ltime_opros, makeLabel(QString::fromUtf8("Период опроса, с"), panel));
  NAMED(CBtime_opros, makeDropDown({"1", "2", "5", "10", "30", "60", "120", "300"}, panel));
  addr->addWidget(Ltime_opros, 1, 0);
  addr->addWidget(CBtime_opros, 1, 1);
  box->addLayout(addr);

  NAMED(Edit_cur_date, makeEdit(QString(), panel));
  Edit_cur_date->setToolTip(QString::fromUtf8("текущая дата"));
  NAMED(Edit_cur_time, makeEdit(QString(), panel));
  Edit_cur_time->setToolTip(QString::fromUtf8("текущее время"));
  for (Edit* e : {Edit_cur_date, Edit_cur_time}) {
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::ClickFocus);
    box->addWidget(e);
  }

  NAMED(Ed_name, makeEdit(QString(), panel));
  Ed_name->setToolTip(QString::fromUtf8("наименование прибора"));
  NAMED(Ed_version, makeEdit(QString(), panel));
  Ed_version->setToolTip(QString::fromUtf8("версия ПО иприбора"));
  QFont big(QStringLiteral("Arial"));
  big.setPixelSize(16);
  big.setBold(true);
  for (Edit* e : {Ed_name, Ed_version}) {
    e->setFont(big);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, QColor(166, 202, 240));  // sky blue
    pal.setColor(QPalette::Text, Qt::white);
    e->setPalette(pal);
    e->setReadOnly(true);
    box->addWidget(e);
  }
  box->addStretch(1);
  return panel;
}

bool TFmain::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::Show:
      // The screen may be smaller than the window's size; its frame is known by now.
      if (!placedOnScreen_) {
        placedOnScreen_ = true;
        FitToScreen(this);
      }
      break;
    case QEvent::WindowActivate:
      // Coming back from the window's own drop-down or menu is no activation, nor is coming
      // back from another application or from the trend and journal windows.
      if (popupHoldsActivation_) {
        popupHoldsActivation_ = false;
      } else if (awayFromDialogs_) {
        awayFromDialogs_ = false;
      } else {
        FormActivate();
      }
      break;
    case QEvent::WindowDeactivate:
      if (QApplication::activePopupWidget() != nullptr) {
        popupHoldsActivation_ = true;
      } else if (ActivationLeftForDialog()) {
        FormDeactivate();
      } else {
        awayFromDialogs_ = true;
      }
      break;
    default:
      break;
  }
  return QMainWindow::event(e);
}

// Activation moves between the window and its own dialogs and message boxes as the
// original program's forms did; the user's switch to another application, or to the trend
// and journal windows, which are no dialogs, is none.
bool TFmain::ActivationLeftForDialog() const {
  QWidget* now = QApplication::activeWindow();
  if (now == nullptr) return false;
  if (now == this) return true;  // told of a deactivation that has not happened
  return now->isModal() || qobject_cast<QDialog*>(now) != nullptr;
}

void TFmain::onApplicationStateChanged(Qt::ApplicationState state) {
  // The user left for another program while a popup was open: polling goes on, and the
  // return is no activation.
  if (state != Qt::ApplicationActive && popupHoldsActivation_) {
    popupHoldsActivation_ = false;
    awayFromDialogs_ = true;
  }
}

void TFmain::closeEvent(QCloseEvent* e) {
  FormClose();
  e->accept();
}
