// The calibration page against the simulator: input calibration points, PWM points with the
// operating mode and the EEPROM store, and the duty ranges.
#include <QPushButton>
#include <QToolButton>
#include <functional>

#include "device/register_map.h"
#include "device/register_table.h"
#include "frame/device_write.h"
#include "platform/sleep.h"
#include "window_fixture.h"

namespace {

// The program's waits, recorded instead of slept; an action may run during one.
class SleepRecorder {
 public:
  // Installs a sleep hook that logs each requested wait in milliseconds and then runs `during`, if
  // set, so a test can change the simulator between two exchanges of one operation without real
  // time passing.
  SleepRecorder() {
    SetSleepFunction([this](uint32_t ms) {
      waits << int(ms);
      if (during) during();
    });
  }
  // An empty function is passed on destruction so later tests are not left with a hook that points
  // at a destroyed recorder.
  ~SleepRecorder() { SetSleepFunction({}); }
  QList<int> waits;
  // Runs inside every recorded wait while set; zeroPoint uses it to add a fault after the first
  // read, so only the second read fails.
  std::function<void()> during;
};

// A write as the simulator logged it: function, start, count and the values.
struct Write {
  // All four members count toward equality, so a comparison catches a wrong register, a wrong
  // count or a wrong value order.
  int function, start, count;
  std::vector<uint16_t> values;
  bool operator==(const Write& o) const {
    return function == o.function && start == o.start && count == o.count && values == o.values;
  }
};

// Keeps only the requests with function 6 or 16, in the order the simulator logged them, so reads
// made by the same action do not affect write comparisons.
std::vector<Write> Writes(const sim::Simulator& s) {
  std::vector<Write> out;
  for (const sim::RequestRecord& r : s.requests()) {
    if (r.function == 6 || r.function == 16)
      out.push_back({r.function, r.start, r.count, r.values});
  }
  return out;
}

// QTest calls this overload to print both sides of a failed QCOMPARE on Write lists. Each write is
// shown as "(function,start,count: v1 v2 ...)". The buffer comes from qstrdup because QTest frees
// it with delete[].
char* toString(const std::vector<Write>& writes) {
  QString text;
  for (const Write& w : writes) {
    text += QStringLiteral("(%1,%2,%3:").arg(w.function).arg(w.start).arg(w.count);
    for (uint16_t v : w.values) text += QStringLiteral(" %1").arg(v);
    text += QStringLiteral(") ");
  }
  return qstrdup(qPrintable(text));
}

// The seven counter results of IR 28..41, high word first.
void HoldCounts(sim::Simulator& s, const QList<uint>& counts) {
  // Always fills all seven counters. Missing entries are 0, so a list of one value such as {65539}
  // sets counter 0 to high word 1 and low word 3 and clears the other six.
  for (int i = 0; i < 7; ++i) {
    const uint32_t c = i < counts.size() ? counts[i] : 0;
    s.holdInput(1, static_cast<uint16_t>(reg::IR_freqCounts + 2 * i), uint16_t(c >> 16));
    s.holdInput(1, static_cast<uint16_t>(reg::IR_freqCounts + 2 * i + 1), uint16_t(c & 0xFFFF));
  }
}

// Reads a holding register straight from the simulator, not over the link. qFatal aborts the run
// if the register does not exist, so a typo in a register number cannot pass silently.
uint16_t Register(sim::Simulator& s, uint16_t reg) {
  uint16_t value = 0;
  if (!s.getRegister(1, reg, &value)) qFatal("no HR %d", reg);
  return value;
}

// The two identical reads that one measurement makes: function 4, starting at 28, 14 registers,
// which is seven counters of two words each.
const std::vector<Req> kMeasurement = {{4, 28, 14}, {4, 28, 14}};

// "а1.": the four duties with their limits, which the adjusters and saves need first.
void ReadDuties(WindowFixture& f, TFmain& w) {
  // Waits for the four duty reads, then clears the log so the checks that follow see only their
  // own requests.
  w.calibration->B_old_PWM->click();
  f.requests(4);
  f.simulator().clearRequests();
}

}  // namespace

class CalibrationTest : public QObject {
  Q_OBJECT

 private slots:
  // The 100 % point from 14 counter results and the count interval of the image.
  void measurement_data() {
    // The expected value is the sum of both reads (14 counter results), times a factor chosen by
    // the interval index, divided by 14 with truncation. The rows fix the factor at 10, 5, 4 and 2
    // for indices 0 to 3, the same again for 4 to 7, and no scaling and no division from 8 up.
    QTest::addColumn<int>("interval");
    QTest::addColumn<QList<uint>>("counts");  // per read; both reads give the same
    QTest::addColumn<uint>("expected");
    const QList<uint> sum3500 = {500, 500, 500, 500, 500, 500, 500};
    // Each read sums to 3500, so both reads give 7000; 7000 * 10 / 14 = 5000. The same sum gives
    // 2500 with factor 5, 2000 with factor 4 and 1000 with factor 2.
    QTest::newRow("100мс") << 0 << sum3500 << 5000u;  // 7000 * 10 / 14
    QTest::newRow("200мс") << 1 << sum3500 << 2500u;
    QTest::newRow("250мс") << 2 << sum3500 << 2000u;
    QTest::newRow("500мс") << 3 << sum3500 << 1000u;
    QTest::newRow("20") << 4 << sum3500 << 5000u;
    QTest::newRow("40") << 5 << sum3500 << 2500u;
    QTest::newRow("50") << 6 << sum3500 << 2000u;
    QTest::newRow("index 7") << 7 << sum3500 << 1000u;
    // Index 8 and anything above it return the raw sum of the 14 results, 7000, with no scaling
    // and no division.
    QTest::newRow("index 8: plain sum") << 8 << sum3500 << 7000u;
    QTest::newRow("index 255: plain sum") << 255 << sum3500 << 7000u;
    // Five ones per read give 10 over both reads. Index 2 multiplies by 4, giving 40, and 40 / 14
    // truncates to 2.
    QTest::newRow("truncated") << 2 << QList<uint>{1, 1, 1, 1, 1} << 2u;  // 40 / 14 = 2.86
    // 65539 per read is 131078 over both reads, which checks that the high word is carried into
    // the sum. 131078 * 10 = 1310780, and 1310780 / 14 = 93627.
    QTest::newRow("high words") << 0 << QList<uint>{65539} << 93627u;     // 1310780 / 14
    // The product is 32-bit: 1e10 leaves 1410065408.
    QTest::newRow("32-bit product") << 0 << QList<uint>{500000000} << 100718957u;
  }
  void measurement() {
    QFETCH(int, interval);
    QFETCH(QList<uint>, counts);
    QFETCH(uint, expected);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    SleepRecorder sleeps;
    HoldCounts(f.simulator(), counts);
    // Sets the interval index in the program's image directly rather than reading it from the
    // device, so each row controls only the factor.
    w.connection().Image.vartFreqUpdate = static_cast<uint8_t>(interval);
    w.calibration->BreadNewCal100->click();

    // A measurement fills the 100 % edit and the pending value. It enables only that point's write
    // button and never the 0 % one.
    QCOMPARE(w.calibration->EmaxFreq_w->text(), QString::number(expected));
    QCOMPARE(w.calibration->PendingMaxFreq, uint32_t(expected));
    QVERIFY(w.calibration->SB_writeMaxFreq->isEnabled());
    QVERIFY(!w.calibration->SB_writeMinFreq->isEnabled());
    // The 100 % measurement makes its two reads with no recorded pause between them; zeroPoint
    // expects a 200 ms wait for the 0 % point.
    QVERIFY(sleeps.waits.isEmpty());
    QCOMPARE(f.requests(2), kMeasurement);
    QVERIFY(w.ListBox1->lines().isEmpty());
    // The port is closed again once the measurement is over.
    QCOMPARE(w.connection().MainLink.handle, intptr_t(-1));
  }

  // The 0 % point: time-outs for the configured speed, the pause between the reads, and a
  // read that fails during it keeping what the engineer had.
  void zeroPoint() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    SleepRecorder sleeps;
    // 100 per counter is 700 per read and 1400 over both reads. With index 0, 1400 * 10 / 14 =
    // 1000, the value expected in the 0 % edit.
    HoldCounts(f.simulator(), {100, 100, 100, 100, 100, 100, 100});
    w.connection().Image.vartFreqUpdate = 0;
    // Zeroing the timeouts first means equality with ComputeTimeouts below shows the click set
    // them. The check on RTTC > 0 keeps both sides from being zero by accident.
    w.connection().MainLink.timeouts = PortTimeouts{};
    w.calibration->BreadNewCal0->click();
    PortTimeouts expected{};
    ComputeTimeouts(w.connection().LinkSettings.speedCode, 32, expected);
    QCOMPARE(w.connection().MainLink.timeouts.RTTC, expected.RTTC);
    QCOMPARE(w.connection().MainLink.timeouts.RIT, expected.RIT);
    QVERIFY(expected.RTTC > 0);
    // One 200 ms pause between the two reads is the only wait for the 0 % point.
    QCOMPARE(sleeps.waits, QList<int>{200});
    QCOMPARE(w.calibration->EminFreq_w->text(), QStringLiteral("1000"));
    QVERIFY(w.calibration->SB_writeMinFreq->isEnabled());
    QVERIFY(!w.calibration->SB_writeMaxFreq->isEnabled());

    // The second read fails: a status line, the packet view on the failed reply, nothing new.
    f.simulator().clearRequests();
    HoldCounts(f.simulator(), {900});
    // The fault is added from inside the pause, so the first read succeeds and only the second
    // returns exception 4 for the range 28-41.
    sleeps.during = [&] { f.simulator().addFault("exception:4 28-41", nullptr); };
    w.calibration->BreadNewCal0->click();
    QCOMPARE(f.requests(2), kMeasurement);
    QCOMPARE(w.ListBox1->lines().size(), 1);
    // The status line quotes the exception text and the reply bytes 01 84 04. The packet view
    // starts with the same bytes, so both show the failed reply.
    QVERIFY2(w.ListBox1->lines()[0].contains(QStringLiteral("\"специфическая ошибка\" 5:01 84 04")),
             qPrintable(w.ListBox1->lines()[0]));
    QVERIFY(w.LBsuda->lines().value(0).startsWith(QStringLiteral("01 84 04 ")));
    // The failed second read leaves the previous result, 1000, in the edit and in the pending
    // value, even though the counters were set to 900.
    QCOMPARE(w.calibration->EminFreq_w->text(), QStringLiteral("1000"));
    QCOMPARE(w.calibration->PendingMinFreq, uint32_t(1000));
    QCOMPARE(w.connection().MainLink.handle, intptr_t(-1));
  }

  // A failed first read: no second read, and the write button stays as it was.
  void failedMeasurementEnablesNothing() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    SleepRecorder sleeps;
    // A silent fault gives no reply to the first read, so the second read is never sent and only
    // one request is logged.
    f.simulator().addFault("silent 28-41", nullptr);
    w.calibration->EmaxFreq_w->setText(QStringLiteral("typed"));
    w.calibration->BreadNewCal100->click();
    QCOMPARE(f.requests(1), std::vector<Req>{kMeasurement[0]});
    QCOMPARE(w.ListBox1->lines().size(), 1);
    QVERIFY(w.ListBox1->lines()[0].contains(QStringLiteral(" нет ответа 0:")));
    // The text typed before the failure stays, the pending value stays at 0, and the write button
    // stays disabled as it was.
    QCOMPARE(w.calibration->EmaxFreq_w->text(), QStringLiteral("typed"));
    QCOMPARE(w.calibration->PendingMaxFreq, uint32_t(0));
    QVERIFY(!w.calibration->SB_writeMaxFreq->isEnabled());
  }

  // The trim moves the pending value, stops at 0, and puts its up-down back to the middle at
  // either end; it never talks to the device.
  void trim() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    UpDown* u = w.calibration->UpDown_cal0Freq;
    // The up-down starts in the middle at 250. A step down from a pending value of 0 moves it to
    // 249 but keeps the value at 0 rather than wrapping.
    u->step(UpDown::Down);  // from 0: stays 0
    QCOMPARE(w.calibration->PendingMinFreq, uint32_t(0));
    QCOMPARE(w.calibration->EminFreq_w->text(), QStringLiteral("0"));
    QCOMPARE(u->position(), 249);
    u->step(UpDown::Up);
    u->step(UpDown::Up);
    QCOMPARE(w.calibration->EminFreq_w->text(), QStringLiteral("2"));
    // Position 1 stepped down reaches the lower end, 0. The pending value still drops by one, from
    // 2 to 1, and the position goes back to 250.
    u->setPosition(1);
    u->step(UpDown::Down);  // proposes 0
    QCOMPARE(w.calibration->PendingMinFreq, uint32_t(1));
    QCOMPARE(u->position(), 250);
    // Position 499 stepped up reaches the upper end, 500. The value rises from 1 to 2 and the
    // position again goes back to 250.
    u->setPosition(499);
    u->step(UpDown::Up);  // proposes 500
    QCOMPARE(w.calibration->PendingMinFreq, uint32_t(2));
    QCOMPARE(u->position(), 250);
    // At the largest 32-bit value a step up leaves 4294967295 instead of wrapping to 0.
    w.calibration->PendingMaxFreq = 0xFFFFFFFFu;
    w.calibration->UpDown_cal100Freq->step(UpDown::Up);
    QCOMPARE(w.calibration->EmaxFreq_w->text(), QStringLiteral("4294967295"));
    // No trim step produced any request.
    QVERIFY(Requests(f.simulator()).empty());
  }

  // A point is written high word first, and shown on both pages once confirmed.
  void writePoint_data() {
    QTest::addColumn<bool>("zero");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::newRow("65536 at 0 %") << true << QStringLiteral("65536") << 1 << 0;
    QTest::newRow("5000 at 0 %") << true << QStringLiteral("5000") << 0 << 5000;
    // 4294967295 splits into 65535 and 65535. 1000000 = 15 * 65536 + 16960, and the spaces around
    // it are accepted.
    QTest::newRow("top at 100 %") << false << QStringLiteral("4294967295") << 65535 << 65535;
    QTest::newRow("1000000 at 100 %") << false << QStringLiteral(" 1000000 ") << 15 << 16960;
  }
  void writePoint() {
    QFETCH(bool, zero);
    QFETCH(QString, text);
    QFETCH(int, high);
    QFETCH(int, low);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    (zero ? w.calibration->EminFreq_w : w.calibration->EmaxFreq_w)->setText(text);
    QToolButton* button = zero ? w.calibration->SB_writeMinFreq : w.calibration->SB_writeMaxFreq;
    button->setEnabled(true);
    button->click();

    // The 0 % point goes to registers 12 and 13 and the 100 % point to 14 and 15, each as one
    // function-16 write of two words.
    const int start = zero ? 12 : 14;
    const std::vector<Write> expected = {{16, start, 2, {uint16_t(high), uint16_t(low)}}};
    f.requests(1);
    QCOMPARE(Writes(f.simulator()), expected);
    // Rebuilds the 32-bit value from the two words, so the image, the read-only field on this page
    // and the field on the configuration page are all checked against what went on the wire.
    const uint32_t value = uint32_t(high) << 16 | uint32_t(low);
    QCOMPARE(zero ? w.connection().Image.MinFreq : w.connection().Image.MaxFreq, value);
    QCOMPARE((zero ? w.calibration->LEminFreq_r : w.calibration->LEmaxFreq_r)->text(),
             QString::number(value));
    QCOMPARE((zero ? w.config->LE_MinFreq : w.config->LE_MaxFreq)->text(), QString::number(value));
    QVERIFY(w.ListBox1->lines().isEmpty());

    // And read back by "1." as the device holds it.
    w.calibration->LEminFreq_r->setText(QString());
    w.calibration->LEmaxFreq_r->setText(QString());
    w.calibration->BreadDiapFreq->click();
    QCOMPARE((zero ? w.calibration->LEminFreq_r : w.calibration->LEmaxFreq_r)->text(),
             QString::number(value));
  }

  // Typed numbers that are missing, malformed or do not fit: a message and nothing sent.
  void refusedNumbers_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    using namespace reg;
    // Builds the expected box text from the register's field label in the register table, so the
    // test follows any change of label.
    auto about = [](uint16_t reg, const QString& text) {
      return FieldMessage(regtable::FieldOf(reg).label, text);
    };
    const QString duty = QStringLiteral("значение должно быть от 0 до 65535");
    const QString point = QStringLiteral("значение должно быть от 0 до 4294967295");
    const QString enter = QStringLiteral("введите значение");
    const QString bad = QStringLiteral("ошибка преобразования значения");
    // The simulator's PWM2 lower duty is bounded by its limits 300..1600.
    QTest::newRow("duty 65837") << "E_PWML2_new"
                                << "SB_save_PWML2"
                                << "65837"
                                << RangeMessage(regtable::FieldOf(HR_PWML2).label, 300, 1600);
    // Values inside 0..65535 but below the limits the device reports are refused with the device's
    // range 300..1600 rather than the full 16-bit range.
    QTest::newRow("duty below the device's minimum")
        << "E_PWML2_new"
        << "SB_save_PWML2"
        << "100" << about(HR_PWML2, QStringLiteral("значение должно быть от 300 до 1600"));
    QTest::newRow("limit -1") << "LE_minPWM1L"
                              << "SB_write_minPWM1L"
                              << "-1" << about(HR_minPWM1L, duty);
    QTest::newRow("limit 65837") << "LE_maxPWM2H"
                                 << "SB_write_maxPWM2H"
                                 << "65837" << about(HR_maxPWM2H, duty);
    QTest::newRow("point -5") << "EminFreq_w"
                              << "SB_writeMinFreq"
                              << "-5" << about(HR_MinFreq, point);
    QTest::newRow("point 2^32") << "EmaxFreq_w"
                                << "SB_writeMaxFreq"
                                << "4294967296" << about(HR_MaxFreq, point);
    QTest::newRow("emptied duty") << "E_PWMH1_new"
                                  << "SB_save_PWMH1"
                                  << "" << about(HR_PWMH1, enter);
    QTest::newRow("empty point") << "EmaxFreq_w"
                                 << "SB_writeMaxFreq"
                                 << "" << about(HR_MaxFreq, enter);
    // A lone space counts as empty and asks for a value rather than reporting a conversion error.
    QTest::newRow("empty limit") << "LE_maxPWM1L"
                                 << "SB_write_maxPWM1L"
                                 << " " << about(HR_maxPWM1L, enter);
    // Trailing letters and a decimal point are both rejected as conversion errors instead of being
    // partly parsed.
    QTest::newRow("point 12a") << "EmaxFreq_w"
                               << "SB_writeMaxFreq"
                               << "12a" << about(HR_MaxFreq, bad);
    QTest::newRow("limit 1.5") << "LE_minPWM2H"
                               << "SB_write_minPWM2H"
                               << "1.5" << about(HR_minPWM2H, bad);
  }
  void refusedNumbers() {
    QFETCH(QString, edit);
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(QString, message);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    // The duties and their limits are read first, because the saves check typed values against
    // them.
    ReadDuties(f, w);
    // Records the L1 lower bound and the pending H1 duty, which is index 2 in L1, L2, H1, H2
    // order, to show below that a refusal changes neither.
    const int min = w.calibration->UpDown_PWML1->min();
    const uint16_t pendingH1 = w.calibration->PendingDuty[2];
    // The edit names are looked up at run time. A labeled edit is tried first and a plain edit
    // second, and the QVERIFY fails the row if neither exists.
    if (auto* le = w.findChild<LabeledEdit*>(edit)) {
      le->setText(text);
    } else {
      QVERIFY(w.findChild<Edit*>(edit));
      w.findChild<Edit*>(edit)->setText(text);
    }
    auto* b = w.findChild<QToolButton*>(button);
    QVERIFY(b);
    b->setEnabled(true);
    b->click();

    // Exactly one message box with the expected text. settle then confirms nothing was sent later
    // either.
    QCOMPARE(f.boxes().texts(), QStringList{message});
    QVERIFY(f.settle());
    QVERIFY(Requests(f.simulator()).empty());
    QCOMPARE(w.calibration->UpDown_PWML1->min(), min);
    QCOMPARE(w.calibration->PendingDuty[2], pendingH1);  // the emptied H1 edit leaves it
  }

  // The mode's items enable the adjusters of their point; with writes armed, HR 6 follows.
  void modeEnablesAdjusters_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("armed");
    QTest::addColumn<QList<bool>>("enabled");  // L1, L2, H1, H2
    // Item 3 enables only L2, item 2 only H1, item 6 none, and item 0 all four, whether or not
    // writes are armed; arming decides only whether HR 6 is written.
    QTest::newRow("ШИМ2 0% armed") << 3 << true << QList<bool>{false, true, false, false};
    QTest::newRow("ШИМ2 0% disarmed") << 3 << false << QList<bool>{false, true, false, false};
    QTest::newRow("ШИМ1 100% armed") << 2 << true << QList<bool>{false, false, true, false};
    QTest::newRow("0,25 armed") << 6 << true << QList<bool>{false, false, false, false};
    QTest::newRow("0,25 disarmed") << 6 << false << QList<bool>{false, false, false, false};
    QTest::newRow("рабочий режим armed") << 0 << true << QList<bool>{true, true, true, true};
    QTest::newRow("рабочий режим disarmed") << 0 << false << QList<bool>{true, true, true, true};
  }
  void modeEnablesAdjusters() {
    QFETCH(int, item);
    QFETCH(bool, armed);
    QFETCH(QList<bool>, enabled);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    ReadDuties(f, w);
    // Start from the opposite enabling, in a mode the device does not have.
    QVERIFY(f.simulator().setRegister(1, reg::HR_st_main, item == 0 ? 5 : 0));
    w.connection().Image.st_main = item == 0 ? 5 : 0;
    w.WritesArmed = 0;
    w.calibration->RG_st_main->setItemIndex(item == 0 ? 5 : 0);
    f.simulator().clearRequests();
    w.WritesArmed = armed ? 1 : 0;
    // Only this change runs with the row's armed state, and the log was cleared just before it.
    w.calibration->RG_st_main->setItemIndex(item);

    QWidget* adjusters[4][2] = {{w.calibration->UpDown_PWML1, w.calibration->SB_save_PWML1},
                                {w.calibration->UpDown_PWML2, w.calibration->SB_save_PWML2},
                                {w.calibration->UpDown_PWMH1, w.calibration->SB_save_PWMH1},
                                {w.calibration->UpDown_PWMH2, w.calibration->SB_save_PWMH2}};
    for (int p = 0; p < 4; ++p) {
      QCOMPARE(adjusters[p][0]->isEnabled(), enabled[p]);
      QCOMPARE(adjusters[p][1]->isEnabled(), enabled[p]);
    }
    QCOMPARE(w.calibration->RG_st_main->itemIndex(), item);
    if (armed) {
      f.requests(1);
      // Armed, the item index is written as one word to HR 6. The image and the simulator's
      // register both hold it afterwards.
      QCOMPARE(Writes(f.simulator()), (std::vector<Write>{{16, 6, 1, {uint16_t(item)}}}));
      QCOMPARE(int(w.connection().Image.st_main), item);
      QCOMPARE(int(Register(f.simulator(), reg::HR_st_main)), item);
    } else {
      QVERIFY(f.settle());
      QVERIFY(Requests(f.simulator()).empty());
    }
    // Changing the mode does not alter the arming.
    QCOMPARE(int(w.WritesArmed), armed ? 1 : 0);
  }

  // A mode write that does not go through puts the selector and the enabling back to the
  // device's mode.
  void modeWriteFails_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("refused") << QStringLiteral("refused");
    QTest::newRow("no answer") << QStringLiteral("silent");
    QTest::newRow("port busy") << QStringLiteral("busy");
  }
  void modeWriteFails() {
    QFETCH(QString, how);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    ReadDuties(f, w);
    QCOMPARE(int(w.WritesArmed), 1);
    // A successful change to item 4 is the baseline that the failure below must return to.
    w.calibration->RG_st_main->setItemIndex(4);  // the device goes to "ШИМ2  100%"
    f.requests(1);
    QCOMPARE(int(w.connection().Image.st_main), 4);
    f.simulator().clearRequests();
    LinkParams holder = w.connection().MainLink;
    PortDcb dcb;
    if (how == QStringLiteral("refused")) f.simulator().addFault("exception:3 6", nullptr);
    if (how == QStringLiteral("silent")) f.simulator().addFault("silent 6", nullptr);
    // For the busy case a second handle is opened on the same port through a copy of the link
    // settings, so the program cannot open it. The handle is closed right after the attempt.
    if (how == QStringLiteral("busy")) QCOMPARE(initComPort(holder, dcb, 5, 0, 50, 0, 50), 0u);
    w.calibration->RG_st_main->setItemIndex(3);
    if (how == QStringLiteral("busy")) CloseHandle(holder.handle);

    // After any of the three failures the selector shows 4 again, and only the H2 adjuster and
    // save button are enabled, as in mode 4.
    QCOMPARE(w.calibration->RG_st_main->itemIndex(), 4);
    const QList<bool> enabled = {
        w.calibration->UpDown_PWML1->isEnabled(),  w.calibration->UpDown_PWML2->isEnabled(),
        w.calibration->UpDown_PWMH1->isEnabled(),  w.calibration->UpDown_PWMH2->isEnabled(),
        w.calibration->SB_save_PWML2->isEnabled(), w.calibration->SB_save_PWMH2->isEnabled()};
    QCOMPARE(enabled, (QList<bool>{false, false, false, true, false, true}));
    QCOMPARE(int(w.connection().Image.st_main), 4);
    QCOMPARE(int(w.WritesArmed), 1);
    // Each failure kind leaves exactly one line in the information list.
    QCOMPARE(w.ListBox1->lines().size(), 1);  // the refusal, the silence or the busy port
    // The way back to the device's mode writes nothing.
    QVERIFY(f.settle());
    // Refused and silent attempts each reach the simulator as one logged write; a busy port sends
    // nothing. The return to item 4 adds no write in either case.
    QCOMPARE(Writes(f.simulator()).size(), size_t(how == QStringLiteral("busy") ? 0 : 1));
    QCOMPARE(w.connection().MainLink.handle, intptr_t(-1));
  }

  // One step of each adjuster in each reaction mode, on the wire.
  void step_data() {
    QTest::addColumn<int>("point");  // L1, L2, H1, H2
    QTest::addColumn<bool>("immediate");
    const char* names[] = {"L1", "L2", "H1", "H2"};
    for (int p = 0; p < 4; ++p) {
      QTest::addRow("%s immediately", names[p]) << p << true;
      QTest::addRow("%s on the button", names[p]) << p << false;
    }
  }
  void step() {
    QFETCH(int, point);
    QFETCH(bool, immediate);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    ReadDuties(f, w);
    SleepRecorder sleeps;
    struct {
      Edit* next;
      UpDown* step;
      QToolButton* save;
      // reg is the duty's holding register, waitMs the pause expected after an immediate write,
      // and start a value inside that point's limits.
      int reg, waitMs, start;
    } const points[] = {{w.calibration->E_PWML1_new, w.calibration->UpDown_PWML1,
                         w.calibration->SB_save_PWML1, 16, 300, 1000},
                        {w.calibration->E_PWML2_new, w.calibration->UpDown_PWML2,
                         w.calibration->SB_save_PWML2, 22, 500, 1000},
                        {w.calibration->E_PWMH1_new, w.calibration->UpDown_PWMH1,
                         w.calibration->SB_save_PWMH1, 19, 400, 3000},
                        {w.calibration->E_PWMH2_new, w.calibration->UpDown_PWMH2,
                         w.calibration->SB_save_PWMH2, 25, 400, 3000}};
    const auto& p = points[point];
    QVERIFY(p.step->isEnabled());  // normal operation, as the read-out found it
    // Item 0 writes on every step, and item 1 waits for the save button.
    w.calibration->RGcalPWM_var_write->setItemIndex(immediate ? 0 : 1);
    p.next->setText(QString::number(p.start));
    p.step->step(UpDown::Up);

    // One step up adds exactly 1 to the typed value, for example 1000 to 1001 for L1.
    const uint16_t after = uint16_t(p.start + 1);
    QCOMPARE(p.next->text(), QString::number(after));
    QCOMPARE(w.calibration->PendingDuty[point], after);
    const std::vector<Write> written = {{16, p.reg, 1, {after}}};
    if (immediate) {
      f.requests(1);
      QCOMPARE(Writes(f.simulator()), written);
      // An immediate write is followed by one pause of that point's length: 300 ms for L1, 500 for
      // L2 and 400 for H1 and H2. The button-driven save records no pause.
      QCOMPARE(sleeps.waits, QList<int>{p.waitMs});
    } else {
      QVERIFY(f.settle());
      QVERIFY(Requests(f.simulator()).empty());
      QVERIFY(sleeps.waits.isEmpty());
      p.save->click();
      f.requests(1);
      QCOMPARE(Writes(f.simulator()), written);
    }
    // Either path leaves the new duty in the device register.
    QCOMPARE(Register(f.simulator(), uint16_t(p.reg)), after);

    // At the up-down's bound a step sends nothing and changes nothing.
    f.simulator().clearRequests();
    sleeps.waits.clear();
    // The bound comes from the up-down's own maximum, set earlier from the limits read by
    // ReadDuties.
    const int bound = p.step->max();
    p.next->setText(QString::number(bound));
    p.step->step(UpDown::Up);
    QCOMPARE(p.next->text(), QString::number(bound));
    QCOMPARE(int(w.calibration->PendingDuty[point]), bound);
    QVERIFY(f.settle());
    QVERIFY(Requests(f.simulator()).empty());
    QVERIFY(sleeps.waits.isEmpty());
    // Hitting the bound raises no message box, so a step there is silently ignored.
    QVERIFY(f.boxes().texts().isEmpty());
  }

  // A refused point save goes to a message box, not to the information list.
  void refusedSave() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    ReadDuties(f, w);
    // Exception 3 on register 19, the H1 duty, refuses the save of 3100.
    f.simulator().addFault("exception:3 19", nullptr);
    const uint16_t before = w.connection().Image.PWMH1;
    w.calibration->E_PWMH1_new->setText(QStringLiteral("3100"));
    w.calibration->SB_save_PWMH1->click();
    QCOMPARE(f.boxes().texts().size(), 1);
    QVERIFY2(f.boxes().texts()[0].contains(QStringLiteral("\"недопустимое значение\"")),
             qPrintable(f.boxes().texts()[0]));
    QVERIFY(w.ListBox1->lines().isEmpty());
    // The refused value never reaches the image.
    QCOMPARE(w.connection().Image.PWMH1, before);
  }

  // A click on a current-value edit reads its duty with its limits and hands the value to
  // the adjuster; a failure is reported for every point.
  void currentValue_data() {
    QTest::addColumn<int>("point");
    QTest::addColumn<bool>("fails");
    QTest::newRow("L1") << 0 << false;
    QTest::newRow("H2") << 3 << false;
    QTest::newRow("L1 fails") << 0 << true;
    QTest::newRow("H2 fails") << 3 << true;
  }
  void currentValue() {
    QFETCH(int, point);
    QFETCH(bool, fails);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    const bool first = point == 0;
    // Puts a known duty at register 16 (L1) or 25 (H2) in the simulator.
    QVERIFY(f.simulator().setRegister(1, first ? 16 : 25, first ? 777 : 3333));
    w.WritesArmed = 0;
    // Mode 5 with writes disarmed disables every adjuster, so an enabled adjuster afterwards can
    // only come from the successful read.
    w.calibration->RG_st_main->setItemIndex(5);  // no adjuster enabled
    if (fails) f.simulator().addFault(first ? "exception:4 16" : "exception:4 25", nullptr);
    Edit* current = first ? w.calibration->E_PWML1 : w.calibration->E_PWMH2;
    Edit* next = first ? w.calibration->E_PWML1_new : w.calibration->E_PWMH2_new;
    UpDown* step = first ? w.calibration->UpDown_PWML1 : w.calibration->UpDown_PWMH2;
    current->setText(QStringLiteral("old"));
    // The click reads three registers starting at the duty, the duty with its two limits.
    emit current->click();

    QCOMPARE(f.requests(1), (std::vector<Req>{{3, first ? 16 : 25, 3}}));
    if (fails) {
      QCOMPARE(w.ListBox1->lines().size(), 1);
      QCOMPARE(current->text(), QStringLiteral("old"));
      QVERIFY(!step->isEnabled());
    } else {
      QVERIFY(w.ListBox1->lines().isEmpty());
      // The current-value edit shows " 777" with a leading space for L1, while the new-value edit
      // holds plain "777".
      QCOMPARE(current->text(), first ? QStringLiteral(" 777") : QStringLiteral("3333"));
      QCOMPARE(next->text(), first ? QStringLiteral("777") : QStringLiteral("3333"));
      QCOMPARE(w.calibration->PendingDuty[point], uint16_t(first ? 777 : 3333));
      QVERIFY(step->isEnabled());
      QVERIFY((first ? w.calibration->SB_save_PWML1 : w.calibration->SB_save_PWMH2)->isEnabled());
    }
  }

  // "а1." shows the four duties only when all four reads succeeded.
  void currentCalibrations() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    Edit* edits[] = {w.calibration->E_PWML1, w.calibration->E_PWMH1, w.calibration->E_PWML2,
                     w.calibration->E_PWMH2};
    const uint16_t values[] = {1111, 2222, 1333, 3444};
    // The reads go in L1, H1, L2, H2 order, and the edits and values arrays follow that order.
    const uint16_t regs[] = {16, 19, 22, 25};
    for (int i = 0; i < 4; ++i) QVERIFY(f.simulator().setRegister(1, regs[i], values[i]));
    w.calibration->B_old_PWM->click();
    QCOMPARE(f.requests(4), (std::vector<Req>{{3, 16, 3}, {3, 19, 3}, {3, 22, 3}, {3, 25, 3}}));
    for (int i = 0; i < 4; ++i) QCOMPARE(edits[i]->text(), QString::number(values[i]));

    f.simulator().clearRequests();
    for (Edit* e : edits) e->setText(QStringLiteral("kept"));
    // Register 20 lies inside the second read, 19..21, so the first read succeeds and the third
    // and fourth are never sent.
    f.simulator().addFault("exception:4 20", nullptr);  // the second read only
    w.calibration->B_old_PWM->click();
    QCOMPARE(f.requests(2), (std::vector<Req>{{3, 16, 3}, {3, 19, 3}}));
    QCOMPARE(w.ListBox1->lines().size(), 1);
    // Even the first duty, which was read correctly, is not shown: the edits change only when all
    // four reads succeed.
    for (Edit* e : edits) QCOMPARE(e->text(), QStringLiteral("kept"));
  }

  // "а4": exactly one write of 85 to HR 7, and the simulator keeps the duties across a
  // restart with its state file.
  void eepromStore() {
    QTemporaryDir state;
    sim::Simulator::Options options;
    // The simulator keeps its state in a file in a temporary directory, so the restart below can
    // show what survived.
    options.stateFile = state.filePath(QStringLiteral("eeprom.txt")).toStdString();
    WindowFixture f;
    TFmain& w = ConnectedWindow(f, options);
    ReadDuties(f, w);
    w.calibration->E_PWML2_new->setText(QStringLiteral("1234"));
    // A duty is saved first so the store has a non-default value to keep.
    w.calibration->SB_save_PWML2->click();
    f.requests(1);
    f.simulator().clearRequests();
    w.calibration->SBwr_PWMsToEprom->click();
    f.requests(1);
    QCOMPARE(Writes(f.simulator()), (std::vector<Write>{{16, 7, 1, {85}}}));
    // The store is a single request, with no read before or after it.
    QCOMPARE(Requests(f.simulator()).size(), size_t(1));
    QCOMPARE(int(w.connection().Image.eprom_cmd), 85);
    QVERIFY(w.ListBox1->lines().isEmpty());

    // Restarting the simulator with the same state file still gives 1234 in the L2 register.
    // Reading it back through the page shows the same value.
    f.simulator().stop();
    std::string error;
    QVERIFY2(f.simulator().start(&error), error.c_str());
    QCOMPARE(Register(f.simulator(), reg::HR_PWML2), uint16_t(1234));
    w.calibration->E_PWML2->setText(QString());
    emit w.calibration->E_PWML2->click();
    QCOMPARE(w.calibration->E_PWML2->text(), QStringLiteral("1234"));
  }

  // Showing the page reads both channels' six registers, and no more.
  void pageShow() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    const uint16_t values[12] = {400, 60, 1200, 2500, 2150, 3800, 500, 70, 1800, 2600, 2200, 3700};
    // Registers 16..27 hold, for each of L1, H1, L2 and H2 in turn, the duty followed by its lower
    // and upper limit.
    for (int i = 0; i < 12; ++i) QVERIFY(f.simulator().setRegister(1, uint16_t(16 + i), values[i]));
    emit w.TabSheet3->pageShow();  // as the page control raises it

    // Showing the page makes two six-register reads, one from 16 and one from 22, and nothing
    // else.
    QCOMPARE(f.requests(2), (std::vector<Req>{{3, 16, 6}, {3, 22, 6}}));
    QCOMPARE(w.StatusBar1->panelText(5), QStringLiteral(" Здесь можно откалибровать прибор"));
    QWidget* shown[12] = {
        w.calibration->E_PWM1L_w, w.calibration->LE_minPWM1L, w.calibration->LE_maxPWM1L,
        w.calibration->E_PWM1H_w, w.calibration->LE_minPWM1H, w.calibration->LE_maxPWM1H,
        w.calibration->E_PWM2L_w, w.calibration->LE_minPWM2L, w.calibration->LE_maxPWM2L,
        w.calibration->E_PWM2H_w, w.calibration->LE_minPWM2H, w.calibration->LE_maxPWM2H};
    for (int i = 0; i < 12; ++i) {
      // Each field is either a plain edit or a labeled edit, and the cast picks the matching text
      // accessor.
      const QString text = qobject_cast<Edit*>(shown[i])
                               ? qobject_cast<Edit*>(shown[i])->text()
                               : qobject_cast<LabeledEdit*>(shown[i])->text();
      QCOMPARE(text, QString::number(values[i]));
    }
    // The device's duties become the new values, bounded by the device's limits.
    const UpDown* steps[4] = {w.calibration->UpDown_PWML1, w.calibration->UpDown_PWML2,
                              w.calibration->UpDown_PWMH1, w.calibration->UpDown_PWMH2};
    const Edit* next[4] = {w.calibration->E_PWML1_new, w.calibration->E_PWML2_new,
                           w.calibration->E_PWMH1_new, w.calibration->E_PWMH2_new};
    // With three registers per point in the L1, H1, L2, H2 layout, L2 starts at offset 6 and H1 at
    // 3. For example L2 gives a new value of 500 with bounds 70..1800.
    const int first[4] = {0, 6, 3, 9};  // the duty's offset in values: L1, L2, H1, H2
    for (int p = 0; p < 4; ++p) {
      const int at = first[p];
      QCOMPARE(next[p]->text(), QString::number(values[at]));
      QCOMPARE(steps[p]->min(), int(values[at + 1]));
      QCOMPARE(steps[p]->max(), int(values[at + 2]));
      QCOMPARE(w.calibration->PendingDuty[p], values[at]);
      // The page show also marks each duty as read.
      QVERIFY(w.calibration->DutyRead[p]);
    }
    QVERIFY(w.ListBox1->lines().isEmpty());
  }

  // A confirmed limit bounds its adjuster; a refused one does not.
  void limitWrites() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    SleepRecorder sleeps;
    w.calibration->LE_minPWM2L->setText(QStringLiteral("400"));
    w.calibration->SB_write_minPWM2L->click();
    f.requests(1);
    // The L2 lower limit is written as one word to HR 23. Once confirmed, it becomes the up-down's
    // minimum and is stored in the image.
    QCOMPARE(Writes(f.simulator()), (std::vector<Write>{{16, 23, 1, {400}}}));
    QCOMPARE(w.calibration->UpDown_PWML2->min(), 400);
    QCOMPARE(w.connection().Image.minPWM2L, uint16_t(400));

    // A step below it is ignored, also in the immediate mode.
    f.simulator().clearRequests();
    w.calibration->RGcalPWM_var_write->setItemIndex(0);
    w.calibration->E_PWML2_new->setText(QStringLiteral("400"));
    // Immediate mode is on, yet a step down from 400 at the new minimum keeps 400 and sends
    // nothing.
    w.calibration->UpDown_PWML2->step(UpDown::Down);
    QCOMPARE(w.calibration->E_PWML2_new->text(), QStringLiteral("400"));
    QVERIFY(f.settle());
    QVERIFY(Requests(f.simulator()).empty());

    // Exception 4 on register 21, the H1 upper limit, refuses the write of 3500. The up-down keeps
    // its maximum of 3900 and one line is listed.
    f.simulator().addFault("exception:4 21", nullptr);
    w.calibration->LE_maxPWM1H->setText(QStringLiteral("3500"));
    w.calibration->SB_write_maxPWM1H->click();
    f.requests(1);
    QCOMPARE(w.calibration->UpDown_PWMH1->max(), 3900);
    QCOMPARE(w.ListBox1->lines().size(), 1);
    f.simulator().clearFaults();
    // With the fault cleared, the same click confirms 3500 and the maximum follows it.
    w.calibration->SB_write_maxPWM1H->click();
    QCOMPARE(w.calibration->UpDown_PWMH1->max(), 3500);
  }
};

QTEST_MAIN(CalibrationTest)
#include "calibration_test.moc"
