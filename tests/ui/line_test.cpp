// The read-out on a line as it really behaves: replies that come too late.
#include "frame/value_text.h"
#include "portlib/portlib.h"
#include "window_fixture.h"

namespace {

// Every reply comes 80 ms after its request, well inside the first-byte budget (widened by
// 100 ms so that a loaded machine turns no timely reply into silence). A reply delayed a
// further 120 ms misses its time-out and arrives while the next request awaits its own.
struct SlowLine {
  SlowLine() { SetReplyLatencyAllowance(100); }
  ~SlowLine() { SetReplyLatencyAllowance(0); }
  static sim::Simulator::Options Options() {
    sim::Simulator::Options options;
    options.turnaroundMs = 80;
    return options;
  }
};

}  // namespace

class LineTest : public QObject {
  Q_OBJECT

 private slots:
  // IR 21-22, 23-24 and 25-26 are read by requests of the same shape; the late reply to the
  // first must not become the second's value, nor the second's the third's.
  void lateMeasuredValueShiftsNothing() {
    SlowLine line;
    WindowFixture f;
    TFmain& w = ConnectedWindow(f, SlowLine::Options());
    QVERIFY(f.simulator().addFault("late:120 21", nullptr));  // IR 21-22 only
    w.config->LEoutputI_1->setText(QStringLiteral("kept"));
    w.LEizm_impClick();

    sim::Measurement m;
    QVERIFY(f.simulator().measurement(1, &m));
    QCOMPARE(w.config->LEoutputI_1->text(), QStringLiteral("kept"));
    QCOMPARE(w.config->LEoutputI_2->text(), FormatFixed("%10.4f", m.output[1]));
    QCOMPARE(w.config->LEkFreq_proc->text(), FormatFixed("%10.6f", m.inputSignal));
    QCOMPARE(w.config->LEizm_znSCL->text(), FormatFixed("%10.4f", m.scaled));
  }

  // The late duty read reports its own status; the block after it reads its own registers.
  void lateDutyReportsAndTheNextReadIsItsOwn() {
    SlowLine line;
    WindowFixture f;
    TFmain& w = ConnectedWindow(f, SlowLine::Options());
    QVERIFY(f.simulator().addFault("late:120 16", nullptr));  // HR 16: channel 1's lower duty
    w.config->LEizm_imp->setText(QStringLiteral("old"));
    w.BzaprosClick();

    QCOMPARE(w.ListBox1->lines(), QStringList({QStringLiteral(" 00 0000  нет ответа 0:")}));
    sim::Measurement m;
    QVERIFY(f.simulator().measurement(1, &m));
    QCOMPARE(w.config->LEizm_imp->text(), QString::number(m.pulses));
    QCOMPARE(w.config->LEoutputI_1->text(), FormatFixed("%10.4f", m.output[0]));
  }
};

QTEST_MAIN(LineTest)
#include "line_test.moc"
