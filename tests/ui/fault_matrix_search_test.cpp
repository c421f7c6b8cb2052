// Line faults against the address, speed and device searches and the answer check.
#include "fault_matrix.h"

using namespace matrix;

namespace {

// Each search operation has no preparation step and a count of 0, and carries its own Report kind
// instead of the Report::Lines most page rows use.
const std::vector<Op>& Ops() {
  static const std::vector<Op> ops = {
      {"address search", Report::NumberSearch, 0, nullptr, [](TFmain& w) { w.N_poisk_numClick(); }},
      {"speed search", Report::SpeedSearch, 0, nullptr, [](TFmain& w) { w.N_poisk_scorClick(); }},
      {"device search", Report::DeviceSearch, 0, nullptr,
       [](TFmain& w) { w.N_poisk_priborClick(); }},
      {"answer check", Report::AnswerCheck, 0, nullptr, [](TFmain& w) { w.N_yes_otvetClick(); }},
  };
  return ops;
}

}  // namespace

class FaultMatrixSearchTest : public QObject {
  Q_OBJECT

 private slots:
  // Both slots take the same vector, so each data row matches the operation that faults runs for
  // it.
  void faults_data() { AddRows(Ops()); }
  void faults() { RunRow(Ops()); }
};

QTEST_MAIN(FaultMatrixSearchTest)
#include "fault_matrix_search_test.moc"
