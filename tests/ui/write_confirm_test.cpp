// Every write as the window reports it, against the simulated transducer: what the device
// holds after it, the status line's confirmation, every control that shows the register, the
// measured values greyed as stale; inconsistent settings refused or sent together; and the
// question at exit while the device is in a test mode.
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <functional>

#include "device/register_map.h"
#include "widgets/statusbar.h"
#include "window_fixture.h"

namespace {

// Reads a holding register of the simulated device at address 1. A register the simulator lacks
// stops the whole run through qFatal instead of letting a row compare against a zero.
uint16_t Hr(WindowFixture& f, uint16_t reg) {
  uint16_t value = 0;
  if (!f.simulator().getRegister(1, reg, &value)) qFatal("no HR %u", reg);
  return value;
}

// Puts a value straight into the simulated device's holding register, bypassing the window, so a
// later read by the window shows it. An unknown register stops the run.
void SetHr(WindowFixture& f, uint16_t reg, uint16_t value) {
  if (!f.simulator().setRegister(1, reg, value)) qFatal("no HR %u", reg);
}

// Panel 5 of the status bar carries the write report; rows compare only its start, since the text
// may go on after the part they quote.
QString Message(TFmain& w) { return w.StatusBar1->panelText(5); }

// The window marks a greyed box with the dynamic "stale" property. A box that never got the
// property converts to false and so counts as fresh.
bool Stale(LabeledEdit* box) { return box->property("stale").toBool(); }

// "а1." after the device's limits are set wide enough for the rows' duties.
void ReadDuties(WindowFixture& f, TFmain& w) {
  // The limits are widened to 50 and 1900 on both outputs so that a row's duty, such as 800,
  // passes the window's own range check and actually reaches the device.
  for (uint16_t limit : {reg::HR_minPWM1L, reg::HR_minPWM2L}) SetHr(f, limit, 50);
  for (uint16_t limit : {reg::HR_maxPWM1L, reg::HR_maxPWM2L}) SetHr(f, limit, 1900);
  w.calibration->B_old_PWM->click();
  // The read button sends four requests; waiting for them, up to the fixture's ten seconds, keeps
  // them from landing after the log is cleared.
  f.requests(4);
  f.simulator().clearRequests();
}

// A register and the value the simulator must hold once a row's action is over.
struct Held {
  uint16_t reg;
  uint16_t value;
};

}  // namespace

// Each private slot is a test function; a slot ending in _data fills the table its namesake reads
// row by row through QFETCH.
class WriteConfirmTest : public QObject {
  Q_OBJECT

 private slots:
  // A user action, what the device holds afterwards, the start of the status line, and what
  // the screen must show (empty when right, else what is wrong).
  void writes() {
    // One write scenario. act drives the window, held lists the registers to check afterwards,
    // message is the expected start of the status line, and shown returns an empty string when the
    // screen is right, or what is wrong.
    struct Row {
      const char* name;
      std::function<void(WindowFixture&, TFmain&)> act;
      std::vector<Held> held;
      QString message;
      std::function<QString(TFmain&)> shown;
    };
    const Row rows[] = {
        {"a2.1 duty",
         [](WindowFixture& f, TFmain& w) {
           // Duties are read before saving, since a duty is only written once its current value
           // and limits are known. The expected message quotes 812, the simulator's value before
           // the write.
           ReadDuties(f, w);
           w.calibration->E_PWML1_new->setText(QStringLiteral("800"));
           w.calibration->SB_save_PWML1->click();
         },
         {{reg::HR_PWML1, 800}},
         QStringLiteral(
             "записано: ШИМ1, нижнее значение: 812 отсч. → 800 отсч., прибор подтвердил"),
         [](TFmain& w) {
           // Every mismatch is collected instead of stopping at the first, so one failing run
           // names all the wrong boxes.
           QStringList wrong;
           // The same register appears in three edits on two pages. The casts give the initializer
           // list a single element type, and LE_min1 is checked through its inner edit.
           for (QLineEdit* box : {static_cast<QLineEdit*>(w.calibration->E_PWM1L_w),
                                  static_cast<QLineEdit*>(w.calibration->E_PWML1),
                                  static_cast<QLineEdit*>(w.config->LE_min1->edit())}) {
             if (box->text().trimmed() != QStringLiteral("800"))
               wrong << box->objectName() + QStringLiteral("=") + box->text();
           }
           // Changing the first output's duty must grey output 1's measured value but leave output
           // 2's as it is.
           if (!Stale(w.config->LEoutputI_1)) wrong << QStringLiteral("output 1 not greyed");
           if (Stale(w.config->LEoutputI_2)) wrong << QStringLiteral("output 2 greyed");
           // Polling does not read the duty again: its box says when it came from the device.
           if (!w.config->LE_min1->toolTip().startsWith(QStringLiteral("прочитано из прибора в ")))
             wrong << QStringLiteral("no read time");
           return wrong.join(QStringLiteral(", "));
         }},
        {"current input",
         [](WindowFixture&, TFmain& w) { w.config->RGtyp_transformer->button(1)->click(); },
         {{reg::HR_typ_transformer, 1}, {reg::HR_inp_range, 8}},
         QStringLiteral("записано: входной сигнал: напряжение → ток; диапазон входа: 0...100В → "
                        "0...5мА, прибор подтвердил"),
         [](TFmain& w) {
           QStringList wrong;
           // Switching the input to current also rewrites the range, as held shows with
           // HR_inp_range 8. The range group must then sit on its first item and be usable.
           if (w.config->RGinp_current->itemIndex() != 0) wrong << QStringLiteral("range item");
           if (!w.config->RGinp_current->isEnabled()) wrong << QStringLiteral("range group");
           // A different input kind invalidates every measured quantity derived from the input, so
           // all four boxes must be greyed.
           for (LabeledEdit* box : {w.config->LEcurrent, w.config->LEvoltage, w.config->LEizm_znSCL,
                                    w.config->LEoutputI_1}) {
             if (!Stale(box)) wrong << box->objectName() + QStringLiteral(" not greyed");
           }
           return wrong.join(QStringLiteral(", "));
         }},
        {"output kind",
         [](WindowFixture&, TFmain& w) { w.config->RGtyp_output1->button(3)->click(); },
         {{reg::HR_typ_output1, 3}},
         QStringLiteral("записано: выход 1: 4...20мА → -5...+5мА, прибор подтвердил"),
         [](TFmain& w) {
           // Changing output 1's kind greys only output 1; output 2 and the input current keep
           // their colour.
           QStringList wrong;
           if (!Stale(w.config->LEoutputI_1)) wrong << QStringLiteral("output 1 not greyed");
           if (Stale(w.config->LEoutputI_2) || Stale(w.config->LEcurrent))
             wrong << QStringLiteral("others greyed");
           return wrong.join(QStringLiteral(", "));
         }},
        {"output kind refused",
         [](WindowFixture& f, TFmain& w) {
           // A fault queued in the simulator makes it refuse the write, so the register keeps 2
           // and the status line reports no confirmation.
           QVERIFY(f.simulator().addFault("exception:3 2", nullptr));
           w.config->RGtyp_output1->button(3)->click();
         },
         {{reg::HR_typ_output1, 2}},
         QStringLiteral("не записано: выход 1: -5...+5мА, прибор не подтвердил (\"недопустимое "
                        "значение\")"),
         [](TFmain& w) {
           // Nothing changed on the device, so output 1's value must not be greyed.
           return Stale(w.config->LEoutputI_1) ? QStringLiteral("output 1 greyed") : QString();
         }},
        {"operating mode",
         [](WindowFixture&, TFmain& w) { w.calibration->RG_st_main->button(2)->click(); },
         {{reg::HR_st_main, 2}},
         QStringLiteral("записано: режим работы: рабочий режим → ШИМ1  100%, прибор подтвердил"),
         [](TFmain& w) {
           // Leaving working mode changes what both outputs deliver, so both measured values must
           // be greyed.
           return Stale(w.config->LEoutputI_1) && Stale(w.config->LEoutputI_2)
                      ? QString()
                      : QStringLiteral("outputs not greyed");
         }},
    };
    // Each row builds its own fixture, with fresh temporary directories, simulator and window, so
    // no row sees the registers or log of the one before.
    for (const Row& row : rows) {
      WindowFixture f;
      TFmain& w = ConnectedWindow(f);
      // The rows' expected messages name these starting values (range 3, output kind 2); if the
      // simulator's defaults moved, every message would mismatch.
      QCOMPARE(Hr(f, reg::HR_inp_range), uint16_t(3));  // the rows' texts start from these
      QCOMPARE(Hr(f, reg::HR_typ_output1), uint16_t(2));
      // A fresh read first, so that a row demanding a greyed box proves the write greyed it, not
      // an earlier lack of data.
      w.ReadOnRequest(true);  // fresh measured values
      QVERIFY(w.config->MeasuredValuesFresh());
      f.simulator().clearRequests();
      row.act(f, w);
      // settle waits for every request the action sent, so the registers checked next already
      // reflect it.
      f.settle();
      // Each held register is checked; the failure text gives row name, register and the value
      // actually found.
      for (const Held& h : row.held) {
        QVERIFY2(Hr(f, h.reg) == h.value,
                 qPrintable(
                     QStringLiteral("%1: HR %2 = %3").arg(row.name).arg(h.reg).arg(Hr(f, h.reg))));
      }
      QVERIFY2(Message(w).startsWith(row.message),
               qPrintable(QString::fromUtf8(row.name) + QStringLiteral(": ") + Message(w)));
      const QString wrong = row.shown(w);
      QVERIFY2(wrong.isEmpty(),
               qPrintable(QString::fromUtf8(row.name) + QStringLiteral(": ") + wrong));
      // The next read brings the values back in their colour.
      f.simulator().clearFaults();
      w.ReadOnRequest(true);
      QVERIFY2(w.config->MeasuredValuesFresh(), row.name);
    }
  }

  // A limit outside its span or not below max (above min) is refused with its field named,
  // and nothing is sent.
  void scaleRefused_data() {
    // min chooses the min or max field, text is what gets typed, message the exact box text
    // expected.
    QTest::addColumn<bool>("min");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // The messages quote the image's current limits, 0 and 100, which scaleRefused confirms before
    // typing: 100 for min equals max, and -5 for max lies below min 0.
    QTest::newRow("min 99999999")
        << true << QStringLiteral("99999999")
        << QStringLiteral("Заказанный диапазон, min: значение должно быть от -1000000 до 1000000");
    QTest::newRow("max -2000000")
        << false << QStringLiteral("-2000000")
        << QStringLiteral("Заказанный диапазон, max: значение должно быть от -1000000 до 1000000");
    QTest::newRow("min equal to max")
        << true << QStringLiteral("100")
        << QStringLiteral("Заказанный диапазон, min: значение должно быть меньше max (100)");
    QTest::newRow("max below min")
        << false << QStringLiteral("-5")
        << QStringLiteral("Заказанный диапазон, max: значение должно быть больше min (0)");
  }
  // A refused limit must produce exactly one message box, send no request and leave the image's
  // limits untouched.
  void scaleRefused() {
    QFETCH(bool, min);
    QFETCH(QString, text);
    QFETCH(QString, message);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    // The window's image holds min 0 and max 100 after connecting; the expected messages depend on
    // these numbers.
    QCOMPARE(w.connection().Image.minSCL, 0.0f);
    QCOMPARE(w.connection().Image.maxSCL, 100.0f);
    (min ? w.config->LEminSCL : w.config->LEmaxSCL)->setText(text);
    (min ? w.config->SBwr_minSCL : w.config->SBwr_maxSCL)->click();
    QCOMPARE(f.boxes().texts(), QStringList{message});
    // settle must succeed so that an empty log means nothing was sent, not that a request had not
    // yet arrived.
    QVERIFY(f.settle());
    QVERIFY(Requests(f.simulator()).empty());
    QCOMPARE(w.connection().Image.minSCL, 0.0f);
    QCOMPARE(w.connection().Image.maxSCL, 100.0f);
  }

  // Closing with the device in a test mode asks first; yes returns it to normal operation,
  // no leaves it, and a return that fails is said before the window closes.
  void exitInTestMode_data() {
    // mode is the operating-mode item clicked, answer the reply to the exit question, fails
    // whether the return is refused, asked whether a question is expected, left the register value
    // after closing, boxes the start of each message box.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("left");
    QTest::addColumn<QStringList>("boxes");  // the start of each text
    const QStringList none;
    // Answering yes brings the register back to 0 from a test mode (1) and from a test level (6)
    // alike.
    QTest::newRow("test mode, yes") << 1 << true << false << true << 0 << none;
    QTest::newRow("test level, yes") << 6 << true << false << true << 0 << none;
    QTest::newRow("test mode, no") << 2 << false << false << true << 2 << none;
    // A refused return leaves mode 3 in place and shows one box; the window still closes.
    QTest::newRow("test mode, yes, refused")
        << 3 << true << true << true << 3
        << QStringList{QStringLiteral(
               "Прибор не вернулся в режим «рабочий режим» (\"специфическая ошибка\"):")};
    // In working mode, closing asks nothing and sends no return.
    QTest::newRow("working mode") << 0 << true << false << false << 0 << none;
  }
  void exitInTestMode() {
    QFETCH(int, mode);
    QFETCH(bool, answer);
    QFETCH(bool, fails);
    QFETCH(bool, asked);
    QFETCH(int, left);
    QFETCH(QStringList, boxes);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    // Item 0 is clicked first so the device starts in working mode whatever the simulator held,
    // and the later click is a real change.
    w.calibration->RG_st_main->button(0)->click();
    if (mode != 0) w.calibration->RG_st_main->button(mode)->click();
    // The register must equal the clicked item's index; the rows' left column relies on that
    // correspondence.
    QCOMPARE(Hr(f, reg::HR_st_main), uint16_t(mode));
    // The fault is queued only after the mode was entered, so it hits the return at exit and not
    // the switch into the test mode.
    if (fails) QVERIFY(f.simulator().addFault("exception:4 6", nullptr));
    // The answerer has to exist before close() so that it supplies the reply and records the
    // question's text.
    QuestionAnswerer questions(answer);
    // close() must succeed in every row, including the refused one: a failed return is reported,
    // not allowed to keep the window open.
    QVERIFY(w.close());
    QCOMPARE(questions.texts().size(), asked ? 1 : 0);
    if (asked) {
      QVERIFY2(questions.texts()[0].contains(QStringLiteral("«рабочий режим»")),
               qPrintable(questions.texts()[0]));
    }
    QVERIFY(f.settle());
    QCOMPARE(Hr(f, reg::HR_st_main), uint16_t(left));
    const QStringList shown = f.boxes().texts();
    QCOMPARE(shown.size(), boxes.size());
    for (int i = 0; i < boxes.size(); ++i) {
      // Each box must start with the row's text and end with the fixed sentence about the output,
      // which every refused-return box carries.
      QVERIFY2(shown[i].startsWith(boxes[i]), qPrintable(shown[i]));
      QVERIFY2(shown[i].endsWith(QStringLiteral("выход по-прежнему держит постоянный ток.")),
               qPrintable(shown[i]));
    }
  }
};

// Creates the Qt application the widgets need and runs every private slot of the test class.
QTEST_MAIN(WriteConfirmTest)
#include "write_confirm_test.moc"
