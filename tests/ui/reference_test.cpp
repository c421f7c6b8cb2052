// A recording of what the window does against the simulated device: every user action that
// talks to it, once against an answering device and once against each line fault, with the
// requests the device saw and every text the window shows afterwards. The recording is kept
// in tests/ui/reference/ and must come out byte for byte the same, so that a rearranged
// program can be held to it.
//
// To rewrite the recording from the program as it is now (after a wanted change of
// behaviour only), run the test with R740_REFERENCE_WRITE=1 in the environment.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <map>

#include "device/register_map.h"
#include "device/speed_table.h"
#include "frame/tfmsg.h"
#include "monitor/meter_decode.h"
#include "platform/sleep.h"
#include "request_marker.h"
#include "shell/polling.h"
#include "shell/search.h"
#include "widgets/boxes.h"
#include "widgets/dropdownlist.h"
#include "widgets/edit.h"
#include "widgets/radiogroup.h"
#include "widgets/statusbar.h"
#include "widgets/updown.h"
#include "window_fixture.h"

namespace {

// ----- the only place that reaches the program's own state; it moves with the link -----
namespace internals {

// The program's fixed pauses cost nothing and searches look at address 1 alone.
void Quicken() {
  // Every pause the program asks for returns at once, so a step costs only the time of its
  // exchanges.
  SetSleepFunction([](uint32_t) {});
  // Searches stop after address 1. The simulator answers there alone, so a search does not run on
  // through 247 addresses that stay silent.
  SetSearchLastAddress(1);
}

// The search's wait box, as the program's start creates it.
void CreateWaitBox(QWidget* window, std::unique_ptr<TFmsg>* waitBox) {
  *waitBox = std::make_unique<TFmsg>(window);
  // The program's search code finds its wait box through the global Fmsg. The box itself stays
  // owned by the caller's unique_ptr, which is Step's wait_.
  Fmsg = waitBox->get();
}

// This is null until a Step has created the box, and again after Restore. Controls checks for null
// before using it.
QWidget* WaitBox() { return Fmsg; }

// Puts back what Quicken, AllowLatency and CreateWaitBox changed: an empty sleep function, no
// latency allowance, searches up to 247, and no wait box. Without this the next Step would start
// from the previous one's settings.
void Restore() {
  SetSleepFunction({});
  SetReplyLatencyAllowance(0);
  SetSearchLastAddress(247);
  Fmsg = nullptr;
}

// Extra wait for a reply, for a loaded machine; without an answer it would only cost time.
void AllowLatency(uint32_t milliseconds) { SetReplyLatencyAllowance(milliseconds); }

}  // namespace internals
// ----------------------------------------------------------------------------------------

QString U(const char* text) { return QString::fromUtf8(text); }

// A line fault on every request of the action; nullptr: the device answers.
struct Fault {
  // Heads the step's section in the recording, as "== action / name".
  const char* name;
  // Handed to the simulator's addFault before the action runs. With nullptr no fault is added.
  const char* rule;
};

// The port vanishing is left out: where the tool is when the port goes is a race.
const Fault kFaults[] = {
    {"no fault", nullptr},
    {"silent", "silent"},
    {"bad CRC", "badcrc"},
    {"other address", "otheraddr"},
    {"exception 1", "exception:1"},
    {"exception 2", "exception:2"},
    {"exception 3", "exception:3"},
    {"exception 4", "exception:4"},
    {"exception 5", "exception:5"},
    {"exception 11", "exception:11"},
    {"cut reply", "truncate"},
    {"late reply", "late:2500"},
    {"noise before the reply", "noise"},
};

// A loaded machine must not turn a prompt answer into silence; a failed exchange waits this
// much longer for the line to go quiet, so it is kept small.
constexpr uint32_t kLoadMarginMs = 50;

// Faults after which the device answers at once get the margin; without an answer, or with
// one that comes too late anyway, it would only cost time.
bool Answers(const Fault& f) {
  // For example, "badcrc" and "exception:2" give true and get the margin, while "silent" and
  // "late:2500" give false and get no extra wait.
  return !f.rule ||
         !(QByteArray(f.rule).startsWith("silent") || QByteArray(f.rule).startsWith("late"));
}

// One user action. Record runs it once for each entry of kFaults, each time in a fresh window.
struct Action {
  const char* name;
  // Sets the window up (may talk to the device; no fault yet).
  std::function<void(TFmain&, sim::Simulator&)> prepare;
  // Only what happens during this call is recorded. Requests, lists and boxes from prepare are
  // cleared before it.
  std::function<void(TFmain&)> act;
  // Step then starts the simulator and writes the settings but does not connect, so the action's
  // own FormActivate makes the first activation.
  bool startup = false;  // the window has not made its first activation
};

using Prepare = std::function<void(TFmain&, sim::Simulator&)>;
// A control of a page: the page's member in the window, then the control's member in the page.
template <class Page, class Control>
Control* On(TFmain& w, Page* TFmain::*page, Control* Page::*control) {
  // Two member pointers in a row. On(w, &TFmain::config, &ConfigPage::LEminSCL) gives
  // w.config->LEminSCL.
  return (w.*page)->*control;
}
template <class Page, class Control>
Prepare SetText(Page* TFmain::*page, Control* Page::*edit, const char* text) {
  // The captured text is a string literal, so it outlives the lambda.
  return [page, edit, text](TFmain& w, sim::Simulator&) { On(w, page, edit)->setText(U(text)); };
}
template <class Page>
Prepare Choose(Page* TFmain::*page, DropDownList* Page::*list, int index) {
  // Only the selection changes here. The action's write button then sends it.
  return
      [page, list, index](TFmain& w, sim::Simulator&) { On(w, page, list)->setItemIndex(index); };
}
// "а1." first: a PWM duty is stepped or saved only once it has been read.
Prepare AfterDuties(Prepare then) {
  // The duties are read first, then the given preparation runs, so the action finds duties already
  // read.
  return [then](TFmain& w, sim::Simulator& s) {
    w.calibration->B_old_PWM->click();
    then(w, s);
  };
}
// The other item of a two-way selector.
template <class Page>
std::function<void(TFmain&)> Toggle(Page* TFmain::*page, RadioGroup* Page::*group, int a, int b) {
  // Clicks b when a is selected and a otherwise. With (1, 0) an index of 1 clicks 0, and an index
  // of 2 clicks 1. The click goes through the button, as a user's would, so the group's click
  // handlers run.
  return [page, group, a, b](TFmain& w) {
    RadioGroup* g = On(w, page, group);
    g->button(g->itemIndex() == a ? b : a)->click();
  };
}

// The UART2 check is left out: what it lists depends on when the display-board packets come.
const std::vector<Action>& LinkActions() {
  // Built once on first use and kept for later calls. The "start-up connection" entry is the only
  // one with startup set.
  static const std::vector<Action> actions = {
      {"start-up connection", nullptr, [](TFmain& w) { w.FormActivate(); }, true},
      {"read-out", nullptr, [](TFmain& w) { w.config->Bzapros->click(); }},
      {"measured values", nullptr, [](TFmain& w) { w.LEizm_impClick(); }},
      {"first page show", nullptr, [](TFmain& w) { emit w.TabSheet1->pageShow(); }},
      {"polling tick",
       [](TFmain& w, sim::Simulator&) {
         // Item 0 is chosen before Pusk is pressed, so polling starts in that mode.
         w.config->RGtyp_opros->setItemIndex(0);
         w.ToolButton_Pusk->click();
         // A running timer would add requests whenever it fired, and the recording could then
         // differ from run to run.
         w.Timer_opros->stop();  // the step runs its one tick itself
       },
       [](TFmain& w) { w.Timer_oprosTimer(); }},
  };
  return actions;
}

// Each entry either toggles a selector, writes a value typed in prepare, or calls a click handler
// directly.
const std::vector<Action>& ConfigActions() {
  static const std::vector<Action> actions = {
      {"output kind selector", nullptr, Toggle(&TFmain::config, &ConfigPage::RGtyp_output1, 1, 0)},
      {"scale limit", SetText(&TFmain::config, &ConfigPage::LEminSCL, "12.5"),
       [](TFmain& w) { w.config->SBwr_minSCL->click(); }},
      {"nominal current", SetText(&TFmain::config, &ConfigPage::LEnominalI_for75mB, "123"),
       [](TFmain& w) { w.config->SBwr_nominalI_for75mB->click(); }},
      {"reject count",
       [](TFmain& w, sim::Simulator&) {
         // Both switches are clicked and the up-down moves to 4 when it is at 3 and to 3
         // otherwise, so the write button sends a count other than the one shown.
         static_cast<QAbstractButton*>(w.config->ChBox_panel1)->click();
         static_cast<QAbstractButton*>(w.config->ChBox_dop)->click();
         w.config->UpDown_kol_rejectbits->setPosition(
             w.config->UpDown_kol_rejectbits->position() == 3 ? 4 : 3);
       },
       [](TFmain& w) { w.config->SBwr_kol_rejectbits->click(); }},
      {"scale limit read on click", nullptr, [](TFmain& w) { w.config->LEmaxSCLClick(); }},
      {"upper scale limit", SetText(&TFmain::config, &ConfigPage::LEmaxSCL, "1500"),
       [](TFmain& w) { w.config->SBwr_maxSCL->click(); }},
      {"transformer selector", nullptr,
       Toggle(&TFmain::config, &ConfigPage::RGtyp_transformer, 1, 0)},
      {"voltage range selector", nullptr,
       Toggle(&TFmain::config, &ConfigPage::RGinp_voltage, 1, 0)},
      {"current range selector", nullptr,
       Toggle(&TFmain::config, &ConfigPage::RGinp_current, 1, 0)},
      {"second output selector", nullptr,
       Toggle(&TFmain::config, &ConfigPage::RGtyp_output2, 1, 0)},
      {"frequency range selector", nullptr,
       Toggle(&TFmain::config, &ConfigPage::RG_varDiapFreq, 1, 0)},
      {"frequency counting selector", nullptr,
       Toggle(&TFmain::config, &ConfigPage::RG_varCalcFreq, 1, 0)},
      {"frequency update selector", nullptr,
       Toggle(&TFmain::config, &ConfigPage::RG_vartFreqUpdate, 1, 0)},
      {"PWM averaging selector", nullptr, Toggle(&TFmain::config, &ConfigPage::RGfAverPWM, 1, 0)},
      {"frequency read on click", nullptr, [](TFmain& w) { w.config->LEfreqClick(); }},
      {"scale value read on click", nullptr, [](TFmain& w) { w.config->LEizm_znSCLClick(); }},
      {"reject count read on click", nullptr, [](TFmain& w) { w.config->Ekol_rejectbitsClick(); }},
      {"input kind group click", nullptr, [](TFmain& w) { w.config->GBtyp_IOClick(); }},
      {"panel switch", nullptr,
       [](TFmain& w) { static_cast<QAbstractButton*>(w.config->ChBox_panel1)->click(); }},
      {"extra panel switch", nullptr,
       [](TFmain& w) { static_cast<QAbstractButton*>(w.config->ChBox_dop)->click(); }},
  };
  return actions;
}

const std::vector<Action>& PortActions() {
  // The prepare functions only fill in edits and lists. Each action's click of a write or read
  // button is what reaches the device.
  static const std::vector<Action> actions = {
      {"RS-485 address", SetText(&TFmain::ports, &PortsPage::Eint_sysnum, "5"),
       [](TFmain& w) { w.ports->SBint_write_sysnum->click(); }},
      {"RS-485 speed", Choose(&TFmain::ports, &PortsPage::CBint_scor, 3),
       [](TFmain& w) { w.ports->SBint_write_scor->click(); }},
      {"RS-485 stop bits", Choose(&TFmain::ports, &PortsPage::CBint_stopbit, 1),
       [](TFmain& w) { w.ports->SBint_write_stopbit->click(); }},
      {"RS-485 parity", Choose(&TFmain::ports, &PortsPage::CBint_parity, 2),
       [](TFmain& w) { w.ports->SBint_write_parity->click(); }},
      {"UART2 pause", SetText(&TFmain::ports, &PortsPage::Euart2_tUart, "700"),
       [](TFmain& w) { w.ports->SBuart2_tUart->click(); }},
      {"UART2 address", SetText(&TFmain::ports, &PortsPage::Euart2_sysnum, "9"),
       [](TFmain& w) { w.ports->SBuart2_sysnum->click(); }},
      {"UART2 speed", Choose(&TFmain::ports, &PortsPage::CBuart2_scor, 3),
       [](TFmain& w) { w.ports->SBuart2_scor->click(); }},
      {"UART2 parity", Choose(&TFmain::ports, &PortsPage::CBuart2_parity, 2),
       [](TFmain& w) { w.ports->SBuart2_parity->click(); }},
      {"UART2 stop bits", Choose(&TFmain::ports, &PortsPage::CBuart2_stopbit, 1),
       [](TFmain& w) { w.ports->SBuart2_stopbit->click(); }},
      {"RS-485 line read", nullptr, [](TFmain& w) { w.ports->SBint_read_sysnum->click(); }},
      {"UART2 line read", nullptr, [](TFmain& w) { w.ports->SB_read_sysnumUart2Click(); }},
      {"port page show", [](TFmain& w, sim::Simulator&) { w.ports->TabSheet2Show(); },
       [](TFmain& w) { w.ports->TabSheet2Show(); }},
      {"UART2 forwarding switch", nullptr,
       Toggle(&TFmain::ports, &PortsPage::RG_enableUart2, 1, 0)},
      {"meter ratio", SetText(&TFmain::ports, &PortsPage::LEkTransI, "321"),
       [](TFmain& w) { w.ports->SB_write_kTransI->click(); }},
      {"meter number", SetText(&TFmain::ports, &PortsPage::Enum_parMI_forInput, "7"),
       [](TFmain& w) { w.ports->SBwr_num_parMI_forInput->click(); }},
      {"voltage meter ratio", SetText(&TFmain::ports, &PortsPage::LEkTransU, "654"),
       [](TFmain& w) { w.ports->SB_write_kTransU->click(); }},
      {"current resolution", SetText(&TFmain::ports, &PortsPage::LEresI, "3"),
       [](TFmain& w) { w.ports->SB_writeResI->click(); }},
      {"voltage resolution", SetText(&TFmain::ports, &PortsPage::LEresU, "2"),
       [](TFmain& w) { w.ports->SB_writeResU->click(); }},
      {"output 1 meter number", SetText(&TFmain::ports, &PortsPage::Enum_parMI_forOutput1, "4"),
       [](TFmain& w) { w.ports->SBwr_num_parMI_forOutput1->click(); }},
      {"output 2 meter number", SetText(&TFmain::ports, &PortsPage::Enum_parMI_forOutput2, "5"),
       [](TFmain& w) { w.ports->SBwr_num_parMI_forOutput2->click(); }},
      {"meter numbers group click", nullptr, [](TFmain& w) { w.ports->GB_NUMparMIClick(); }},
      {"receiver selector", nullptr, [](TFmain& w) { w.ports->RGdeviceUart2->button(1)->click(); }},
      {"forwarding read-back", nullptr, [](TFmain& w) { w.ports->SB_read_parsUart2->click(); }},
      {"display board packet",
       [](TFmain& w, sim::Simulator& s) {
         // The device's packet register is set in the simulator and then read back by the window.
         // The packet selectors thus start from that register value before the button is clicked.
         QVERIFY(s.setRegister(1, reg::HR_Uart2Packet, 0));
         w.ports->SB_read_parsUart2Click();
       },
       [](TFmain& w) { w.ports->RGpacketUart2_Tablo->button(7)->click(); }},
      {"meter packet",
       [](TFmain& w, sim::Simulator& s) {
         // The same preparation as above, but with a different register value, so the meter
         // packet's selectors are the ones in force.
         QVERIFY(s.setRegister(1, reg::HR_Uart2Packet, 256));
         w.ports->SB_read_parsUart2Click();
       },
       [](TFmain& w) { w.ports->RGpacketUart2_MI->button(3)->click(); }},
      {"meter packet with a new receiver",
       [](TFmain& w, sim::Simulator& s) {
         // Like the display-board case, plus a change of receiver. The meter packet is then chosen
         // with a receiver picked in this window.
         QVERIFY(s.setRegister(1, reg::HR_Uart2Packet, 0));
         w.ports->SB_read_parsUart2Click();
         w.ports->RGdeviceUart2->button(1)->click();
       },
       [](TFmain& w) { w.ports->RGpacketUart2_MI->button(3)->click(); }},
  };
  return actions;
}

const std::vector<Action>& CalibrationActions() {
  static const std::vector<Action> actions = {
      {"0 % measurement", nullptr, [](TFmain& w) { w.calibration->BreadNewCal0->click(); }},
      {"100 % measurement", nullptr, [](TFmain& w) { w.calibration->BreadNewCal100->click(); }},
      {"0 % point write", [](TFmain& w, sim::Simulator&) { w.calibration->BreadNewCal0->click(); },
       [](TFmain& w) { w.calibration->SB_writeMinFreq->click(); }},
      {"100 % point write",
       [](TFmain& w, sim::Simulator&) { w.calibration->BreadNewCal100->click(); },
       [](TFmain& w) { w.calibration->SB_writeMaxFreq->click(); }},
      {"stored points read", nullptr, [](TFmain& w) { w.calibration->BreadDiapFreq->click(); }},
      {"PWM step written at once",
       [](TFmain& w, sim::Simulator&) {
         // The duties are read, write variant 0 is chosen and 1000 is typed as the new lower duty
         // of channel 1. The act then steps it up.
         w.calibration->B_old_PWM->click();
         w.calibration->RGcalPWM_var_write->setItemIndex(0);
         w.calibration->E_PWML1_new->setText(QStringLiteral("1000"));
       },
       [](TFmain& w) { w.calibration->UpDown_PWML1->step(UpDown::Up); }},
      {"PWM point save",
       AfterDuties(SetText(&TFmain::calibration, &CalibrationPage::E_PWMH1_new, "3100")),
       [](TFmain& w) { w.calibration->SB_save_PWMH1->click(); }},
      {"lower PWM point save",
       AfterDuties(SetText(&TFmain::calibration, &CalibrationPage::E_PWML1_new, "900")),
       [](TFmain& w) { w.calibration->SB_save_PWML1->click(); }},
      {"channel 2 lower PWM point save",
       AfterDuties(SetText(&TFmain::calibration, &CalibrationPage::E_PWML2_new, "910")),
       [](TFmain& w) { w.calibration->SB_save_PWML2->click(); }},
      {"channel 2 upper PWM point save",
       AfterDuties(SetText(&TFmain::calibration, &CalibrationPage::E_PWMH2_new, "3110")),
       [](TFmain& w) { w.calibration->SB_save_PWMH2->click(); }},
      {"PWM mode", nullptr,
       [](TFmain& w) {
         // Clicks item 3 when 4 is selected and item 4 otherwise, so the mode always changes.
         w.calibration->RG_st_main->button(w.calibration->RG_st_main->itemIndex() == 4 ? 3 : 4)
             ->click();
       }},
      {"EEPROM store", nullptr, [](TFmain& w) { w.calibration->SBwr_PWMsToEprom->click(); }},
      {"PWM duties read", nullptr, [](TFmain& w) { w.calibration->B_old_PWM->click(); }},
      {"PWM duty read on click", nullptr, [](TFmain& w) { emit w.calibration->E_PWMH1->click(); }},
      {"duty range read", nullptr, [](TFmain& w) { w.calibration->SB_readPWM1->click(); }},
      {"channel 2 duty range read", nullptr,
       [](TFmain& w) { w.calibration->SB_readPWM2->click(); }},
      {"calibration page show", [](TFmain& w, sim::Simulator&) { emit w.TabSheet3->pageShow(); },
       [](TFmain& w) { emit w.TabSheet3->pageShow(); }},
      {"duty range write", SetText(&TFmain::calibration, &CalibrationPage::LE_minPWM1L, "400"),
       [](TFmain& w) { w.calibration->SB_write_minPWM1L->click(); }},
      {"upper duty range write",
       SetText(&TFmain::calibration, &CalibrationPage::LE_maxPWM1H, "3900"),
       [](TFmain& w) { w.calibration->SB_write_maxPWM1H->click(); }},
      {"channel 2 duty range write",
       SetText(&TFmain::calibration, &CalibrationPage::LE_minPWM2L, "410"),
       [](TFmain& w) { w.calibration->SB_write_minPWM2L->click(); }},
      {"0 % frequency step", nullptr,
       [](TFmain& w) { w.calibration->UpDown_cal0Freq->step(UpDown::Up); }},
      {"100 % frequency step", nullptr,
       [](TFmain& w) { w.calibration->UpDown_cal100Freq->step(UpDown::Up); }},
  };
  return actions;
}

// Quicken limits these searches to address 1, where the one simulated device answers.
const std::vector<Action>& SearchActions() {
  static const std::vector<Action> actions = {
      {"address search", nullptr, [](TFmain& w) { w.N_poisk_numClick(); }},
      {"speed search", nullptr, [](TFmain& w) { w.N_poisk_scorClick(); }},
      {"device search", nullptr, [](TFmain& w) { w.N_poisk_priborClick(); }},
      {"answer check", nullptr, [](TFmain& w) { w.N_yes_otvetClick(); }},
  };
  return actions;
}

// Only what legitimately differs from run to run: the simulator's and the private
// directories' names, pseudo-terminal numbers, dates, clock times and the searches' durations.
QString Normalised(QString text) {
  // The directory paths are replaced first, before the patterns below can alter a piece of them.
  // An unset variable gives an empty string, which is skipped.
  for (const char* var : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) {
    const QString dir = QString::fromLocal8Bit(qgetenv(var));
    if (!dir.isEmpty()) text.replace(dir, QStringLiteral("<%1>").arg(QLatin1String(var)));
  }
  // Static, so each pattern is compiled only once for all the steps.
  static const QRegularExpression sim(QStringLiteral("uitest\\d+"));
  static const QRegularExpression pty(QStringLiteral("/dev/pts/\\d+"));
  // For example, "01.12.2026" becomes "<date>" and "10:00:00.123" becomes "<time>".
  static const QRegularExpression date(QStringLiteral("\\b\\d{1,2}\\.\\d{1,2}\\.\\d{2,4}\\b"));
  static const QRegularExpression time(
      QStringLiteral("\\b\\d{1,2}:\\d{2}:\\d{2}(?:[.,:]\\d{1,3})?\\b"));
  text.replace(sim, QStringLiteral("<sim>"));
  text.replace(pty, QStringLiteral("/dev/pts/<n>"));
  text.replace(date, QStringLiteral("<date>"));
  text.replace(time, QStringLiteral("<time>"));
  // The searches' durations.
  static const QRegularExpression step(QStringLiteral("\\(\\d+:\\d{3} мс\\)"));
  // "(12:345 мс)" becomes "(<ms> мс)", and "всего: 1:02.345" becomes "всего: <duration>".
  static const QRegularExpression total(QStringLiteral("всего: \\d+:\\d{2}\\.\\d{3}"));
  text.replace(step, QStringLiteral("(<ms> мс)"));
  text.replace(total, QStringLiteral("всего: <duration>"));
  return text;
}

// Backslashes are doubled before newlines become "\n". In the other order the new "\n" would have
// its backslash doubled as well. A newline in a text thus keeps each recorded entry on one line.
QString Quoted(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), "\\n");
  return QLatin1Char('"') + Normalised(out) + QLatin1Char('"');
}

// Every named control that shows something the user reads or chooses, by name, with its
// state. The clock, the UART2 check's listing and the lists are reported on their own.
std::map<QString, QString> Controls(TFmain& w) {
  std::map<QString, QString> out;
  // The lists, the status bar, the memo and the date and time edits are reported on their own or
  // left out, as the file's comments say. Their children are skipped with them.
  const QList<QWidget*> skip = {w.ListBox1,     w.LBtuda,        w.LBsuda,       w.StatusBar1,
                                w.ports->Memo1, w.Edit_cur_date, w.Edit_cur_time};
  QWidget* waitBox = internals::WaitBox();
  for (QWidget* c : w.findChildren<QWidget*>()) {
    bool skipped = false;
    for (QWidget* s : skip) skipped = skipped || c == s || s->isAncestorOf(c);
    QString name = c->objectName();
    // Unnamed widgets and Qt's internal "qt_" widgets carry no name to record.
    if (skipped || name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
    // The search's wait box is a window of its own.
    if (waitBox && waitBox->isAncestorOf(c)) name = QStringLiteral("Fmsg.") + name;
    QString value;
    // The first cast that matches decides a control's form, so the order of these checks matters.
    if (auto* le = qobject_cast<LabeledEdit*>(c)) {
      value = Quoted(le->text());
    } else if (auto* e = qobject_cast<Edit*>(c)) {
      value = Quoted(e->text());
    } else if (auto* g = qobject_cast<RadioGroup*>(c)) {
      value = QString::number(g->itemIndex());
    } else if (auto* d = qobject_cast<DropDownList*>(c)) {
      value = QString::number(d->itemIndex()) + " " + Quoted(d->currentText());
    } else if (auto* b = qobject_cast<QCheckBox*>(c)) {
      value = b->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    } else if (auto* u = qobject_cast<UpDown*>(c)) {
      value = QStringLiteral("%1 %2..%3").arg(u->position()).arg(u->min()).arg(u->max());
    } else if (auto* l = qobject_cast<QLabel*>(c)) {
      value = Quoted(l->text());
    } else {
      // Widgets of any other kind, such as plain buttons, are not recorded.
      continue;
    }
    // Visibility and enabled state are part of the value, so a control being hidden or disabled
    // shows up as a change.
    if (c->isHidden()) value += QLatin1String(" hidden");
    if (!c->isEnabled()) value += QLatin1String(" disabled");
    // Keyed by object name: the output comes sorted, and a later control with the same name
    // replaces an earlier one.
    out[name] = value;
  }
  return out;
}

// For address 1, function 3, start 0, count 5 at 115200, answered and carrying values 7 and 9,
// this gives "    1 03 0000 x5 @115200 = 7 9".
QString Request(const sim::RequestRecord& r) {
  QString line = QString::asprintf("  %3u %02u %04u x%u @%u%s", r.address, r.function, r.start,
                                   r.count, r.baud, r.answered ? "" : " unanswered");
  if (!r.values.empty()) {
    line += QLatin1String(" =");
    for (uint16_t v : r.values) line += QLatin1Char(' ') + QString::number(v);
  }
  return line + QLatin1Char('\n');
}

// Lines("information", {"a"}) gives " information: 1" followed by a line "  \"a\"". The count
// makes an empty list visible too.
QString Lines(const char* title, const QStringList& lines) {
  QString out = QStringLiteral(" %1: %2\n").arg(QLatin1String(title)).arg(lines.size());
  for (const QString& l : lines) out += QStringLiteral("  ") + Quoted(l) + QLatin1Char('\n');
  return out;
}

// One action against one fault in a window of its own, as text.
class Step : public WindowFixture {
 public:
  // Each Step is its own fixture, with a fresh simulator and window. No action can then leave
  // state that the next fault's run would see.
  explicit Step(const Action& action) : action_(action) {
    sim::Simulator::Options options;
    // One simulated device, {1, 115200}, matching the speed written to the settings next.
    options.devices = {{1, 115200}};
    const QString speed = QStringLiteral("СКОРОСТЬ=115200\n");
    internals::Quicken();
    // A generous wait while setting up. run lowers it to the margin before the action.
    internals::AllowLatency(1000);  // setting up sees only prompt answers
    if (action.startup) {
      startSimulator(options);
      writeSettingsForSimulator(speed);
      createWindow();
    } else {
      // Every other action starts from a window that is already connected.
      ConnectedWindow(*this, options, speed);
    }
    // Created only once the window exists, since the box takes the window as its parent.
    internals::CreateWaitBox(&window(), &wait_);
    // This runs before run adds any fault, so the preparation always meets an answering device.
    if (action.prepare) action.prepare(window(), simulator());
    // Requests, information lines and boxes from setting up are cleared, so the recording holds
    // only the action's own.
    simulator().clearRequests();
    window().ListBox1->clear();
    boxes().clear();
  }
  // The body runs before wait_ is destroyed, so Fmsg is already null when the box goes.
  ~Step() { internals::Restore(); }

  // The window as the action finds it.
  QString state() {
    // Written once per action, before the first fault, as the full list of controls. Each run
    // after it lists only the differences.
    QString out = QStringLiteral("= window before: %1\n").arg(QLatin1String(action_.name));
    for (const auto& [name, value] : Controls(window())) out += "  " + name + " " + value + "\n";
    return out + panels();
  }

  QString run(const Fault& fault) {
    TFmain& w = window();
    sim::Simulator& s = simulator();
    // These snapshots let run report what the action changed, and whether the packet views moved.
    const std::map<QString, QString> before = Controls(w);
    const QStringList tuda = w.LBtuda->lines(), suda = w.LBsuda->lines();
    // Prompt replies get kLoadMarginMs, while silent and late faults get no extra wait.
    internals::AllowLatency(Answers(fault) ? kLoadMarginMs : 0);
    if (fault.rule) {
      std::string error;
      // A rule the simulator refuses ends the whole test program, since the recording would
      // otherwise leave that fault out unnoticed.
      if (!s.addFault(fault.rule, &error)) qFatal("fault %s: %s", fault.rule, error.c_str());
    }
    action_.act(w);
    QString out =
        QStringLiteral("== %1 / %2\n").arg(QLatin1String(action_.name), QLatin1String(fault.name));
    // The action's last request may still be on its way into the log.
    std::vector<sim::RequestRecord> log;
    // The log comes from marker::RequestsBefore. When that reports failure the run stops, because
    // a recording missing requests could not be compared.
    if (!marker::RequestsBefore(s, &log)) qFatal("the marker request did not arrive");
    out += QStringLiteral(" requests: %1\n").arg(log.size());
    for (const sim::RequestRecord& r : log) out += Request(r);
    out += Lines("information", w.ListBox1->lines());
    out += Lines("message boxes", boxes().texts());
    // The full packet views are written only when either one changed. Otherwise a single line
    // keeps the recording shorter.
    if (w.LBtuda->lines() != tuda || w.LBsuda->lines() != suda) {
      out += Lines("packet sent", w.LBtuda->lines());
      out += Lines("packet received", w.LBsuda->lines());
    } else {
      out += QStringLiteral(" packet view unchanged\n");
    }
    out += panels();
    out += QStringLiteral(" changed:\n");
    const std::map<QString, QString> after = Controls(w);
    // Each control gets "new value", "old -> new" or, in the loop below, "gone". Unchanged
    // controls are left out.
    for (const auto& [name, value] : after) {
      const auto it = before.find(name);
      if (it == before.end()) {
        out += QStringLiteral("  %1 new %2\n").arg(name, value);
      } else if (it->second != value) {
        out += QStringLiteral("  %1 %2 -> %3\n").arg(name, it->second, value);
      }
    }
    for (const auto& [name, value] : before) {
      if (!after.count(name)) out += QStringLiteral("  %1 gone\n").arg(name);
    }
    // The flag is recorded after every action, so a fault that clears or sets it shows up.
    out += QStringLiteral(" link %1\n").arg(w.LinkConfirmed ? "confirmed" : "not confirmed");
    out += QStringLiteral(" title %1\n").arg(Quoted(w.windowTitle()));
    return out;
  }

 private:
  // Every panel's text, in order, written the same way as the lists.
  QString panels() {
    QStringList texts;
    for (int i = 0; i < window().StatusBar1->panelCount(); ++i)
      texts << window().StatusBar1->panelText(i);
    return Lines("status bar", texts);
  }

  // A reference: the Action must outlive the Step. In Record it is an element of a static vector.
  const Action& action_;
  // Owns the search's wait box for the life of the step. Restore clears the global pointer to it
  // first.
  std::unique_ptr<TFmsg> wait_;
};

// Each action runs against all 13 faults, each in a new Step. With 5 link actions the link
// recording holds 65 runs.
QString Record(const std::vector<Action>& actions) {
  QString out;
  for (const Action& action : actions) {
    for (const Fault& fault : kFaults) {
      Step step(action);
      if (&fault == &kFaults[0]) out += step.state();
      out += step.run(fault);
      // A failed QVERIFY inside a prepare lambda only returns from that lambda. This check stops
      // the recording at the first failure instead.
      if (QTest::currentTestFailed()) return out;
    }
  }
  return out;
}

// The lines where the two texts part, with a little context, in the manner of a unified diff.
QString DiffExcerpt(const QString& expected, const QString& actual) {
  // head counts the leading lines both texts share, and tail the trailing ones. tail is bounded by
  // what is left after head, so the two never overlap.
  const QStringList a = expected.split(QLatin1Char('\n'));
  const QStringList b = actual.split(QLatin1Char('\n'));
  int head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  int tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  const int context = 3, limit = 40;
  const int from = std::max(0, head - context);
  // Both sides start at the same line because everything before head is common. For a = [x, y, z]
  // and b = [x, q, z] this gives head 1 and tail 1, then " x", "-y", "+q", " z".
  QString out = QStringLiteral("--- recorded\n+++ now\n@@ -%1 +%1 @@\n").arg(from + 1);
  for (int i = from; i < head; ++i) out += QLatin1Char(' ') + a[i] + QLatin1Char('\n');
  // At most 40 lines are shown per side, with "-..." or "+..." marking the rest.
  for (int i = head; i < a.size() - tail && i < head + limit; ++i)
    out += QLatin1Char('-') + a[i] + QLatin1Char('\n');
  if (a.size() - tail - head > limit) out += QLatin1String("-...\n");
  for (int i = head; i < b.size() - tail && i < head + limit; ++i)
    out += QLatin1Char('+') + b[i] + QLatin1Char('\n');
  if (b.size() - tail - head > limit) out += QLatin1String("+...\n");
  // Up to three shared lines after the change, taken from the recorded text.
  for (int i = a.size() - tail; i < std::min<int>(a.size(), a.size() - tail + context); ++i)
    out += QLatin1Char(' ') + a[i] + QLatin1Char('\n');
  return out;
}

void Check(const char* file, const QString& actual) {
  // One file per slot, named after it, in the directory the build provides.
  const QString path = QStringLiteral(R740_REFERENCE_DIR "/%1.txt").arg(QLatin1String(file));
  const QByteArray bytes = actual.toUtf8();
  QFile f(path);
  // In this mode the file is overwritten and nothing is compared, so the test passes whatever the
  // program does.
  if (qEnvironmentVariableIntValue("R740_REFERENCE_WRITE") == 1) {
    QDir().mkpath(QStringLiteral(R740_REFERENCE_DIR));
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
    return;
  }
  // A missing file fails the test, and the message names the variable that writes it.
  QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path + " missing; R740_REFERENCE_WRITE=1"));
  const QByteArray recorded = f.readAll();
  // The UTF-8 bytes are compared, so any difference fails, even one in spacing. Only the excerpt
  // is shown.
  if (recorded != bytes) {
    QFAIL(qPrintable(path + " differs:\n" +
                     DiffExcerpt(QString::fromUtf8(recorded), QString::fromUtf8(bytes))));
  }
}

}  // namespace

class ReferenceTest : public QObject {
  Q_OBJECT

 private slots:
  // Each slot records one group of actions and checks it against its own file.
  void link() { Check("link", Record(LinkActions())); }
  void configuration() { Check("configuration", Record(ConfigActions())); }
  void ports() { Check("ports", Record(PortActions())); }
  void calibration() { Check("calibration", Record(CalibrationActions())); }
  void searches() { Check("searches", Record(SearchActions())); }
};

// Numbers are shown in the system's locale; the recording holds them as C.UTF-8 writes them.
int main(int argc, char** argv) {
  // Set before QApplication is built, so the program runs in the C.UTF-8 locale from the start.
  qputenv("LC_ALL", "C.UTF-8");
  QApplication app(argc, argv);
  ReferenceTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "reference_test.moc"
