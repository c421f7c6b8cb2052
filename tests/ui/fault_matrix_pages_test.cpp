// Line faults against the reads and writes of the configuration and port-parameter pages.

#include "fault_matrix.h"

using namespace matrix;

namespace {

// Built once on first call as a function-local static, so every call returns the same vector and
// both slots below see the same operations in the same order. Each entry pairs an optional
// preparation step, which may be null, with the action under test and the kind of report expected
// from it.
const std::vector<Op>& Ops() {
  static const std::vector<Op> ops = {
      {"output kind selector",
       Report::Lines,
       1,
       nullptr,
       [](TFmain& w) {
         // Clicks whichever item is not selected now: item 1 selected gives a click on 0, anything
         // else, including no selection, gives a click on 1, so the click always changes the
         // selection.
         w.RGtyp_output1->button(w.RGtyp_output1->itemIndex() == 1 ? 0 : 1)->click();
       },
       {QStringLiteral("RGtyp_output1")}},
      {"scale limit", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.LEminSCL->setText(QStringLiteral("12.5")); },
       [](TFmain& w) { w.SBwr_minSCL->click(); }},
      {"nominal current", Report::OwnLine, 1,
       [](TFmain& w, sim::Simulator&) { w.LEnominalI_for75mB->setText(QStringLiteral("123")); },
       [](TFmain& w) { w.SBwr_nominalI_for75mB->click(); }},
      {"reject count", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) {
         // Both panels on, as the user makes the counting options usable.
         static_cast<QAbstractButton*>(w.ChBox_panel1)->click();
         static_cast<QAbstractButton*>(w.ChBox_dop)->click();
         // Moves the counter to 3, or to 4 when it already stands at 3, so the value to be written
         // always differs from the shown one.
         w.UpDown_kol_rejectbits->setPosition(w.UpDown_kol_rejectbits->position() == 3 ? 4 : 3);
       },
       [](TFmain& w) { w.SBwr_kol_rejectbits->click(); }},
      {"scale limit read on click", Report::None, 0, nullptr, [](TFmain& w) { w.LEmaxSCLClick(); }},
      {"RS-485 address", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.Eint_sysnum->setText(QStringLiteral("5")); },
       [](TFmain& w) { w.SBint_write_sysnum->click(); }},
      {"RS-485 speed", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.CBint_scor->setItemIndex(3); },
       [](TFmain& w) { w.SBint_write_scor->click(); }},
      // The stop-bit write notes its request at the head of the status line.
      {"RS-485 stop bits",
       Report::Lines,
       1,
       [](TFmain& w, sim::Simulator&) { w.CBint_stopbit->setItemIndex(1); },
       [](TFmain& w) { w.SBint_write_stopbit->click(); },
       {},
       0,
       " 10 0803 "},
      {"UART2 pause", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.Euart2_tUart->setText(QStringLiteral("700")); },
       [](TFmain& w) { w.SBuart2_tUart->click(); }},
      {"UART2 address", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.Euart2_sysnum->setText(QStringLiteral("9")); },
       [](TFmain& w) { w.SBuart2_sysnum->click(); }},
      {"UART2 speed", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.CBuart2_scor->setItemIndex(3); },
       [](TFmain& w) { w.SBuart2_scor->click(); }},
      {"UART2 parity", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.CBuart2_parity->setItemIndex(2); },
       [](TFmain& w) { w.SBuart2_parity->click(); }},
      {"UART2 stop bits", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.CBuart2_stopbit->setItemIndex(1); },
       [](TFmain& w) { w.SBuart2_stopbit->click(); }},
      {"RS-485 line read", Report::None, 0, nullptr,
       [](TFmain& w) { w.SBint_read_sysnum->click(); }},
      // The forwarding read-back and the UART2 line report; the page was shown before.
      {"port page show", Report::Lines, 2, [](TFmain& w, sim::Simulator&) { w.TabSheet2Show(); },
       [](TFmain& w) { w.TabSheet2Show(); }},
      {"UART2 forwarding switch",
       Report::Lines,
       1,
       nullptr,
       [](TFmain& w) {
         // The same toggle as the output kind selector: item 1 becomes 0 and anything else becomes
         // 1, so the switch always changes.
         w.RG_enableUart2->button(w.RG_enableUart2->itemIndex() == 1 ? 0 : 1)->click();
       },
       {QStringLiteral("RG_enableUart2")}},
      {"meter ratio", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.LEkTransI->setText(QStringLiteral("321")); },
       [](TFmain& w) { w.SB_write_kTransI->click(); }},
      {"meter number", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.Enum_parMI_forInput->setText(QStringLiteral("7")); },
       [](TFmain& w) { w.SBwr_num_parMI_forInput->click(); }},
      {"forwarding read-back", Report::Lines, 1, nullptr,
       [](TFmain& w) { w.SB_read_parsUart2->click(); }},
      // The packet lists show the device's receiver and packet; a failed write leaves them so.
      {"display board packet", Report::Lines, 1,
       [](TFmain& w, sim::Simulator& s) {
         // The register is set in the simulator first and then read back through the window, so
         // the packet lists start from that device state before the click under test instead of
         // from whatever an earlier row left.
         QVERIFY(s.setRegister(1, reg::HR_Uart2Packet, 0));
         w.SB_read_parsUart2Click();
       },
       [](TFmain& w) { w.RGpacketUart2_Tablo->button(7)->click(); }},
      {"meter packet", Report::Lines, 1,
       [](TFmain& w, sim::Simulator& s) {
         // The same preparation as the display board row, with the register at 256 instead of 0
         // before the read-back.
         QVERIFY(s.setRegister(1, reg::HR_Uart2Packet, 256));
         w.SB_read_parsUart2Click();
       },
       [](TFmain& w) { w.RGpacketUart2_MI->button(3)->click(); }},
      // The receiver chosen above the list goes out with the packet; a failed write shows the
      // device's receiver again.
      {"meter packet with a new receiver",
       Report::Lines,
       1,
       [](TFmain& w, sim::Simulator& s) {
         // Order matters here: the read-back sets the lists to the device's receiver, so the new
         // receiver is picked only after it; picked before, the read would undo the choice.
         QVERIFY(s.setRegister(1, reg::HR_Uart2Packet, 0));
         w.SB_read_parsUart2Click();
         w.RGdeviceUart2->button(1)->click();
       },
       [](TFmain& w) { w.RGpacketUart2_MI->button(3)->click(); },
       {QStringLiteral("RGdeviceUart2")}},
  };
  return ops;
}

// One late-reply case, which reuses the "port page show" operation looked up by its name and gives
// the register range "48-51" as its rule.
const std::vector<LateCase>& LateCases() {
  static const std::vector<LateCase> cases = {{Named(Ops(), "port page show"), "48-51"}};
  return cases;
}

}  // namespace

class FaultMatrixPagesTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls this data slot first to fill the data table and then runs faults once per row;
  // both slots take the same Ops() vector, so rows and operations line up.
  void faults_data() { AddRows(Ops()); }
  void faults() { RunRow(Ops()); }

  // The forwarding's HR 48-51 is followed by the UART2 line's HR 2052-2056.
  void lateIntoNextExchange_data() { AddLateRows(LateCases()); }
  // The same pairing of a data slot and a run slot, here over LateCases().
  void lateIntoNextExchange() { RunLateRow(LateCases()); }
};

// Supplies main(), which creates the application object and runs the private slots of the class in
// declaration order.
QTEST_MAIN(FaultMatrixPagesTest)
#include "fault_matrix_pages_test.moc"
