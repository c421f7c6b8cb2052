// Page "конфигурирование": input, outputs, ordered range, measured values, polling mode,
// the frequency-counting panel and the additional read-outs.
#include "config/config_page.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "device/register_map.h"
#include "device/register_table.h"
#include "frame/page_parts.h"
#include "widgets/boxes.h"
#include "widgets/pagecontrol.h"

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

}  // namespace

// The page is laid out immediately. sheet is the tab page that becomes the parent of every widget
// built here.
ConfigPage::ConfigPage(Frame& around, TabSheet* own, QObject* parent)
    : QObject(parent), frame(around), sheet(own) {
  build();
}

// Lays the page out as a two-column grid. The transformer group sits at row 0, column 0. The
// measured-values frame fills column 1 across rows 0 and 1. The frequency panel takes row 2 and
// the additional read-outs take row 3, both spanning the two columns.
void ConfigPage::build() {
  QWidget* page = sheet;
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(6, 6, 6, 6);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);

  // Input kind and range, output kinds, nominal current, ordered range.
  NAMED(GBtyp_IO, new GroupBox(u("тип преобразователя"), page));
  auto* io = new QGridLayout(GBtyp_IO);
  io->setContentsMargins(6, 4, 6, 6);
  io->setSpacing(6);
  using namespace reg;
  // Radio items come from the register tables through itemTexts; the numeric argument is the
  // column count.
  NAMED(RGtyp_transformer,
        makeRadioGroup(u("ВХОДной сигнал"), itemTexts(HR_typ_transformer), 1, GBtyp_IO));
  // Range codes below kFirstCurrentRange go to the voltage group and the rest to the current
  // group, so each range code appears in exactly one of the two groups.
  constexpr uint16_t firstCurrent = regtable::kFirstCurrentRange;
  NAMED(RGinp_voltage,
        makeRadioGroup(u("НАПРЯЖЕНИЕ"), itemTexts(HR_inp_range, 0, firstCurrent - 1), 2, GBtyp_IO));
  NAMED(RGinp_current,
        makeRadioGroup(u("ТОК"), itemTexts(HR_inp_range, firstCurrent), 1, GBtyp_IO));
  NAMED(RGtyp_output1, makeRadioGroup(u("ВЫХОД 1"), itemTexts(HR_typ_output1), 2, GBtyp_IO));
  NAMED(RGtyp_output2, makeRadioGroup(u("ВЫХОД 2"), itemTexts(HR_typ_output2), 2, GBtyp_IO));
  io->addWidget(RGtyp_transformer, 0, 0);
  io->addWidget(RGinp_voltage, 0, 1);
  io->addWidget(RGinp_current, 0, 2);
  auto* outputs = new QHBoxLayout;
  outputs->addWidget(RGtyp_output1);
  outputs->addWidget(RGtyp_output2);
  io->addLayout(outputs, 1, 0, 1, 3);

  // The nominal current edit spans four columns with its write button in column 4. The stretch in
  // column 5 keeps the whole block to the left.
  auto* values = new QGridLayout;
  values->setHorizontalSpacing(4);
  values->setVerticalSpacing(4);
  NAMED(LEnominalI_for75mB,
        new LabeledEdit(u("номинал.ток(для 75мВ и -+75мВ)"), GBtyp_IO, LabeledEdit::Left));
  LEnominalI_for75mB->edit()->setFixedWidth(80);
  NAMED(SBwr_nominalI_for75mB, makeSpeedButton(Glyph::Write, GBtyp_IO));
  NAMED(Lzakadiap, makeLabel(u("Заказанный  диапазон"), GBtyp_IO));
  NAMED(LEminSCL, new LabeledEdit(u("min"), GBtyp_IO, LabeledEdit::Left));
  NAMED(SBwr_minSCL, makeSpeedButton(Glyph::Write, GBtyp_IO));
  NAMED(LEmaxSCL, new LabeledEdit(u("max"), GBtyp_IO, LabeledEdit::Left));
  NAMED(SBwr_maxSCL, makeSpeedButton(Glyph::Write, GBtyp_IO));
  values->addWidget(LEnominalI_for75mB, 0, 0, 1, 4);
  values->addWidget(SBwr_nominalI_for75mB, 0, 4);
  values->addWidget(Lzakadiap, 1, 0, 1, 5);
  values->addWidget(LEminSCL, 2, 0);
  values->addWidget(SBwr_minSCL, 2, 1);
  values->addWidget(LEmaxSCL, 2, 2);
  values->addWidget(SBwr_maxSCL, 2, 3);
  values->setColumnStretch(5, 1);
  io->addLayout(values, 2, 0, 1, 3);
  grid->addWidget(GBtyp_IO, 0, 0);

  // Measured values, the polling mode and the two panel switches.
  auto* measured = new QFrame(page);
  measured->setFrameShape(QFrame::StyledPanel);
  auto* mv = new QGridLayout(measured);
  mv->setContentsMargins(6, 6, 6, 6);
  mv->setVerticalSpacing(3);
  // One row per measured read-out. The caption comes from the register's windowLabel and the
  // object name from name. A unit label named name+"_unit" is paired with the register in
  // measuredUnits_. Adding a read-out takes only a new entry in this table.
  struct Row {
    LabeledEdit** member;
    const char* name;
    uint16_t reg;
  };
  const Row rows[] = {
      {&LEizm_imp, "LEizm_imp", reg::IR_izm_imp},
      {&LEfreq, "LEfreq", reg::IR_freq},
      {&LEvoltage, "LEvoltage", reg::IR_voltage},
      {&LEcurrent, "LEcurrent", reg::IR_current},
      {&LEoutputI_1, "LEoutputI_1", reg::IR_outputI_1},
      {&LEoutputI_2, "LEoutputI_2", reg::IR_outputI_2},
      {&LEkFreq_proc, "LEkFreq_proc", reg::IR_kFreq_proc},
      {&LEizm_znSCL, "LEizm_znSCL", reg::IR_izm_znSCL},
  };
  // r is the next free grid row; the polling controls and switches continue from where the
  // read-outs end.
  int r = 0;
  for (const Row& row : rows) {
    const char* caption = regtable::InputFieldOf(row.reg).windowLabel;
    auto* le = named(new LabeledEdit(u(caption), measured, LabeledEdit::Left), row.name);
    le->label()->setMinimumWidth(150);
    le->edit()->setFixedWidth(120);
    *row.member = le;
    // The unit stands beside the number, so the box keeps the number alone.
    auto* unit = named(new QLabel(measured), (std::string(row.name) + "_unit").c_str());
    unit->setMinimumWidth(44);
    measuredUnits_.push_back({unit, row.reg});
    mv->addWidget(le, r, 0, 1, 2);
    mv->addWidget(unit, r++, 2);
  }
  // Called after the loop, once measuredUnits_ holds every label, so that each unit label is
  // filled.
  ShowMeasuredUnits();
  LEizm_imp->setToolTip(u("за 100мс"));
  // The pulse read-out is built and kept clickable but starts hidden.
  LEizm_imp->setVisible(false);
  NAMED(RGtyp_opros,
        makeRadioGroup(u("тип опроса"), {u("периодический"), u("по запросу")}, 1, measured));
  // Polling starts in the "по запросу" mode (index 1).
  RGtyp_opros->setItemIndex(1);
  NAMED(Bzapros, new QPushButton(u("запрос"), measured));
  Bzapros->setMinimumHeight(40);
  mv->addWidget(RGtyp_opros, r, 0);
  mv->addWidget(Bzapros, r++, 1);
  NAMED(ChBox_panel1, new CheckBox(u("внутренние параметры"), measured));
  ChBox_panel1->setToolTip(u("внутренние параметры"));
  NAMED(ChBox_dop, new CheckBox(u("дополнительная информация"), measured));
  ChBox_dop->setToolTip(u("дополнительная информация"));
  mv->addWidget(ChBox_panel1, r++, 0, 1, 2);
  mv->addWidget(ChBox_dop, r++, 0, 1, 2);
  // The stretch on the row after the last control keeps everything packed at the top.
  mv->setRowStretch(r, 1);
  grid->addWidget(measured, 0, 1, 2, 1);

  // Frequency counting and the PWM value mode: shown on request.
  NAMED(Panel_calcFreq, new QFrame(page));
  Panel_calcFreq->setFrameShape(QFrame::StyledPanel);
  auto* cf = new QGridLayout(Panel_calcFreq);
  cf->setContentsMargins(4, 4, 4, 4);
  cf->setSpacing(4);
  NAMED(RG_vartFreqUpdate,
        makeRadioGroup(u(" подсчет за"), itemTexts(HR_vartFreqUpdate), 4, Panel_calcFreq));
  NAMED(RG_varCalcFreq, makeRadioGroup(u("вариант подсчета частоты"), itemTexts(HR_varCalcFreq), 1,
                                       Panel_calcFreq));
  NAMED(RG_varDiapFreq, makeRadioGroup(u("расчетный диапазон частот"), itemTexts(HR_varDiapFreq), 1,
                                       Panel_calcFreq));
  // The frequency-range choice is built and placed but starts hidden.
  RG_varDiapFreq->setVisible(false);
  NAMED(RGfAverPWM, makeRadioGroup(u("ШИМ"), itemTexts(HR_fAverPWM), 1, Panel_calcFreq));
  auto* reject = new QHBoxLayout;
  reject->setSpacing(0);
  NAMED(Lkol_rejectbits, makeLabel(u("(для варианта сглаживания)"), Panel_calcFreq));
  NAMED(Ekol_rejectbits, makeEdit(QStringLiteral("0"), Panel_calcFreq, 40));
  NAMED(UpDown_kol_rejectbits, new UpDown(Panel_calcFreq));
  // The up-down takes its bounds from the HR_kol_rejectbits table entry. Its position 0 matches
  // the edit's initial "0" text.
  setTableRange(UpDown_kol_rejectbits, HR_kol_rejectbits);
  UpDown_kol_rejectbits->setBuddy(Ekol_rejectbits);
  UpDown_kol_rejectbits->setPosition(0);
  NAMED(SBwr_kol_rejectbits, makeSpeedButton(Glyph::Write, Panel_calcFreq));
  reject->addWidget(Ekol_rejectbits);
  reject->addWidget(UpDown_kol_rejectbits);
  reject->addSpacing(4);
  reject->addWidget(SBwr_kol_rejectbits);
  reject->addStretch(1);
  // Only the noise-filter variant has reject bits; no variant is known before a read.
  for (QWidget* w : std::initializer_list<QWidget*>{Lkol_rejectbits, Ekol_rejectbits,
                                                    UpDown_kol_rejectbits, SBwr_kol_rejectbits})
    w->setVisible(false);
  cf->addWidget(RG_vartFreqUpdate, 0, 0, 2, 1);
  cf->addWidget(RG_varCalcFreq, 0, 1, 2, 1);
  cf->addWidget(Lkol_rejectbits, 0, 2);
  cf->addLayout(reject, 1, 2);
  cf->addWidget(RGfAverPWM, 0, 3, 2, 1);
  cf->addWidget(RG_varDiapFreq, 0, 4, 2, 1);
  cf->setColumnStretch(5, 1);
  Panel_calcFreq->setVisible(false);
  Panel_calcFreq->setEnabled(false);  // usable only with the additional information on
  grid->addWidget(Panel_calcFreq, 2, 0, 1, 2);

  // Additional read-outs: calibration range, PWM duties, timer registers.
  NAMED(Panel_dop, new QFrame(page));
  Panel_dop->setFrameShape(QFrame::StyledPanel);
  auto* dop = new QHBoxLayout(Panel_dop);
  dop->setContentsMargins(4, 4, 4, 4);
  // Creates a named group box inside Panel_dop, stores it through member and returns its grid, so
  // the caller can place fields directly.
  auto group = [this](QGroupBox** member, const char* name, const char* caption) {
    *member = named(new QGroupBox(u(caption), Panel_dop), name);
    auto* l = new QGridLayout(*member);
    l->setContentsMargins(6, 2, 6, 4);
    l->setSpacing(4);
    return l;
  };
  // Creates a named, captioned edit with a 90 px box, stores it through member and returns it, so
  // it can be added inline.
  auto field = [](QWidget* parent, LabeledEdit** member, const char* name, const char* caption) {
    *member = named(new LabeledEdit(u(caption), parent, LabeledEdit::Left), name);
    (*member)->edit()->setFixedWidth(90);
    return *member;
  };
  QGridLayout* fr = group(&GB_diapFreq, "GB_diapFreq", "диапазон частот ПНЧ (Гц)");
  fr->addWidget(field(GB_diapFreq, &LE_MinFreq, "LE_MinFreq", "0%"), 0, 0);
  fr->addWidget(field(GB_diapFreq, &LE_MaxFreq, "LE_MaxFreq", "100%"), 1, 0);
  QGridLayout* pw = group(&GB_diapPWM, "GB_diapPWM", "скважность ШИМ");
  pw->addWidget(field(GB_diapPWM, &LE_min1, "LE_min1", "ШИМ1 нижн."), 0, 0);
  pw->addWidget(field(GB_diapPWM, &LE_max1, "LE_max1", "верхн."), 0, 1);
  pw->addWidget(field(GB_diapPWM, &LE_min2, "LE_min2", "ШИМ2 нижн."), 1, 0);
  pw->addWidget(field(GB_diapPWM, &LE_max2, "LE_max2", "верхн."), 1, 1);
  QGridLayout* tm = group(&GB_timers, "GB_timers", "регистры таймера");
  // The timer captions come from the register table, like the measured read-outs.
  tm->addWidget(
      field(GB_timers, &LE_OCR1A, "LE_OCR1A", regtable::InputFieldOf(reg::IR_OCR1A).windowLabel), 0,
      0);
  tm->addWidget(
      field(GB_timers, &LE_OCR1B, "LE_OCR1B", regtable::InputFieldOf(reg::IR_OCR1B).windowLabel), 1,
      0);
  tm->addWidget(
      field(GB_timers, &LE_ICR1, "LE_ICR1", regtable::InputFieldOf(reg::IR_ICR1).windowLabel), 0,
      1);
  dop->addWidget(GB_diapFreq);
  dop->addWidget(GB_diapPWM);
  dop->addWidget(GB_timers);
  dop->addStretch(1);
  // The additional read-outs start hidden.
  Panel_dop->setVisible(false);
  grid->addWidget(Panel_dop, 3, 0, 1, 2);

  // The extra height goes to row 1, which only the measured frame occupies. The extra width goes
  // to column 0.
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(0, 1);
}
