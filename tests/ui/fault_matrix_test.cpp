// Every operation that talks to the device against every line fault the simulator can make,
// as one table of rows run by one test; the checks are in fault_matrix.h.
#include "fault_matrix.h"

#include <cstring>

#include "calibration/calibration_page.h"
#include "config/config_page.h"
#include "config/ports_page.h"

using namespace matrix;

namespace {

// The start-up connection, the read-outs, a polling tick and the UART2 check.
const std::vector<Op>& LinkOps() {
  static const std::vector<Op> ops = {
      {"start-up connection", Report::Startup, 1, nullptr, [](TFmain& w) { w.FormActivate(); }},
      // The configuration, the calibration block and channel 2's duties report; the rest is
      // silent.
      {"read-out", Report::Lines, 3, nullptr, [](TFmain& w) { w.config->Bzapros->click(); }},
      // The measured values read when the first page is shown; their failures are silent.
      {"first page show", Report::None, 0, nullptr,
       [](TFmain& w) { emit w.TabSheet1->pageShow(); }},
      {"polling tick",
       Report::PollTick,
       1,
       [](TFmain& w, sim::Simulator&) {
         w.config->RGtyp_opros->setItemIndex(0);
         w.ToolButton_Pusk->click();
         w.Timer_opros->stop();  // the row runs its one tick itself
       },
       [](TFmain& w) { w.Timer_oprosTimer(); },
       {QStringLiteral("RGtyp_opros")}},
      {"UART2 check",
       Report::Uart2Check,
       0,
       [](TFmain& w, sim::Simulator& s) {
         s.setRegister(1, reg::HR_uart2_scor, SpeedToCode(w.connection().MonitorSettings.baud));
         s.setRegister(1, reg::HR_uart2_tUart, 200);
         s.setRegister(1, reg::HR_Uart2Packet, 0);
         s.setRegister(1, reg::HR_enableUart2, 1);
         w.connection().Image.deviceUart2 = 0;
         w.connection().Image.packetUart2 = 0;
         w.connection().Image.enableUart2 = 1;
         w.ports->ChBox_1->setChecked(true);
         w.ports->ChBox_2->setChecked(true);
       },
       [](TFmain& w) { w.ports->B_prov_simulUart2->click(); },
       {},
       300},
  };
  return ops;
}

// The reads and writes of the configuration and port-parameter pages.
const std::vector<Op>& PageOps() {
  static const std::vector<Op> ops = {
      {"output kind selector",
       Report::Lines,
       1,
       nullptr,
       [](TFmain& w) {
         w.config->RGtyp_output1->button(w.config->RGtyp_output1->itemIndex() == 1 ? 0 : 1)
             ->click();
       },
       {QStringLiteral("RGtyp_output1")}},
      {"scale limit", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.config->LEminSCL->setText(QStringLiteral("12.5")); },
       [](TFmain& w) { w.config->SBwr_minSCL->click(); }},
      {"nominal current", Report::OwnLine, 1,
       [](TFmain& w, sim::Simulator&) {
         w.config->LEnominalI_for75mB->setText(QStringLiteral("123"));
       },
       [](TFmain& w) { w.config->SBwr_nominalI_for75mB->click(); }},
      {"reject count", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) {
         // Both panels on, as the user makes the counting options usable.
         static_cast<QAbstractButton*>(w.config->ChBox_panel1)->click();
         static_cast<QAbstractButton*>(w.config->ChBox_dop)->click();
         w.config->UpDown_kol_rejectbits->setPosition(
             w.config->UpDown_kol_rejectbits->position() == 3 ? 4 : 3);
       },
       [](TFmain& w) { w.config->SBwr_kol_rejectbits->click(); }},
      {"scale limit read on click", Report::None, 0, nullptr,
       [](TFmain& w) { w.config->LEmaxSCLClick(); }},
      {"RS-485 address", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.ports->Eint_sysnum->setText(QStringLiteral("5")); },
       [](TFmain& w) { w.ports->SBint_write_sysnum->click(); }},
      {"RS-485 speed", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.ports->CBint_scor->setItemIndex(3); },
       [](TFmain& w) { w.ports->SBint_write_scor->click(); }},
      // The stop-bit write notes its request at the head of the status line.
      {"RS-485 stop bits",
       Report::Lines,
       1,
       [](TFmain& w, sim::Simulator&) { w.ports->CBint_stopbit->setItemIndex(1); },
       [](TFmain& w) { w.ports->SBint_write_stopbit->click(); },
       {},
       0,
       " 10 0803 "},
      {"UART2 pause", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.ports->Euart2_tUart->setText(QStringLiteral("700")); },
       [](TFmain& w) { w.ports->SBuart2_tUart->click(); }},
      {"UART2 address", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.ports->Euart2_sysnum->setText(QStringLiteral("9")); },
       [](TFmain& w) { w.ports->SBuart2_sysnum->click(); }},
      {"UART2 speed", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.ports->CBuart2_scor->setItemIndex(3); },
       [](TFmain& w) { w.ports->SBuart2_scor->click(); }},
      {"UART2 parity", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.ports->CBuart2_parity->setItemIndex(2); },
       [](TFmain& w) { w.ports->SBuart2_parity->click(); }},
      {"UART2 stop bits", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.ports->CBuart2_stopbit->setItemIndex(1); },
       [](TFmain& w) { w.ports->SBuart2_stopbit->click(); }},
      {"RS-485 line read", Report::None, 0, nullptr,
       [](TFmain& w) { w.ports->SBint_read_sysnum->click(); }},
      // The forwarding read-back and the UART2 line report; the page was shown before.
      {"port page show", Report::Lines, 2,
       [](TFmain& w, sim::Simulator&) { w.ports->TabSheet2Show(); },
       [](TFmain& w) { w.ports->TabSheet2Show(); }},
      {"UART2 forwarding switch",
       Report::Lines,
       1,
       nullptr,
       [](TFmain& w) {
         w.ports->RG_enableUart2->button(w.ports->RG_enableUart2->itemIndex() == 1 ? 0 : 1)
             ->click();
       },
       {QStringLiteral("RG_enableUart2")}},
      {"meter ratio", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.ports->LEkTransI->setText(QStringLiteral("321")); },
       [](TFmain& w) { w.ports->SB_write_kTransI->click(); }},
      {"meter number", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) {
         w.ports->Enum_parMI_forInput->setText(QStringLiteral("7"));
       },
       [](TFmain& w) { w.ports->SBwr_num_parMI_forInput->click(); }},
      {"forwarding read-back", Report::Lines, 1, nullptr,
       [](TFmain& w) { w.ports->SB_read_parsUart2->click(); }},
      // The packet lists show the device's receiver and packet; a failed write leaves them so.
      {"display board packet", Report::Lines, 1,
       [](TFmain& w, sim::Simulator& s) {
         QVERIFY(s.setRegister(1, reg::HR_Uart2Packet, 0));
         w.ports->SB_read_parsUart2Click();
       },
       [](TFmain& w) { w.ports->RGpacketUart2_Tablo->button(7)->click(); }},
      {"meter packet", Report::Lines, 1,
       [](TFmain& w, sim::Simulator& s) {
         QVERIFY(s.setRegister(1, reg::HR_Uart2Packet, 256));
         w.ports->SB_read_parsUart2Click();
       },
       [](TFmain& w) { w.ports->RGpacketUart2_MI->button(3)->click(); }},
      // The receiver chosen above the list goes out with the packet; a failed write shows the
      // device's receiver again.
      {"meter packet with a new receiver",
       Report::Lines,
       1,
       [](TFmain& w, sim::Simulator& s) {
         QVERIFY(s.setRegister(1, reg::HR_Uart2Packet, 0));
         w.ports->SB_read_parsUart2Click();
         w.ports->RGdeviceUart2->button(1)->click();
       },
       [](TFmain& w) { w.ports->RGpacketUart2_MI->button(3)->click(); },
       {QStringLiteral("RGdeviceUart2")}},
  };
  return ops;
}

// The input calibration, the PWM points, the EEPROM store and the duty ranges.
const std::vector<Op>& CalibrationOps() {
  static const std::vector<Op> ops = {
      {"0 % measurement", Report::Lines, 1, nullptr,
       [](TFmain& w) { w.calibration->BreadNewCal0->click(); }},
      {"100 % measurement", Report::Lines, 1, nullptr,
       [](TFmain& w) { w.calibration->BreadNewCal100->click(); }},
      {"0 % point write", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.calibration->BreadNewCal0->click(); },
       [](TFmain& w) { w.calibration->SB_writeMinFreq->click(); }},
      {"100 % point write", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.calibration->BreadNewCal100->click(); },
       [](TFmain& w) { w.calibration->SB_writeMaxFreq->click(); }},
      {"stored points read", Report::Lines, 1, nullptr,
       [](TFmain& w) { w.calibration->BreadDiapFreq->click(); }},
      {"PWM step written at once",
       Report::Box,
       1,
       [](TFmain& w, sim::Simulator&) {
         w.calibration->B_old_PWM->click();  // a duty is stepped only once read
         w.calibration->RGcalPWM_var_write->setItemIndex(0);
         w.calibration->E_PWML1_new->setText(QStringLiteral("1000"));
       },
       [](TFmain& w) { w.calibration->UpDown_PWML1->step(UpDown::Up); },
       // The step itself stands; only the device did not take it.
       {QStringLiteral("E_PWML1_new"), QStringLiteral("UpDown_PWML1")}},
      {"PWM point save", Report::Box, 1,
       [](TFmain& w, sim::Simulator&) {
         w.calibration->B_old_PWM->click();  // a duty is saved only once read
         w.calibration->E_PWMH1_new->setText(QStringLiteral("3100"));
       },
       [](TFmain& w) { w.calibration->SB_save_PWMH1->click(); }},
      {"PWM mode", Report::Lines, 1, nullptr,
       [](TFmain& w) {
         w.calibration->RG_st_main->button(w.calibration->RG_st_main->itemIndex() == 4 ? 3 : 4)
             ->click();
       }},
      {"EEPROM store", Report::Lines, 1, nullptr,
       [](TFmain& w) { w.calibration->SBwr_PWMsToEprom->click(); }},
      // The four duties are shown together or not at all; a failed read stops with its line.
      {"PWM duties read", Report::Lines, 1, nullptr,
       [](TFmain& w) { w.calibration->B_old_PWM->click(); }},
      {"PWM duty read on click", Report::Lines, 1, nullptr,
       [](TFmain& w) { emit w.calibration->E_PWMH1->click(); }},
      {"duty range read", Report::Lines, 1, nullptr,
       [](TFmain& w) { w.calibration->SB_readPWM1->click(); }},
      // One line per channel; the page was shown before.
      {"calibration page show", Report::Lines, 2,
       [](TFmain& w, sim::Simulator&) { emit w.TabSheet3->pageShow(); },
       [](TFmain& w) { emit w.TabSheet3->pageShow(); }},
      {"duty range write", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) {
         w.calibration->LE_minPWM1L->setText(QStringLiteral("400"));
       },
       [](TFmain& w) { w.calibration->SB_write_minPWM1L->click(); }},
  };
  return ops;
}

// The address, speed and device searches and the answer check.
const std::vector<Op>& SearchOps() {
  static const std::vector<Op> ops = {
      {"address search", Report::NumberSearch, 0, nullptr, [](TFmain& w) { w.N_poisk_numClick(); }},
      {"speed search", Report::SpeedSearch, 0, nullptr, [](TFmain& w) { w.N_poisk_scorClick(); }},
      {"device search", Report::DeviceSearch, 0, nullptr,
       [](TFmain& w) { w.N_poisk_priborClick(); }},
      {"answer check", Report::AnswerCheck, 0, nullptr, [](TFmain& w) { w.N_yes_otvetClick(); }},
  };
  return ops;
}

const Op* Named(const std::vector<Op>& ops, const char* name) {
  for (const Op& op : ops) {
    if (std::strcmp(op.name, name) == 0) return &op;
  }
  qFatal("no operation %s", name);
}

// A reply that comes late into an operation's next request of the same function and count: at
// 9600 baud, with the margin for a loaded machine, the master gives up after 162 ms and then
// waits for 162 ms of quiet; the reply begins 240 ms after the request, well past the one and
// well inside the other. A loaded machine may still take it in time, so the report may be
// missing.
FaultCase LateInto(const char* name, const char* rule) {
  return FaultCase{name, rule, 65535, " нет ответа ", true};
}

// Only some of the operation's requests fail.
FaultCase SomeFail(const char* name, const char* rule) {
  return FaultCase{name, rule, 0, "", true};
}

// The table: every operation with every fault, the fault-free row first, then the faults on
// single requests.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> r;
    const std::pair<const char*, const std::vector<Op>*> parts[] = {
        {"link", &LinkOps()},
        {"pages", &PageOps()},
        {"calibration", &CalibrationOps()},
        {"search", &SearchOps()}};
    for (const auto& [part, ops] : parts) {
      for (const Op& op : *ops) {
        for (const FaultCase& fault : kFaults) r.push_back({part, &op, fault});
      }
    }
    // HR 28-31 is followed by HR 12-15, IR 21-22 by IR 23-24.
    r.push_back({"link", Named(LinkOps(), "read-out"),
                 LateInto("late reply to 28-31", "late:240 28-31 times=1"), 9600});
    r.push_back({"link", Named(LinkOps(), "polling tick"),
                 LateInto("late reply to 21-22", "late:240 21-22 times=1"), 9600});
    // The probe answers, the measured values fail: no line, the shown values stay, polling
    // goes on.
    const Op* tick = Named(LinkOps(), "polling tick");
    r.push_back({"link", tick, SomeFail("values silent", "silent 0-45")});
    r.push_back({"link", tick, SomeFail("values refused", "exception:4 0-45")});
    r.push_back({"link", tick, SomeFail("values with a bad CRC", "badcrc 0-45")});
    // The forwarding's HR 48-51 is followed by the UART2 line's HR 2052-2056.
    r.push_back({"pages", Named(PageOps(), "port page show"),
                 LateInto("late reply to 48-51", "late:240 48-51 times=1"), 9600});
    // Channel 1's duty range is followed by channel 2's, of the same length.
    r.push_back({"calibration", Named(CalibrationOps(), "calibration page show"),
                 LateInto("late reply to 16-21", "late:240 16-21 times=1"), 9600});
    return r;
  }();
  return rows;
}

void AddRows(const char* part) {
  QTest::addColumn<int>("row");
  const std::vector<Row>& rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (std::strcmp(rows[i].part, part) == 0) {
      QTest::addRow("%s / %s", rows[i].op->name, rows[i].fault.name) << int(i);
    }
  }
}

void Run() {
  QFETCH(int, row);
  RunRow(Rows()[row]);
}

}  // namespace

// One test function per part of the window, so that each ctest entry stays short.
class FaultMatrixTest : public QObject {
  Q_OBJECT

 private slots:
  void link_data() { AddRows("link"); }
  void link() { Run(); }
  void pages_data() { AddRows("pages"); }
  void pages() { Run(); }
  void calibration_data() { AddRows("calibration"); }
  void calibration() { Run(); }
  void search_data() { AddRows("search"); }
  void search() { Run(); }
};

QTEST_MAIN(FaultMatrixTest)
#include "fault_matrix_test.moc"
