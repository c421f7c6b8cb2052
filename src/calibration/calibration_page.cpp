// Page "калибровка": input signal calibration, PWM output calibration with the operating
// mode, and the PWM duty ranges of both channels.
#include "calibration/calibration_page.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "accuracy/accuracy_dialog.h"
#include "device/register_map.h"
#include "frame/page_parts.h"
#include "widgets/boxes.h"
#include "widgets/pagecontrol.h"

namespace {

// Converts UTF-8 literals so the Cyrillic captions show correctly.
QString u(const char* text) { return QString::fromUtf8(text); }

// The edit and its spinner are placed with no gap between them, so they look like one control.
QHBoxLayout* withUpDown(Edit* edit, UpDown* updown) {
  auto* box = new QHBoxLayout;
  box->setSpacing(0);
  box->addWidget(edit);
  box->addWidget(updown);
  return box;
}

}  // namespace

// Builds the controls at once, so Connect can be called straight after construction. frame is kept
// by reference for the accuracy check button.
CalibrationPage::CalibrationPage(Frame& around, TabSheet* own, QObject* parent)
    : QObject(parent), frame(around), sheet(own) {
  build();
}

void CalibrationPage::build() {
  QWidget* page = sheet;
  // Grid layout: row 0 holds input calibration and row 1 holds PWM calibration, both in column 0.
  // The mode group spans rows 0–1 in column 1. Row 2 holds both duty range groups, and row 3 is
  // empty stretch.
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(6, 6, 6, 6);
  grid->setSpacing(8);

  // Input signal calibration.
  NAMED(GB_calFreq, new QGroupBox(u("  Калибровка входного сигнала"), page));
  auto* cf = new QGridLayout(GB_calFreq);
  cf->setContentsMargins(6, 4, 6, 6);
  cf->setHorizontalSpacing(6);
  cf->setVerticalSpacing(4);
  NAMED(BreadDiapFreq, new QPushButton(u("1. текущие калибровки входного сигнала"), GB_calFreq));
  BreadDiapFreq->setToolTip(u("текущие калибровки 0% и 100%"));
  NAMED(LEminFreq_r, new LabeledEdit(u("НИЖНЕЕ значение"), GB_calFreq));
  NAMED(LEmaxFreq_r, new LabeledEdit(u("ВЕРХНЕЕ значение"), GB_calFreq));
  NAMED(BreadNewCal0, new QPushButton(u("2. измерить  калибровку  0%"), GB_calFreq));
  BreadNewCal0->setToolTip(u("ИЗМЕРЕНИЯ проводить при  0%-м Входном Сигнале"));
  NAMED(EminFreq_w, makeEdit(QString(), GB_calFreq, 100));
  // This hidden buddy starts at 250, the middle of the UpDown's 0..500 range, so the trim can step
  // 250 either way before reaching an end.
  NAMED(Eupdowncal0, makeEdit(QStringLiteral("250"), GB_calFreq));
  Eupdowncal0->setVisible(false);
  NAMED(UpDown_cal0Freq, new UpDown(GB_calFreq));
  UpDown_cal0Freq->setRange(0, 500);
  UpDown_cal0Freq->setBuddy(Eupdowncal0);
  UpDown_cal0Freq->setPosition(250);
  NAMED(SB_writeMinFreq, makeSpeedButton(Glyph::Write, GB_calFreq));
  // The write buttons start disabled; nothing in build turns them on.
  SB_writeMinFreq->setEnabled(false);
  NAMED(BreadNewCal100, new QPushButton(u("3. измерить калибровку 100% "), GB_calFreq));
  BreadNewCal100->setToolTip(u("ИЗМЕРЕНИЯ проводить при 100%-м Входном Сигнале"));
  NAMED(EmaxFreq_w, makeEdit(QString(), GB_calFreq, 100));
  NAMED(Eupdowncal100, makeEdit(QStringLiteral("250"), GB_calFreq));
  Eupdowncal100->setVisible(false);
  NAMED(UpDown_cal100Freq, new UpDown(GB_calFreq));
  UpDown_cal100Freq->setRange(0, 500);
  UpDown_cal100Freq->setBuddy(Eupdowncal100);
  UpDown_cal100Freq->setPosition(250);
  NAMED(SB_writeMaxFreq, makeSpeedButton(Glyph::Write, GB_calFreq));
  SB_writeMaxFreq->setEnabled(false);
  for (LabeledEdit* le : {LEminFreq_r, LEmaxFreq_r}) le->edit()->setFixedWidth(100);
  cf->addWidget(BreadDiapFreq, 0, 0, 1, 2);
  cf->addWidget(LEminFreq_r, 1, 0);
  cf->addWidget(LEmaxFreq_r, 1, 1);
  // Puts the measure button in column 0, and the value, its trim and the write button together in
  // column 1.
  auto pointRow = [cf](int row, QPushButton* measure, Edit* value, UpDown* trim,
                       QToolButton* write) {
    cf->addWidget(measure, row, 0);
    auto* box = withUpDown(value, trim);
    box->addSpacing(4);
    box->addWidget(write);
    box->addStretch(1);
    cf->addLayout(box, row, 1);
  };
  pointRow(2, BreadNewCal0, EminFreq_w, UpDown_cal0Freq, SB_writeMinFreq);
  pointRow(3, BreadNewCal100, EmaxFreq_w, UpDown_cal100Freq, SB_writeMaxFreq);
  grid->addWidget(GB_calFreq, 0, 0);

  // PWM output calibration.
  NAMED(GB_calPWM1, new QGroupBox(u("  Калибровка выходов ШИМ "), page));
  auto* cp = new QGridLayout(GB_calPWM1);
  cp->setContentsMargins(6, 4, 6, 6);
  cp->setHorizontalSpacing(6);
  cp->setVerticalSpacing(4);
  QWidget* g = GB_calPWM1;
  NAMED(B_old_PWM, new QPushButton(u("а1.  текущие калибровки ШИМ"), g));
  // Two options in two columns; index 1, "по кнопке", is selected at start.
  NAMED(RGcalPWM_var_write,
        makeRadioGroup(u("реагировать на изменение"), {u("немедленно"), u("по кнопке")}, 2, g));
  RGcalPWM_var_write->setItemIndex(1);
  NAMED(LcalAL, makeLabel(u("НИЖНЯЯ скважность (300-1600)"), g));
  NAMED(LcalAH, makeLabel(u("ВЕРХНЯЯ скважность(2300-3600)"), g));
  NAMED(E_PWML1, makeEdit(QString(), g, 60));
  E_PWML1->setToolTip(u("кликни-получишь текущее значение"));
  NAMED(E_PWML2, makeEdit(QString(), g, 60));
  NAMED(E_PWMH1, makeEdit(QString(), g, 60));
  // Its hint is kept but not shown, as hints are off for this box.
  E_PWMH1->setProperty("hint", u("запроси текущее значение(кликни)"));
  NAMED(E_PWMH2, makeEdit(QString(), g, 60));
  // The new values start at 300 and 2300, the lower ends of the ranges given in the captions
  // (300–1600 and 2300–3600).
  NAMED(E_PWML1_new, makeEdit(QStringLiteral("300"), g, 60));
  NAMED(E_PWML2_new, makeEdit(QStringLiteral("300"), g, 60));
  NAMED(E_PWMH1_new, makeEdit(QStringLiteral("2300"), g, 60));
  NAMED(E_PWMH2_new, makeEdit(QStringLiteral("2300"), g, 60));
  // Creates, names and stores one adjuster. It takes its range from the register's table entry,
  // and its start position matches the starting text of its buddy edit. It starts disabled.
  auto adjuster = [g](UpDown** member, const char* name, uint16_t reg, int pos, Edit* buddy) {
    *member = named(new UpDown(g), name);
    setTableRange(*member, reg);
    (*member)->setBuddy(buddy);
    (*member)->setPosition(pos);
    (*member)->setEnabled(false);
  };
  adjuster(&UpDown_PWML1, "UpDown_PWML1", reg::HR_PWML1, 300, E_PWML1_new);
  adjuster(&UpDown_PWML2, "UpDown_PWML2", reg::HR_PWML2, 300, E_PWML2_new);
  adjuster(&UpDown_PWMH1, "UpDown_PWMH1", reg::HR_PWMH1, 2300, E_PWMH1_new);
  adjuster(&UpDown_PWMH2, "UpDown_PWMH2", reg::HR_PWMH2, 2300, E_PWMH2_new);
  NAMED(SB_save_PWML1, makeSpeedButton(Glyph::Write, g, u("а2.1")));
  NAMED(SB_save_PWML2, makeSpeedButton(Glyph::Write, g, u("а2.2")));
  NAMED(SB_save_PWMH1, makeSpeedButton(Glyph::Write, g, u("а3.1")));
  NAMED(SB_save_PWMH2, makeSpeedButton(Glyph::Write, g, u("а3.2")));
  // The four per-point save buttons also start disabled.
  for (QToolButton* b : {SB_save_PWML1, SB_save_PWML2, SB_save_PWMH1, SB_save_PWMH2})
    b->setEnabled(false);
  NAMED(SBwr_PWMsToEprom, makeSpeedButton(Glyph::Write, g, u("а4 -> в Eprom")));
  auto* head = new QHBoxLayout;
  head->addWidget(B_old_PWM);
  head->addWidget(RGcalPWM_var_write);
  cp->addLayout(head, 0, 0, 1, 5);
  cp->addWidget(LcalAL, 1, 1, 1, 2);
  cp->addWidget(LcalAH, 1, 3, 1, 2);
  QLabel* ch1 = makeLabel(u("ШИМ1"), g);
  QLabel* ch2 = makeLabel(u("ШИМ2"), g);
  auto point = [](Edit* current, Edit* next, UpDown* step, QToolButton* save) {
    auto* box = new QHBoxLayout;
    box->setSpacing(0);
    box->addWidget(current);
    box->addSpacing(6);
    box->addLayout(withUpDown(next, step));
    box->addSpacing(4);
    box->addWidget(save);
    box->addStretch(1);
    return box;
  };
  cp->addWidget(ch1, 2, 0);
  cp->addLayout(point(E_PWML1, E_PWML1_new, UpDown_PWML1, SB_save_PWML1), 2, 1, 1, 2);
  cp->addLayout(point(E_PWMH1, E_PWMH1_new, UpDown_PWMH1, SB_save_PWMH1), 2, 3, 1, 2);
  cp->addWidget(ch2, 3, 0);
  cp->addLayout(point(E_PWML2, E_PWML2_new, UpDown_PWML2, SB_save_PWML2), 3, 1, 1, 2);
  cp->addLayout(point(E_PWMH2, E_PWMH2_new, UpDown_PWMH2, SB_save_PWMH2), 3, 3, 1, 2);
  cp->addWidget(SBwr_PWMsToEprom, 4, 3, 1, 2, Qt::AlignRight);
  // This button is not kept in a member; it can be found by its object name B_accuracy.
  auto* accuracy = new QPushButton(u("проверка точности"), g);
  accuracy->setObjectName(QStringLiteral("B_accuracy"));
  connect(accuracy, &QPushButton::clicked, this, [this] { ShowAccuracyCheck(frame); });
  cp->addWidget(accuracy, 4, 0, 1, 2, Qt::AlignLeft);
  grid->addWidget(GB_calPWM1, 1, 0);

  // The mode options come from the texts of register HR_st_main, shown in one column.
  NAMED(RG_st_main, makeRadioGroup(u("режим работы"), itemTexts(reg::HR_st_main), 1, page));
  RG_st_main->setToolTip(u("режим работы"));
  grid->addWidget(RG_st_main, 0, 1, 2, 1);

  // Duty ranges, one group per channel.
  struct Channel {
    // Each widget slot is paired with the object name it gets, so one loop can build both channels
    // the same way.
    QGroupBox** box;
    const char* boxName;
    const char* caption;
    QToolButton** read;
    const char* readName;
    QLabel** lowLabel;
    const char* lowLabelName;
    QLabel** highLabel;
    const char* highLabelName;
    Edit** low;
    const char* lowName;
    Edit** high;
    const char* highName;
    QToolButton** writeLow;
    const char* writeLowName;
    QToolButton** writeHigh;
    const char* writeHighName;
    LabeledEdit** limits[4];
    const char* limitNames[4];
    QToolButton** limitWrites[4];
    const char* limitWriteNames[4];
  };
  const Channel channels[] = {
      {&GB_PWM1_w,
       "GB_PWM1_w",
       "параметры ШИМ1",
       &SB_readPWM1,
       "SB_readPWM1",
       &L_PWM1Lw,
       "L_PWM1Lw",
       &L_PWM1Hw,
       "L_PWM1Hw",
       &E_PWM1L_w,
       "E_PWM1L_w",
       &E_PWM1H_w,
       "E_PWM1H_w",
       &SB_writePWM1L,
       "SB_writePWM1L",
       &SB_writePWM1H,
       "SB_writePWM1H",
       {&LE_minPWM1L, &LE_maxPWM1L, &LE_minPWM1H, &LE_maxPWM1H},
       {"LE_minPWM1L", "LE_maxPWM1L", "LE_minPWM1H", "LE_maxPWM1H"},
       {&SB_write_minPWM1L, &SB_write_maxPWM1L, &SB_write_minPWM1H, &SB_write_maxPWM1H},
       {"SB_write_minPWM1L", "SB_write_maxPWM1L", "SB_write_minPWM1H", "SB_write_maxPWM1H"}},
      {&GB_PWM2_w,
       "GB_PWM2_w",
       "параметры ШИМ2",
       &SB_readPWM2,
       "SB_readPWM2",
       &L_PWM2Lw,
       "L_PWM2Lw",
       &L_PWM2Hw,
       "L_PWM2Hw",
       &E_PWM2L_w,
       "E_PWM2L_w",
       &E_PWM2H_w,
       "E_PWM2H_w",
       &SB_writePWM2L,
       "SB_writePWM2L",
       &SB_writePWM2H,
       "SB_writePWM2H",
       {&LE_minPWM2L, &LE_maxPWM2L, &LE_minPWM2H, &LE_maxPWM2H},
       {"LE_minPWM2L", "LE_maxPWM2L", "LE_minPWM2H", "LE_maxPWM2H"},
       {&SB_write_minPWM2L, &SB_write_maxPWM2L, &SB_write_minPWM2H, &SB_write_maxPWM2H},
       {"SB_write_minPWM2L", "SB_write_maxPWM2L", "SB_write_minPWM2H", "SB_write_maxPWM2H"}},
  };
  // Same order as limits and limitWrites: low minimum, low maximum, high minimum, high maximum.
  const char* limitCaptions[4] = {"минимумальное значение", "максимальное значение",
                                  "минимальное значение", "максимальное значение"};
  auto* ranges = new QHBoxLayout;
  ranges->setSpacing(8);
  for (const Channel& c : channels) {
    // named returns the widget, which is stored both in the page member and in a local for layout.
    QGroupBox* box = *c.box = named(new QGroupBox(u(c.caption), page), c.boxName);
    auto* l = new QGridLayout(box);
    l->setContentsMargins(6, 4, 6, 6);
    l->setHorizontalSpacing(4);
    l->setVerticalSpacing(3);
    *c.read = named(makeSpeedButton(Glyph::Read, box), c.readName);
    *c.lowLabel = named(makeLabel(u("НИЖНЯЯ скважность"), box), c.lowLabelName);
    *c.highLabel = named(makeLabel(u("ВЕРХНЯЯ скважность"), box), c.highLabelName);
    *c.low = named(makeEdit(QString(), box, 60), c.lowName);
    *c.high = named(makeEdit(QString(), box, 60), c.highName);
    *c.writeLow = named(makeSpeedButton(Glyph::Write, box), c.writeLowName);
    *c.writeHigh = named(makeSpeedButton(Glyph::Write, box), c.writeHighName);
    (*c.writeLow)->setEnabled(false);  // the duty values are written by the calibration
    (*c.writeHigh)->setEnabled(false);
    l->addWidget(*c.read, 0, 0);
    l->addWidget(*c.lowLabel, 0, 1, 1, 2);
    l->addWidget(*c.highLabel, 0, 3, 1, 2);
    l->addWidget(*c.low, 1, 1);
    l->addWidget(*c.writeLow, 1, 2);
    l->addWidget(*c.high, 1, 3);
    l->addWidget(*c.writeHigh, 1, 4);
    for (int i = 0; i < 4; ++i) {
      LabeledEdit* le = *c.limits[i] =
          named(new LabeledEdit(u(limitCaptions[i]), box), c.limitNames[i]);
      le->edit()->setFixedWidth(60);
      QToolButton* w = *c.limitWrites[i] =
          named(makeSpeedButton(Glyph::Write, box), c.limitWriteNames[i]);
      // Limits 0 and 1 go under the low duty column (1), and 2 and 3 under the high one (3). Row
      // is 2 + i % 2, so i = 3 lands in row 3, column 3, with its write button in column 4.
      const int col = i < 2 ? 1 : 3;
      l->addWidget(le, 2 + i % 2, col, Qt::AlignBottom);
      l->addWidget(w, 2 + i % 2, col + 1, Qt::AlignBottom);
    }
    // Stretching the empty column 5 keeps the controls packed to the left.
    l->setColumnStretch(5, 1);
    ranges->addWidget(box);
  }
  // Row 3 takes the spare height, keeping the groups at the top; column 0 takes the spare width.
  grid->addLayout(ranges, 2, 0, 1, 2);
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(0, 1);
}
