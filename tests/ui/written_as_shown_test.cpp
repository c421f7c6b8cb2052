// What a write button sends is what the user sees and meant: typed decimals with a point or
// a comma, the reject count as its edit shows it, PWM duties only once read and within the
// device's own limits, and line settings whose new values start from the device's.
#include <QPushButton>
#include <QToolButton>
#include <functional>

#include "device/register_map.h"
#include "device/register_table.h"
#include "frame/device_write.h"
#include "window_fixture.h"

namespace {

// One write request as the simulator logged it: the first register and the values written from
// there on.
struct Write {
  int start;
  std::vector<uint16_t> values;
  bool operator==(const Write& o) const { return start == o.start && values == o.values; }
};

// Modbus functions 6 (single register) and 16 (multiple registers) are the writes; every other
// logged request is dropped, and the order of arrival is kept.
std::vector<Write> Writes(const sim::Simulator& s) {
  std::vector<Write> out;
  for (const sim::RequestRecord& r : s.requests()) {
    if (r.function == 6 || r.function == 16) out.push_back({r.start, r.values});
  }
  return out;
}

// Writes become text such as "HR 5 = 7", joined with "; ", so that a failing QCOMPARE prints both
// sides readably.
QString Text(const std::vector<Write>& writes) {
  QStringList parts;
  for (const Write& w : writes) {
    QStringList values;
    for (uint16_t v : w.values) values << QString::number(v);
    parts << QStringLiteral("HR %1 = %2").arg(w.start).arg(values.join(QLatin1Char(' ')));
  }
  return parts.join(QStringLiteral("; "));
}

// The edit is emptied first, then the keys are sent one by one, so the text passes through the
// same key handling as a user's typing. A widget of neither type keeps its old text and gets the
// keys added to it.
void TypeInto(QWidget* edit, const QString& keys) {
  if (auto* e = qobject_cast<Edit*>(edit)) e->clear();
  if (auto* e = qobject_cast<LabeledEdit*>(edit)) e->setText(QString());
  QTest::keyClicks(edit, keys);
}

void SetHr(WindowFixture& f, uint16_t reg, uint16_t value) {
  if (!f.simulator().setRegister(1, reg, value)) qFatal("no HR %u", reg);
}

// "а1.": the four duties with their limits.
void ReadDuties(WindowFixture& f, TFmain& w) {
  // Unlike the other test, no limits are set here, so rows meet the simulator's own limits of
  // 300-1600 and 2300-3600.
  w.calibration->B_old_PWM->click();
  f.requests(4);
}

// written lists the expected writes in order, and boxes the exact message-box texts; both are
// empty when nothing may be sent or said.
struct Row {
  const char* name;
  std::function<void(WindowFixture&, TFmain&)> act;
  std::vector<Write> written;
  QStringList boxes;
  // What the screen shows afterwards; empty when right, else what is wrong.
  std::function<QString(TFmain&)> shown;
};

// Gives an empty string on a match, else a sentence naming the control and both texts.
QString Expect(const QString& what, const QString& actual, const QString& expected) {
  return actual == expected
             ? QString()
             : QStringLiteral("%1 shows \"%2\", not \"%3\"").arg(what, actual, expected);
}

// The table is built afresh on each call; rows_data uses it for the names, rows for the chosen
// entry.
std::vector<Row> Rows() {
  using namespace reg;
  return {
      // 12.5 as a single float: 0x41480000.
      {"scale limit typed with a point",
       [](WindowFixture&, TFmain& w) {
         // 12.5 goes out as two registers, high half first, as written below.
         TypeInto(w.config->LEminSCL->edit(), QStringLiteral("12.5"));
         w.config->SBwr_minSCL->click();
       },
       {{HR_minSCL, {0x4148, 0x0000}}},
       {},
       // The box then shows what the device holds.
       [](TFmain& w) {
         // After the write the box shows the value read back, right-aligned with two decimals.
         return Expect("the limit", w.config->LEminSCL->text(), "          12.50");
       }},
      {"scale limit typed with a comma",
       [](WindowFixture&, TFmain& w) {
         TypeInto(w.config->LEmaxSCL->edit(), QStringLiteral("12,5"));
         w.config->SBwr_maxSCL->click();
       },
       {{HR_maxSCL, {0x4148, 0x0000}}},
       {},
       nullptr},
      {"reject count typed",
       [](WindowFixture&, TFmain& w) {
         // The slot is called directly; the edit's text, not the spin state, decides the value
         // sent.
         w.config->Ekol_rejectbits->setText(QStringLiteral("7"));
         w.config->SBwr_kol_rejectbitsClick();
       },
       {{HR_kol_rejectbits, {7}}},
       {},
       [](TFmain& w) { return Expect("the count", w.config->Ekol_rejectbits->text(), "7"); }},
      {"reject count stepped twice from the device's 3",
       [](WindowFixture&, TFmain& w) {
         // Stepping starts from the count the device reported, 3, so two steps up give 5.
         w.config->UpDown_kol_rejectbits->step(UpDown::Up);
         w.config->UpDown_kol_rejectbits->step(UpDown::Up);
         w.config->SBwr_kol_rejectbitsClick();
       },
       {{HR_kol_rejectbits, {5}}},
       {},
       [](TFmain& w) { return Expect("the count", w.config->Ekol_rejectbits->text(), "5"); }},
      {"PWM save before the duties are read",
       [](WindowFixture&, TFmain& w) {
         // Before a1. the slot is called directly, bypassing the disabled button, so the slot
         // itself must refuse; the step up must not write either.
         w.calibration->E_PWML1_new->setText(QStringLiteral("300"));
         w.calibration->SB_save_PWML1Click();
         w.calibration->UpDown_PWML1->step(UpDown::Up);
       },
       {},
       {},
       [](TFmain& w) {
         return w.calibration->SB_save_PWML1->isEnabled() ||
                        w.calibration->UpDown_PWML1->isEnabled()
                    ? QStringLiteral("the save or the adjuster is enabled")
                    : QString();
       }},
      {"PWM new values after a1.",
       [](WindowFixture& f, TFmain& w) { ReadDuties(f, w); },
       {},
       {},
       [](TFmain& w) {
         // The simulator's duties 812, 784, 3018, 2969 within 300-1600 and 2300-3600.
         QString wrong = Expect("L1", w.calibration->E_PWML1_new->text(), "812");
         // Only the first mismatch is reported; each later check runs only while wrong is still
         // empty.
         if (wrong.isEmpty()) wrong = Expect("H2", w.calibration->E_PWMH2_new->text(), "2969");
         // The H1 adjuster takes its bounds from the device's H limits, 2300 and 3600.
         if (wrong.isEmpty() && (w.calibration->UpDown_PWMH1->min() != 2300 ||
                                 w.calibration->UpDown_PWMH1->max() != 3600)) {
           wrong = QStringLiteral("H1's adjuster is not bounded by the device's limits");
         }
         if (wrong.isEmpty() && !w.calibration->SB_save_PWML2->isEnabled()) {
           wrong = QStringLiteral("L2's save stays disabled");
         }
         return wrong;
       }},
      {"PWM duty typed below the device's minimum",
       [](WindowFixture& f, TFmain& w) {
         ReadDuties(f, w);
         // 100 is below L1's minimum of 300, so the window refuses with the range message for that
         // field and sends nothing.
         w.calibration->E_PWML1_new->setText(QStringLiteral("100"));
         w.calibration->SB_save_PWML1->click();
       },
       {},
       {RangeMessage(regtable::FieldOf(reg::HR_PWML1).label, 300, 1600)},
       nullptr},
      {"PWM duty stepped past the device's maximum",
       [](WindowFixture& f, TFmain& w) {
         ReadDuties(f, w);
         // With item 0 every step is written at once; a step up from the maximum 3600 stays at
         // 3600 and so writes nothing.
         w.calibration->RGcalPWM_var_write->setItemIndex(0);  // each step is written
         w.calibration->E_PWMH2_new->setText(QStringLiteral("3600"));
         w.calibration->UpDown_PWMH2->step(UpDown::Up);
       },
       {},
       {},
       [](TFmain& w) { return Expect("H2", w.calibration->E_PWMH2_new->text(), "3600"); }},
      {"PWM save shown as the current value",
       [](WindowFixture& f, TFmain& w) {
         ReadDuties(f, w);
         // 3100 lies within 2300-3600, so it is written and the box for the current value shows it
         // too.
         w.calibration->E_PWMH1_new->setText(QStringLiteral("3100"));
         w.calibration->SB_save_PWMH1->click();
       },
       {{HR_PWMH1, {3100}}},
       {},
       [](TFmain& w) { return Expect("H1", w.calibration->E_PWMH1->text(), "3100"); }},
      {"PWM maximum below the minimum",
       [](WindowFixture& f, TFmain& w) {
         ReadDuties(f, w);
         // A maximum of 200 below L1's minimum of 300 is refused, and the adjuster keeps its old
         // bound of 1600.
         w.calibration->LE_maxPWM1L->setText(QStringLiteral("200"));
         w.calibration->SB_write_maxPWM1L->click();
       },
       {},
       {QStringLiteral("максимум 200 меньше минимума 300")},
       [](TFmain& w) {
         return w.calibration->UpDown_PWML1->max() == 1600
                    ? QString()
                    : QStringLiteral("the adjuster's maximum moved");
       }},
      {"PWM minimum above the maximum",
       [](WindowFixture& f, TFmain& w) {
         ReadDuties(f, w);
         w.calibration->LE_minPWM2H->setText(QStringLiteral("3700"));
         w.calibration->SB_write_minPWM2H->click();
       },
       {},
       {QStringLiteral("минимум 3700 больше максимума 3600")},
       nullptr},
      // The device's UART2 line: 38400 (code 4), even parity, two stop bits, address 12.
      {"UART2 new values from the device",
       [](WindowFixture& f, TFmain& w) {
         // The registers change in the simulator before the page is shown, so the read the page
         // makes on showing picks them up.
         SetHr(f, HR_uart2_sysnum, 12);
         SetHr(f, HR_uart2_scor, 4);
         SetHr(f, HR_uart2_parity, 2);
         SetHr(f, HR_uart2_stopbit, 2);
         emit w.TabSheet2->pageShow();
         // The page's read is cleared from the log; only the parity write from the button should
         // follow.
         f.simulator().clearRequests();
         w.ports->SBuart2_parity->click();
       },
       {{HR_uart2_parity, {2}}},
       {},
       [](TFmain& w) {
         QString wrong = Expect("the speed", w.ports->CBuart2_scor->currentText(), "38400");
         if (wrong.isEmpty()) wrong = Expect("the address", w.ports->Euart2_sysnum->text(), "12");
         // Stop-bit item 1 stands for two stop bits, the value set in the simulator.
         if (wrong.isEmpty() && w.ports->CBuart2_stopbit->itemIndex() != 1) {
           wrong = QStringLiteral("the stop bits are not 2");
         }
         return wrong;
       }},
      // The window's link runs at 38400 baud: the device's own speed, whatever the defaults.
      {"RS-485 new values from the tool's link",
       [](WindowFixture&, TFmain& w) {
         // The speed written is the link's own, code 4 for 38400, because both the simulator and
         // the settings run at that speed.
         emit w.TabSheet2->pageShow();
         w.ports->SBint_write_scor->click();
       },
       {{HR_int_scor, {4}}},
       {},
       [](TFmain& w) { return Expect("the speed", w.ports->CBint_scor->currentText(), "38400"); }},
  };
}

}  // namespace

class WrittenAsShownTest : public QObject {
  Q_OBJECT

 private slots:
  // Each table entry becomes one data row tagged by its name and carrying only its index.
  void rows_data() {
    QTest::addColumn<int>("row");
    const std::vector<Row> rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i) QTest::newRow(rows[i].name) << int(i);
  }
  // The row is fetched by index from a freshly built table, since each data row carries only that
  // number.
  void rows() {
    QFETCH(int, row);
    const Row r = Rows()[size_t(row)];
    WindowFixture f;
    sim::Simulator::Options options;
    // The simulated device answers at address 1 at 38400 baud; the settings line gives the window
    // the same speed.
    options.devices = {{1, 38400}};
    TFmain& w = ConnectedWindow(f, options, QStringLiteral("СКОРОСТЬ=38400\n"));
    r.act(f, w);
    // The page show above reads before the act's own requests; only writes are compared.
    QVERIFY(f.settle());
    // Writes are compared as text, so a mismatch shows both lists in full.
    QCOMPARE(Text(Writes(f.simulator())), Text(r.written));
    QCOMPARE(f.boxes().texts(), r.boxes);
    // Rows with a null shown check nothing on screen.
    if (r.shown) {
      const QString wrong = r.shown(w);
      QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
  }
};

// Creates the Qt application and runs each row of rows.
QTEST_MAIN(WrittenAsShownTest)
#include "written_as_shown_test.moc"
