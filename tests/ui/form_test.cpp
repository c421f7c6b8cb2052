// The main window's controls: names, texts, items, limits and start states; the about
// box and the wait box; activation dispatch around the window's own popups.
#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <memory>

#include "frame/tfmsg.h"
#include "platform/message_box.h"
#include "platform/open_document.h"
#include "platform/qt_translations.h"
#include "shell/tfabout.h"
#include "shell/tfmain.h"
#include "window_fixture.h"

namespace {

// Converts a UTF-8 literal, so the Cyrillic texts in this file arrive intact; fromLatin1 would
// turn each Cyrillic byte pair into two wrong characters.
QString u(const char* text) { return QString::fromUtf8(text); }

// The caption or text that a control shows.
QString textOf(const QObject* o) {
  // A labeled edit reports its label's caption, while a plain line edit further down reports its
  // contents, which is why Esysnum is expected to read "1".
  if (auto* le = qobject_cast<const LabeledEdit*>(o)) return le->label()->text();
  if (auto* l = qobject_cast<const QLabel*>(o)) return l->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(o)) return b->text();
  if (auto* g = qobject_cast<const QGroupBox*>(o)) return g->title();
  if (auto* e = qobject_cast<const QLineEdit*>(o)) return e->text();
  if (auto* a = qobject_cast<const QAction*>(o)) return a->text();
  if (auto* m = qobject_cast<const QMenu*>(o)) return m->title();
  // An unknown kind of control gives a placeholder, so a mismatch shows up in the QCOMPARE output
  // instead of as an empty string.
  return QStringLiteral("<no text>");
}

// Returns -2 for anything that is neither a radio group nor a combo box, so it cannot be mistaken
// for -1, which stands for no selection.
int indexOf(const QObject* o) {
  if (auto* rg = qobject_cast<const RadioGroup*>(o)) return rg->itemIndex();
  if (auto* cb = qobject_cast<const QComboBox*>(o)) return cb->currentIndex();
  return -2;
}

}  // namespace

class FormTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void controlTexts_data();
  void controlTexts();
  void selectorItems_data();
  void selectorItems();
  void upDownLimits_data();
  void upDownLimits();
  void hints_data();
  void hints();
  void hiddenAtStart();
  void disabledAtStart();
  void frame();
  void aboutAndWaitBoxes();
  void pageShowAndHide();
  void ownPopupIsNoDeactivation();
  void helpAndClock();
  void helpWithoutViewer_data();
  void helpWithoutViewer();
  void pageStaysWhenListHides();
  void statusPanelsShowWholeTexts();
  void qtDialogsInRussian();

 private:
  // findChild searches only the window's descendants, so the window itself is matched by its own
  // object name as a fallback; null comes back when neither matches, and every caller checks that
  // first.
  QObject* control(const char* name) const {
    QObject* o = window_->findChild<QObject*>(QString::fromLatin1(name));
    if (!o && window_->objectName() == QLatin1String(name)) o = window_.get();
    return o;
  }

  // The two temporary directories live as long as the test object, so the paths put into the
  // environment stay valid for every test function.
  QTemporaryDir runtime_;
  QTemporaryDir config_;
  std::unique_ptr<MessageBoxRecorder> boxes_;
  std::unique_ptr<TFmain> window_;
};

void FormTest::initTestCase() {
  // No user files and no user ports: private directories, boxes recorded.
  qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
  ShadowDefaultPort();  // the window activates here with the default port
  ListTestPorts();
  // Created before the window, so it is in place for anything the window shows while it is being
  // built.
  boxes_ = std::make_unique<MessageBoxRecorder>();
  window_ = std::make_unique<TFmain>();
}

void FormTest::cleanupTestCase() {
  // The window goes first, while the recorder it may still report to is alive; the port lister is
  // then reset to an empty one.
  window_.reset();
  boxes_.reset();
  SetPortLister({});
}

void FormTest::controlTexts_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  // Each row maps an object name to the caption or text it must show; names are ASCII and are read
  // as Latin-1, texts go through u().
  const char* rows[][2] = {
      {"L_comp", "Компьютер:"},
      {"GB_R740", "R740ТМ  (ModbusRTU)"},
      {"Lport", "ПОРТ:"},
      {"Lsysnum", "Адрес(Номер)"},
      {"Esysnum", "1"},
      {"Ltime_opros", "Период опроса, с"},
      {"Ltuda", "ЗАПРОС:"},
      {"Lsuda", "ОТВЕТ:"},
      {"N_poisk_pribor", "поиск прибора"},
      {"N_yes_otvet", "?есть ответ"},
      {"N_close", "выход"},
      {"N_settings", "НАСТРОЙКИ"},
      {"N_close1", "ВЫХОД"},
      {"ToolButton_Pusk", "пуск"},
      {"ToolButton_paramPorts", "порт"},
      {"GBtyp_IO", "тип преобразователя"},
      {"RGtyp_transformer", "ВХОДной сигнал"},
      {"RG_vartFreqUpdate", " подсчет за"},
      {"LEnominalI_for75mB", "номинал.ток(для 75мВ и -+75мВ)"},
      {"Lzakadiap", "Заказанный  диапазон"},
      {"LEkFreq_proc", "Входной сигнал (0.01%) "},
      {"LEizm_imp", "измерено импульсов"},
      {"Bzapros", "запрос"},
      {"Ekol_rejectbits", "0"},
      {"Lkol_rejectbits", "(для варианта сглаживания)"},
      {"GB_int_pars", "параметры интерфейса"},
      {"GB_parsUart2", "параметры дополнительного интерфейса (UART2)"},
      {"Ltout_bytes", "допустимая пауза между байтами в пакете, мс "},
      {"Luart2_tUart", "Пауза,(мс)"},
      {"Euart2_tUart", "500"},
      {"Eint_sysnum", "1"},
      {"GB_NUMparMI", "№параметра в МИ для"},
      {"GBkTrans", "коэф.трансформации "},
      {"LEkTransU", "по НАПРЯЖЕНИЮ"},
      {"GB_R740_simulUart2", "Проверка работы Uart2"},
      {"B_prov_simulUart2", "принять пакет от Uart2 "},
      {"lbSend", "....."},
      {"GB_calFreq", "  Калибровка входного сигнала"},
      {"BreadNewCal0", "2. измерить  калибровку  0%"},
      {"BreadNewCal100", "3. измерить калибровку 100% "},
      {"Eupdowncal0", "250"},
      {"GB_calPWM1", "  Калибровка выходов ШИМ "},
      {"B_old_PWM", "а1.  текущие калибровки ШИМ"},
      {"LcalAH", "ВЕРХНЯЯ скважность(2300-3600)"},
      {"E_PWML2_new", "300"},
      {"E_PWMH1_new", "2300"},
      {"SB_save_PWMH2", "а3.2"},
      {"SBwr_PWMsToEprom", "а4 -> в Eprom"},
      {"GB_PWM2_w", "параметры ШИМ2"},
      {"LE_minPWM1L", "минимумальное значение"},
      {"LE_minPWM2H", "минимальное значение"},
      {"LE_maxPWM2L", "максимальное значение"},
  };
  // The row is named after the control, so a failure names it.
  for (const auto& row : rows) QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << u(row[1]);
}

void FormTest::controlTexts() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  QObject* o = control(name.toLatin1().constData());
  QVERIFY2(o, qPrintable(name));
  QCOMPARE(textOf(o), text);
}

// The index column holds the expected current item: -1 where nothing is selected, as for most
// selectors here, and 0 or 1 where the window preselects an item, as with RGtyp_opros at 1.
void FormTest::selectorItems_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QStringList>("items");
  QTest::addColumn<int>("index");
  const QStringList speeds = {"4800", "9600", "19200", "38400", "57600", "115200"};
  const QStringList currents = {u("0...5мА"), u("0...20мА"), u("4...20мА"), u("-5...+5мА")};
  QTest::newRow("CBscor") << "CBscor" << speeds << -1;
  QTest::newRow("CBparity") << "CBparity" << QStringList{u("нет "), u("нечёт"), u("чёт")} << -1;
  QTest::newRow("CBstopbit") << "CBstopbit" << QStringList{"1", "2"} << -1;
  QTest::newRow("CBtime_opros") << "CBtime_opros"
                                << QStringList{"1", "2", "5", "10", "30", "60", "120", "300"} << -1;
  QTest::newRow("RGinp_voltage") << "RGinp_voltage"
                                 << QStringList{u("-75...+75мВ"), u("0...75мВ"), u("0...60В"),
                                                u("0...100В"),    u("0...150В"), u("0...250В"),
                                                u("0...500В"),    u("0...1000В")}
                                 << -1;
  QTest::newRow("RGinp_current") << "RGinp_current" << currents << -1;
  QTest::newRow("RGtyp_output2") << "RGtyp_output2" << currents << -1;
  QTest::newRow("RG_varCalcFreq") << "RG_varCalcFreq"
                                  << QStringList{u("грубо"), u("с усреднением"),
                                                 u("с фильтром шумов")}
                                  << -1;
  QTest::newRow("RGtyp_opros") << "RGtyp_opros" << QStringList{u("периодический"), u("по запросу")}
                               << 1;
  QTest::newRow("CBint_parity") << "CBint_parity" << QStringList{u("нет"), u("нечет"), u("чет")}
                                << -1;
  QTest::newRow("CBuart2_scor") << "CBuart2_scor" << speeds << 0;
  QTest::newRow("CBuart2_stopbit") << "CBuart2_stopbit" << QStringList{"1", "2"} << 0;
  QTest::newRow("RGdeviceUart2") << "RGdeviceUart2" << QStringList{u("на Табло "), u("на МИ")}
                                 << -1;
  QTest::newRow("RGpacketUart2_Tablo")
      << "RGpacketUart2_Tablo"
      << QStringList{u("Uвх. .. 2float"), u("I вх.  "), u("I вых1 "),       u("I вых2"),
                     u("заказПарам"),     u("%"),       u("Uвх. ..1float"), u("I вх."),
                     u("I вых1"),         u("I вых2"),  u("заказПарам"),    u("%")}
      << -1;
  QTest::newRow("RGpacketUart2_MI")
      << "RGpacketUart2_MI"
      << QStringList{u("ЗУВИ1.2 (P,Q,I) "), u("ЗУВИ2.х (UaUbUc)"), u("КЛ470.3  ..."),
                     u("КЛ470.4  ..."), u("МИ (универсал)")}
      << -1;
  QTest::newRow("RG_numCI_MI") << "RG_numCI_MI" << QStringList{"1", "2", "3"} << 0;
  QTest::newRow("CBparity_simulUart2")
      << "CBparity_simulUart2" << QStringList{u("нет "), u("нечёт"), u("чёт")} << -1;
  QTest::newRow("RGcalPWM_var_write")
      << "RGcalPWM_var_write" << QStringList{u("немедленно"), u("по кнопке")} << 1;
  QTest::newRow("RG_st_main") << "RG_st_main"
                              << QStringList{u("рабочий режим"), u("ШИМ1  0% "),  u("ШИМ1  100%"),
                                             u("ШИМ2  0%"),      u("ШИМ2  100%"), u("0,125"),
                                             u("0,25"),          u("0,5"),        u("0,75")}
                              << -1;
}

void FormTest::selectorItems() {
  QFETCH(QString, name);
  QFETCH(QStringList, items);
  QFETCH(int, index);
  QObject* o = control(name.toLatin1().constData());
  QVERIFY2(o, qPrintable(name));
  // ItemsOf gives the item texts in order, so both the texts and their positions are compared.
  QCOMPARE(ItemsOf(o), items);
  QCOMPARE(indexOf(o), index);
}

// The buddy column holds the object name of the edit tied to the counter, or an empty string for a
// counter without one, such as UpDown_adr_simulUart2.
void FormTest::upDownLimits_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("min");
  QTest::addColumn<int>("max");
  QTest::addColumn<int>("position");
  QTest::addColumn<int>("increment");
  QTest::addColumn<QString>("buddy");
  QTest::newRow("UpDown_adr") << "UpDown_adr" << 1 << 247 << 1 << 1 << "Esysnum";
  QTest::newRow("UpDown_kol_rejectbits")
      << "UpDown_kol_rejectbits" << 0 << 10 << 0 << 1 << "Ekol_rejectbits";
  QTest::newRow("UpDown_int_adr") << "UpDown_int_adr" << 1 << 247 << 1 << 1 << "Eint_sysnum";
  QTest::newRow("UpDown_tUart") << "UpDown_tUart" << 500 << 1000 << 500 << 50 << "Euart2_tUart";
  QTest::newRow("UpDown_num_parMI_forOutput2")
      << "UpDown_num_parMI_forOutput2" << 0 << 31 << 0 << 1 << "Enum_parMI_forOutput2";
  QTest::newRow("UpDown_adr_simulUart2") << "UpDown_adr_simulUart2" << 1 << 247 << 1 << 1 << "";
  QTest::newRow("UpDown_cal100Freq")
      << "UpDown_cal100Freq" << 0 << 500 << 250 << 1 << "Eupdowncal100";
  QTest::newRow("UpDown_PWML2") << "UpDown_PWML2" << 50 << 1900 << 300 << 1 << "E_PWML2_new";
  QTest::newRow("UpDown_PWMH1") << "UpDown_PWMH1" << 2100 << 3900 << 2300 << 1 << "E_PWMH1_new";
}

void FormTest::upDownLimits() {
  QFETCH(QString, name);
  QFETCH(int, min);
  QFETCH(int, max);
  QFETCH(int, position);
  QFETCH(int, increment);
  QFETCH(QString, buddy);
  // qobject_cast gives null both for a missing control and for one that is no UpDown, and QVERIFY2
  // stops the row before anything is read from it.
  auto* ud = qobject_cast<UpDown*>(control(name.toLatin1().constData()));
  QVERIFY2(ud, qPrintable(name));
  QCOMPARE(ud->min(), min);
  QCOMPARE(ud->max(), max);
  QCOMPARE(ud->position(), position);
  QCOMPARE(ud->increment(), increment);
  // A missing buddy becomes a null QString, which QCOMPARE treats as equal to the empty name in
  // the table.
  QCOMPARE(ud->buddy() ? ud->buddy()->objectName() : QString(), buddy);
}

void FormTest::hints_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("hint");
  const char* rows[][2] = {
      {"GB_R740", "RS485 ModbusRTU"},
      {"Edit_cur_date", "текущая дата"},
      {"Ed_version", "версия ПО иприбора"},
      {"ListBox1", "ИНФОРМАЦИОННОЕ ОКНО"},
      {"LBtuda", "пакет, отправленный на прибор"},
      {"LBsuda", "ответный пакет от прибора"},
      {"ToolButton_Pusk", "запуск\\останов периодического опроса"},
      {"ToolButton_close", "завершение программы"},
      {"N_spravka", "встроенная справка"},
      {"LEizm_imp", "за 100мс"},
      {"ChBox_dop", "дополнительная информация"},
      {"Euart2_cur_tUart", "Пауза между посылками"},
      {"ChBox_1", "проверка работы дополнительного порта"},
      {"BreadDiapFreq", "текущие калибровки 0% и 100%"},
      {"E_PWML1", "кликни-получишь текущее значение"},
      {"RG_st_main", "режим работы"},
  };
  for (const auto& row : rows) QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << u(row[1]);
}

void FormTest::hints() {
  QFETCH(QString, name);
  QFETCH(QString, hint);
  QObject* o = control(name.toLatin1().constData());
  QVERIFY2(o, qPrintable(name));
  // Actions hold their own tooltips, so they are compared directly; every other control is read as
  // a widget.
  if (auto* a = qobject_cast<QAction*>(o)) {
    QCOMPARE(a->toolTip(), hint);
  } else {
    QCOMPARE(qobject_cast<QWidget*>(o)->toolTip(), hint);
  }
}

// isHidden is true only for widgets hidden explicitly, so this tells the hidden controls apart
// while the window itself may not be shown yet, where isVisible would be false for all of them.
void FormTest::hiddenAtStart() {
  for (const char* name :
       {"Panel_calcFreq", "Panel_dop", "LEizm_imp", "RG_varDiapFreq", "Lkol_rejectbits",
        "Ekol_rejectbits", "UpDown_kol_rejectbits", "SBwr_kol_rejectbits", "GB_R740_simulUart2",
        "edComPort", "RG_numCI_MI", "Panel_ThreadUart2", "Eupdowncal0", "Eupdowncal100"}) {
    auto* w = qobject_cast<QWidget*>(control(name));
    QVERIFY2(w && w->isHidden(), name);
  }
  // Both packet lists and the meter groups stay visible until a receiver is chosen.
  for (const char* name : {"RGpacketUart2_Tablo", "RGpacketUart2_MI", "GB_NUMparMI", "GBkTrans",
                           "GBresolution", "Bzapros"}) {
    auto* w = qobject_cast<QWidget*>(control(name));
    QVERIFY2(w && !w->isHidden(), name);
  }
  // Tool bar buttons are shown and hidden through their actions.
  auto toolAction = [this](QWidget* button) -> QAction* {
    for (QAction* a : window_->ToolBar1->actions())
      if (window_->ToolBar1->widgetForAction(a) == button) return a;
    return nullptr;
  };
  QVERIFY(toolAction(window_->ToolButton_stop) &&
          !toolAction(window_->ToolButton_stop)->isVisible());
  QVERIFY(toolAction(window_->ToolButton_Pusk) &&
          toolAction(window_->ToolButton_Pusk)->isVisible());
  // All four check boxes start unchecked.
  for (const char* name : {"ChBox_panel1", "ChBox_dop", "ChBox_1", "ChBox_2"})
    QVERIFY2(!qobject_cast<QCheckBox*>(control(name))->isChecked(), name);
}

void FormTest::disabledAtStart() {
  for (const char* name :
       {"SBint_read_scor", "SBint_read_parity", "SBint_read_stopbit", "SB_read_scorUart2",
        "SB_read_parityUart2", "SB_read_stopbitUart2", "SB_read_tUart", "SB_writeMinFreq",
        "SB_writeMaxFreq", "UpDown_PWML1", "UpDown_PWMH2", "SB_save_PWML1", "SB_save_PWMH2",
        "SB_writePWM1L", "SB_writePWM2H"}) {
    auto* w = qobject_cast<QWidget*>(control(name));
    QVERIFY2(w && !w->isEnabled(), name);
  }
  // These controls are enabled from the start, unlike the list above.
  for (const char* name : {"SBint_read_sysnum", "SB_read_sysnumUart2", "SB_write_minPWM1L",
                           "UpDown_cal0Freq", "SBwr_PWMsToEprom"}) {
    auto* w = qobject_cast<QWidget*>(control(name));
    QVERIFY2(w && w->isEnabled(), name);
  }
}

void FormTest::frame() {
  TFmain& w = *window_;
  QCOMPARE(w.windowTitle(),
           u("Программа настройки  преобразователя  П О С Т О Я Н Н О Г О  тока и напряжения   "
             "R740ТМ"));
  // The seventh panel, after the messages, holds the time of the last intact reply.
  QCOMPARE(w.StatusBar1->panelCount(), 7);
  // Design widths of the seven panels in order; the status panel test relies on panel 2 being 110.
  const int widths[] = {200, 70, 110, 95, 80, 50, 70};
  for (int i = 0; i < 7; ++i) QCOMPARE(w.StatusBar1->panelWidth(i), widths[i]);
  QCOMPARE(w.PageControl1->count(), 3);
  QCOMPARE(w.PageControl1->tabText(0), u("конфигурирование"));
  QCOMPARE(w.PageControl1->tabText(2), u("калибровка"));
  QCOMPARE(w.PageControl1->activePage(), w.TabSheet1);
  QVERIFY(w.Timer_system->isActive());
  QCOMPARE(w.Timer_system->interval(), 1000);
  QVERIFY(!w.Timer_opros->isActive());
  QCOMPARE(w.ToolButton_Pusk->imageIndex(), 0);
  QVERIFY(w.ToolButton_Pusk->isCheckable() && !w.ToolButton_Pusk->down());
  // Tool bar buttons: 79 by 36 pixels, the caption under the picture, and the caption fits.
  for (QToolButton* b :
       {static_cast<QToolButton*>(w.ToolButton_Pusk), w.ToolButton_stop, w.ToolButton_config,
        w.ToolButton_paramPorts, w.ToolButton_calibr, w.ToolButton_spravka, w.ToolButton_close}) {
    QCOMPARE(b->size(), QSize(79, 36));
    QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // The caption must fit the 79-pixel button with 8 pixels to spare, leaving 71 pixels for the
    // text.
    QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) <= 79 - 8, qPrintable(b->text()));
    QVERIFY(!b->icon().isNull());
  }
  // The menu bar: three menus and the exit item, in order.
  QStringList top;
  // The exit item sits on the menu bar as a top-level action, which is why five entries are
  // expected beside the three menus named in the comment.
  for (QAction* a : w.menuBar()->actions()) top << a->text();
  QCOMPARE(top, (QStringList{u("файл"), u("НАСТРОЙКИ"), u("вид"), u("помощь"), u("ВЫХОД")}));
  QStringList file;
  // Separators are written as "-", so their positions between the items are compared as well.
  for (QAction* a : w.N_file->actions()) file << (a->isSeparator() ? "-" : a->text());
  QCOMPARE(file, (QStringList{u("поиск прибора"), u("поиск номера"), u("поиск скорости"),
                              u("?есть ответ"), "-", u("сохранить конфигурацию…"),
                              u("открыть конфигурацию…"), u("печать конфигурации"), "-",
                              u("пакетная настройка…"), "-", u("выход")}));
  // The window fits a 1366x768 screen with room for its frame.
  QVERIFY2(w.minimumSizeHint().width() <= 1340,
           qPrintable(QString::number(w.minimumSizeHint().width())));
  QVERIFY2(w.minimumSizeHint().height() <= 700,
           qPrintable(QString::number(w.minimumSizeHint().height())));
}

void FormTest::aboutAndWaitBoxes() {
  TFabout about;
  QCOMPARE(about.windowTitle(), u("о программе"));
  // The expected version comes from the R740TM_VERSION macro, so this line follows the build's
  // version without change.
  QCOMPARE(about.Version->text(), u("Версия V") + QStringLiteral(R740TM_VERSION));
  QVERIFY(about.ProductName->wordWrap());
  QVERIFY(about.OKButton->isDefault());
  about.show();
  // A mouse click needs a shown widget, hence the show() just before it.
  QTest::mouseClick(about.OKButton, Qt::LeftButton);
  QCOMPARE(about.result(), int(QDialog::Accepted));

  TFmsg wait;
  QCOMPARE(wait.Label2->text(), u("Чтобы  прервать  поиск   Нажмите 'Q'  "));
  QCOMPARE(wait.Bmsg_cancel->text(), u("отмена"));
  // The wait box's timer already runs once the box is built, with a one-second period.
  QVERIFY(wait.Timer1->isActive());
  QCOMPARE(wait.Timer1->interval(), 1000);
  QVERIFY(wait.windowFlags() & Qt::WindowStaysOnTopHint);
  // No close button is offered, so the box is left through its cancel button or the key named in
  // its label.
  QVERIFY(!(wait.windowFlags() & Qt::WindowCloseButtonHint));
}

void FormTest::pageShowAndHide() {
  TFmain& w = *window_;
  QStringList events;
  // The connections are kept and cut at the end because the lambdas hold a reference to events,
  // which ends with this function while the window lives on.
  QList<QMetaObject::Connection> links;
  for (TabSheet* p : {w.TabSheet1, w.TabSheet2, w.TabSheet3}) {
    const QString n = p->objectName();
    links << connect(p, &TabSheet::pageShow, [&events, n] { events << n + " show"; });
    links << connect(p, &TabSheet::pageHide, [&events, n] { events << n + " hide"; });
  }
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // Events from showing the window are dropped, so only the three page changes below are compared.
  events.clear();
  QTest::mouseClick(w.ToolButton_calibr, Qt::LeftButton);  // connected by the frame
  w.PageControl1->setActivePage(w.TabSheet3);
  w.PageControl1->setActivePage(w.TabSheet1);
  // Traced: the calibration tool button shows TabSheet3 and then hides TabSheet1; the next request
  // for TabSheet3, already active, adds nothing; the last shows TabSheet1 and then hides
  // TabSheet3, four events in all, each show before its hide.
  QCOMPARE(events,
           (QStringList{"TabSheet3 show", "TabSheet1 hide", "TabSheet1 show", "TabSheet3 hide"}));
  for (const auto& c : links) disconnect(c);
}

void FormTest::ownPopupIsNoDeactivation() {
  TFmain& w = *window_;
  w.show();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  // The poll timer stops whenever the window really loses the activation.
  w.Timer_opros->start(60000);
  w.CBtime_opros->showPopup();
  QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
  // Window systems that move the activation to a popup report it like this.
  QEvent deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(&w, &deactivate);
  QVERIFY(w.Timer_opros->isActive());
  w.CBtime_opros->hidePopup();
  QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
  // The matching activation is sent once the popup has closed, and the timer must still run after
  // it.
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&w, &activate);
  QTRY_VERIFY(QApplication::activeWindow() == &w);
  QVERIFY(w.Timer_opros->isActive());

  // Another window that is no dialog of the program takes nothing from polling.
  QWidget other;
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  QVERIFY(w.Timer_opros->isActive());
  // Stopped by hand so later test functions start with polling off.
  w.Timer_opros->stop();
}

// Help opens the file beside the program, from the menu and the tool bar alike; the clock
// writes its two texts; the information list's clicks.
void FormTest::helpAndClock() {
  TFmain& w = *window_;
  QStringList opened;
  SetDocumentOpener([&opened](const QString& path) {
    opened << path;
    return false;  // a missing viewer is no message
  });
  w.N_spravka->trigger();
  w.ToolButton_spravka->click();
  // An empty opener puts back the default one for the later test functions.
  SetDocumentOpener({});
  const QString help = QCoreApplication::applicationDirPath() + u("/Справка по R740ТМ.pdf");
  // The menu item and the tool button each open the same file beside the program, so the path
  // appears twice.
  QCOMPARE(opened, (QStringList{help, help}));
  QVERIFY(boxes_->texts().isEmpty());

  // The clock's slot is called directly instead of waiting for the one-second timer.
  w.Timer_systemTimer();
  QVERIFY(w.Edit_cur_date->text().startsWith(u("дата ")));
  QVERIFY(w.Edit_cur_date->text().size() > 5);
  QVERIFY(w.Edit_cur_time->text().startsWith(u(" время ")));
  QVERIFY(w.Edit_cur_time->text().contains(QLatin1Char(':')));

  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // Traced: a single click on the information list empties it, a double click hides it, and a
  // click on the reply list empties that list and shows the information list again.
  w.ListBox1->addLine(QStringLiteral("a"));
  QTest::mouseClick(w.ListBox1->viewport(), Qt::LeftButton);
  QCOMPARE(w.ListBox1->count(), 0);
  QTest::mouseDClick(w.ListBox1->viewport(), Qt::LeftButton);
  QVERIFY(w.ListBox1->isHidden());
  w.LBsuda->addLine(QStringLiteral("01 03"));
  QTest::mouseClick(w.LBsuda->viewport(), Qt::LeftButton);
  QCOMPARE(w.LBsuda->count(), 0);
  QVERIFY(!w.ListBox1->isHidden());
}

// The desktop's opener cannot show the guide: the box says so and names the file, also when
// the opener only fails after it started. A viewer that opens it shows nothing more.
void FormTest::helpWithoutViewer_data() {
  // The opener is an external program: a path that does not exist, the standard false command that
  // exits with failure, and the true command that exits with success.
  QTest::addColumn<QString>("opener");
  QTest::addColumn<bool>("box");
  QTest::newRow("no opener program") << u("/nonexistent/r740-no-opener") << true;
  QTest::newRow("no viewer for PDF") << u("false") << true;
  QTest::newRow("viewer opens it") << u("true") << false;
}

void FormTest::helpWithoutViewer() {
  QFETCH(QString, opener);
  QFETCH(bool, box);
  TFmain& w = *window_;
  const QString guide = QCoreApplication::applicationDirPath() + u("/Справка по R740ТМ.pdf");
  QFile file(guide);
  // The guide is created only when it is missing and removed only in that case, so a file already
  // beside the program is left as it was.
  const bool made = !file.exists();
  if (made) QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  // Boxes from earlier test functions are dropped, so only this row's are counted.
  boxes_->clear();
  SetDocumentOpenerProgram(opener);
  w.N_spravka->trigger();
  // Waits up to ten seconds, because the failure may be reported only after the opener program has
  // ended.
  if (box) QTRY_COMPARE_WITH_TIMEOUT(boxes_->texts().size(), 1, 10000);
  // For the row with a working viewer, 300 ms give a late box the time to appear; rows that expect
  // a box have already waited for it.
  QTest::qWait(box ? 0 : 300);  // what a working viewer would not say
  // An empty program name puts back the default opener.
  SetDocumentOpenerProgram(QString());
  if (made) QFile::remove(guide);
  if (!box) {
    QVERIFY(boxes_->texts().isEmpty());
    return;
  }
  // The box names the guide's full path after a fixed message.
  QCOMPARE(boxes_->texts(),
           QStringList{u("Не удалось открыть справку: нет программы для просмотра PDF.\n"
                         "Справка — файл ") +
                       guide});
}

// Hiding the information list (double click) and showing it again moves none of the page's
// controls.
void FormTest::pageStaysWhenListHides() {
  TFmain& w = *window_;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  w.PageControl1->setActivePage(w.TabSheet1);
  w.ListBox1->show();
  // Lets the layout settle before the first measurement, so the positions compared are the final
  // ones.
  QCoreApplication::processEvents();
  const auto places = [&w] {
    // The page control's geometry and the query button's rectangle in window coordinates, so a
    // shift of the button inside the page is caught as well as a shift of the page.
    return QList<QRect>{w.PageControl1->geometry(),
                        QRect(w.config->Bzapros->mapTo(&w, QPoint()), w.config->Bzapros->size())};
  };
  const QList<QRect> before = places();
  QTest::mouseDClick(w.ListBox1->viewport(), Qt::LeftButton);
  QVERIFY(w.ListBox1->isHidden());
  QCoreApplication::processEvents();
  // Compared once after hiding and once after showing again, since either change could move the
  // controls.
  QCOMPARE(places(), before);
  w.ListBox1->show();
  QCoreApplication::processEvents();
  QCOMPARE(places(), before);
}

// A status panel widens for a text longer than its design width instead of cutting it.
void FormTest::statusPanelsShowWholeTexts() {
  TFmain& w = *window_;
  // The seven panels are the status bar's label children, matched by index to the panel texts set
  // below.
  const QList<QLabel*> panels = w.StatusBar1->findChildren<QLabel*>();
  QCOMPARE(panels.size(), 7);
  const QStringList texts = {u(" Порт: /dev/ttyUSB0"), u(" Номер: 247"),
                             u(" Скорость Обмена: 115200"), u(" паритет: нечет"), u(" стопбит:2")};
  for (int i = 0; i < texts.size(); ++i) {
    w.StatusBar1->setPanelText(i, texts[i]);
    QCoreApplication::processEvents();
    QLabel* panel = panels[i];
    // The text must fit the panel's contents area, which for texts such as the 115200 speed is
    // wider than the design width.
    QVERIFY2(panel->contentsRect().width() >= panel->fontMetrics().horizontalAdvance(texts[i]),
             qPrintable(texts[i]));
  }
  // A short text shrinks panel 2 back to its design width of 110 pixels instead of keeping the
  // widened size.
  w.StatusBar1->setPanelText(2, u(" Скорость:"));
  QCoreApplication::processEvents();
  QCOMPARE(panels[2]->width(), w.StatusBar1->panelWidth(2));  // back to its design width
}

// Qt's own dialogs speak Russian when Qt's catalogue is installed; without it the program
// starts all the same.
void FormTest::qtDialogsInRussian() {
  // A directory that does not exist must make the install report false.
  QVERIFY(!InstallQtTranslations(*qApp, u("/nonexistent/translations")));
  // Taken before installing, so a failure message shows what the text was before.
  const QString save = QCoreApplication::translate("QFileDialog", "&Save");
  // Either outcome is accepted: with Qt's catalogue the text must differ from its source, without
  // it the text stays as written.
  if (InstallQtTranslations(*qApp)) {
    QVERIFY2(QCoreApplication::translate("QFileDialog", "&Save") != QStringLiteral("&Save"),
             qPrintable(save));
  } else {
    QCOMPARE(QCoreApplication::translate("QFileDialog", "&Save"), QStringLiteral("&Save"));
  }
}

// Supplies main(), which creates the application object and runs the private slots in declaration
// order, so the window built in initTestCase is shared and earlier slots leave their state to
// later ones.
QTEST_MAIN(FormTest)
#include "form_test.moc"
