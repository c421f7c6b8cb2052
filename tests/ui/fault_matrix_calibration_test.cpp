// Line faults against the input calibration, the PWM points, the EEPROM store and the duty
// ranges.
#include "fault_matrix.h"

using namespace matrix;

namespace {

const std::vector<Op>& Ops() {
  static const std::vector<Op> ops = {
      {"0 % measurement", Report::Lines, 1, nullptr, [](TFmain& w) { w.BreadNewCal0->click(); }},
      {"100 % measurement", Report::Lines, 1, nullptr,
       [](TFmain& w) { w.BreadNewCal100->click(); }},
      {"0 % point write", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.BreadNewCal0->click(); },
       [](TFmain& w) { w.SB_writeMinFreq->click(); }},
      {"100 % point write", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.BreadNewCal100->click(); },
       [](TFmain& w) { w.SB_writeMaxFreq->click(); }},
      {"stored points read", Report::Lines, 1, nullptr,
       [](TFmain& w) { w.BreadDiapFreq->click(); }},
      {"PWM step written at once",
       Report::Box,
       1,
       [](TFmain& w, sim::Simulator&) {
         w.RGcalPWM_var_write->setItemIndex(0);
         w.E_PWML1_new->setText(QStringLiteral("1000"));
       },
       [](TFmain& w) { w.UpDown_PWML1->step(UpDown::Up); },
       // The step itself stands; only the device did not take it.
       {QStringLiteral("E_PWML1_new"), QStringLiteral("UpDown_PWML1")}},
      {"PWM point save", Report::Box, 1,
       [](TFmain& w, sim::Simulator&) { w.E_PWMH1_new->setText(QStringLiteral("3100")); },
       [](TFmain& w) { w.SB_save_PWMH1->click(); }},
      {"PWM mode", Report::Lines, 1, nullptr,
       [](TFmain& w) { w.RG_st_main->button(w.RG_st_main->itemIndex() == 4 ? 3 : 4)->click(); }},
      {"EEPROM store", Report::Lines, 1, nullptr, [](TFmain& w) { w.SBwr_PWMsToEprom->click(); }},
      // The four duties are shown together or not at all; a failed read stops with its line.
      {"PWM duties read", Report::Lines, 1, nullptr, [](TFmain& w) { w.B_old_PWM->click(); }},
      {"PWM duty read on click", Report::Lines, 1, nullptr,
       [](TFmain& w) { emit w.E_PWMH1->click(); }},
      {"duty range read", Report::Lines, 1, nullptr, [](TFmain& w) { w.SB_readPWM1->click(); }},
      // One line per channel; the page was shown before.
      {"calibration page show", Report::Lines, 2,
       [](TFmain& w, sim::Simulator&) { emit w.TabSheet3->pageShow(); },
       [](TFmain& w) { emit w.TabSheet3->pageShow(); }},
      {"duty range write", Report::Lines, 1,
       [](TFmain& w, sim::Simulator&) { w.LE_minPWM1L->setText(QStringLiteral("400")); },
       [](TFmain& w) { w.SB_write_minPWM1L->click(); }},
  };
  return ops;
}

const std::vector<LateCase>& LateCases() {
  static const std::vector<LateCase> cases = {{Named(Ops(), "calibration page show"), "16-21"}};
  return cases;
}

}  // namespace

class FaultMatrixCalibrationTest : public QObject {
  Q_OBJECT

 private slots:
  void faults_data() { AddRows(Ops()); }
  void faults() { RunRow(Ops()); }

  // Channel 1's duty range is followed by channel 2's, of the same length.
  void lateIntoNextExchange_data() { AddLateRows(LateCases()); }
  void lateIntoNextExchange() { RunLateRow(LateCases()); }
};

QTEST_MAIN(FaultMatrixCalibrationTest)
#include "fault_matrix_calibration_test.moc"
