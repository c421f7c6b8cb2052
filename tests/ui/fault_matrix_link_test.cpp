// Line faults against the start-up connection, the read-outs, a polling tick and the UART2
// check.
#include "fault_matrix.h"

using namespace matrix;

namespace {

const std::vector<Op>& Ops() {
  static const std::vector<Op> ops = {
      {"start-up connection", Report::Startup, 1, nullptr, [](TFmain& w) { w.FormActivate(); }},
      // The configuration, the calibration block and channel 2's duties report; the rest is
      // silent.
      {"read-out", Report::Lines, 3, nullptr, [](TFmain& w) { w.Bzapros->click(); }},
      // The measured values read when the first page is shown; their failures are silent.
      {"first page show", Report::None, 0, nullptr,
       [](TFmain& w) { emit w.TabSheet1->pageShow(); }},
      {"polling tick",
       Report::PollTick,
       1,
       [](TFmain& w, sim::Simulator&) {
         w.RGtyp_opros->setItemIndex(0);
         w.ToolButton_Pusk->click();
         w.Timer_opros->stop();  // the row runs its one tick itself
       },
       [](TFmain& w) { w.Timer_oprosTimer(); },
       {QStringLiteral("RGtyp_opros")}},
      {"UART2 check",
       Report::Uart2Check,
       0,
       [](TFmain& w, sim::Simulator& s) {
         s.setRegister(1, reg::HR_uart2_scor, SpeedToCode(MonitorSettings.baud));
         s.setRegister(1, reg::HR_uart2_tUart, 200);
         s.setRegister(1, reg::HR_Uart2Packet, 0);
         s.setRegister(1, reg::HR_enableUart2, 1);
         Image.deviceUart2 = 0;
         Image.packetUart2 = 0;
         Image.enableUart2 = 1;
         w.ChBox_1->setChecked(true);
         w.ChBox_2->setChecked(true);
       },
       [](TFmain& w) { w.B_prov_simulUart2->click(); },
       {},
       300},
  };
  return ops;
}

const std::vector<LateCase>& LateCases() {
  static const std::vector<LateCase> cases = {{Named(Ops(), "read-out"), "28-31"},
                                              {Named(Ops(), "polling tick"), "21-22"}};
  return cases;
}

}  // namespace

class FaultMatrixLinkTest : public QObject {
  Q_OBJECT

 private slots:
  void faults_data() { AddRows(Ops()); }
  void faults() { RunRow(Ops()); }

  // HR 28-31 is followed by HR 12-15, IR 21-22 by IR 23-24: the same function and count.
  void lateIntoNextExchange_data() { AddLateRows(LateCases()); }
  void lateIntoNextExchange() { RunLateRow(LateCases()); }

  // The probe answers, the measured values fail: no line, the shown values stay, polling goes
  // on.
  void tickWithFailedValues_data() {
    QTest::addColumn<QString>("rule");
    QTest::newRow("silent") << QStringLiteral("silent 0-45");
    QTest::newRow("refused") << QStringLiteral("exception:4 0-45");
    QTest::newRow("bad CRC") << QStringLiteral("badcrc 0-45");
  }
  void tickWithFailedValues() {
    QFETCH(QString, rule);
    RunPartialRow(*Named(Ops(), "polling tick"), rule.toUtf8().constData());
  }
};

QTEST_MAIN(FaultMatrixLinkTest)
#include "fault_matrix_link_test.moc"
