// Page "параметры портов": the device's RS-485 and UART2 line settings, the UART2
// forwarding settings and the UART2 check on the monitor port.
#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "config/ports_page.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "frame/page_parts.h"
#include "widgets/boxes.h"
#include "widgets/pagecontrol.h"

namespace {

// Turns a UTF-8 literal into a QString. All the Cyrillic captions go through it.
QString u(const char* text) { return QString::fromUtf8(text); }

// Puts an edit and its up-down side by side with no gap. The trailing stretch keeps them at their
// own size at the left of a wider cell. The returned layout has no owner until it is set on a
// widget or added to another layout.
QHBoxLayout* withUpDown(Edit* edit, UpDown* updown) {
  auto* box = new QHBoxLayout;
  box->setSpacing(0);
  box->addWidget(edit);
  box->addWidget(updown);
  box->addStretch(1);
  return box;
}

// One row of a line-settings group: label, value in force, read button, new value, write.
void settingRow(QGridLayout* g, int row, QLabel* label, Edit* inForce, QToolButton* read,
                QWidget* newValue, QToolButton* write) {
  // The in-force edits all get one fixed width, so columns 1 line up across rows.
  inForce->setFixedWidth(60);
  g->addWidget(label, row, 0);
  g->addWidget(inForce, row, 1);
  g->addWidget(read, row, 2);
  // Only drop-downs are widened to 100. Composite edit-and-up-down containers keep the size their
  // layout gives them.
  if (auto* list = qobject_cast<DropDownList*>(newValue)) list->setFixedWidth(100);
  g->addWidget(newValue, row, 3);
  g->addWidget(write, row, 4);
}

}  // namespace

// The whole page is laid out here, so every widget pointer exists before Connect attaches the
// handlers.
PortsPage::PortsPage(Frame& around, TabSheet* own, QObject* parent)
    : QObject(parent), frame(around), sheet(own) {
  build();
}

void PortsPage::build() {
  // The TabSheet itself is the page widget that holds the two columns.
  QWidget* page = sheet;
  auto* columns = new QHBoxLayout(page);
  columns->setContentsMargins(6, 6, 6, 6);
  columns->setSpacing(8);
  auto* left = new QVBoxLayout;
  left->setSpacing(6);
  auto* right = new QVBoxLayout;
  right->setSpacing(6);
  // The left column takes no extra width (stretch 0); the right column takes all of it (stretch
  // 1).
  columns->addLayout(left, 0);
  columns->addLayout(right, 1);

  using namespace reg;

  // RS-485 interface.
  NAMED(GB_int_pars, new QGroupBox(u("параметры интерфейса"), page));
  // Each line-settings group uses a five-column grid that settingRow fills row by row.
  auto* ip = new QGridLayout(GB_int_pars);
  ip->setContentsMargins(6, 4, 6, 6);
  ip->setHorizontalSpacing(4);
  ip->setVerticalSpacing(3);
  NAMED(Lintscor, makeLabel(u("Скорость:"), GB_int_pars));
  NAMED(Eint_cur_scor, makeEdit(QString(), GB_int_pars));
  NAMED(SBint_read_scor, makeSpeedButton(Glyph::Read, GB_int_pars));
  // The speed list is the same speedItems() used for UART2 and the monitor line. SelectorItem and
  // SelectorValue map between these indices and register values.
  NAMED(CBint_scor, makeDropDown(speedItems(), GB_int_pars));
  NAMED(SBint_write_scor, makeSpeedButton(Glyph::Write, GB_int_pars));
  NAMED(Lintparity, makeLabel(u("Паритет:"), GB_int_pars));
  NAMED(Eint_cur_parity, makeEdit(QString(), GB_int_pars));
  NAMED(SBint_read_parity, makeSpeedButton(Glyph::Read, GB_int_pars));
  NAMED(CBint_parity, makeDropDown(itemTexts(HR_int_parity), GB_int_pars));
  NAMED(SBint_write_parity, makeSpeedButton(Glyph::Write, GB_int_pars));
  NAMED(Lintstopbit, makeLabel(u("Стопбит:"), GB_int_pars));
  NAMED(Eint_cur_stopbit, makeEdit(QString(), GB_int_pars));
  NAMED(SBint_read_stopbit, makeSpeedButton(Glyph::Read, GB_int_pars));
  NAMED(CBint_stopbit, makeDropDown(itemTexts(HR_int_stopbit), GB_int_pars));
  NAMED(SBint_write_stopbit, makeSpeedButton(Glyph::Write, GB_int_pars));
  NAMED(Lintsysnum, makeLabel(u("Адрес:"), GB_int_pars));
  NAMED(Eint_cur_sysnum, makeEdit(QString(), GB_int_pars));
  // This read button stays enabled. Its handler reads all four RS-485 settings at once.
  NAMED(SBint_read_sysnum, makeSpeedButton(Glyph::Read, GB_int_pars));
  // The new address starts at "1", and the up-down position below is set to the same 1, so both
  // agree before any read.
  NAMED(Eint_sysnum, makeEdit(QStringLiteral("1"), GB_int_pars, 50));
  NAMED(UpDown_int_adr, new UpDown(GB_int_pars));
  // The up-down range comes from the same register, HR_int_sysnum, that InFieldRange checks in the
  // change handlers.
  setTableRange(UpDown_int_adr, HR_int_sysnum);
  UpDown_int_adr->setPosition(1);
  // Links the up-down to the edit beside it.
  UpDown_int_adr->setBuddy(Eint_sysnum);
  NAMED(SBint_write_sysnum, makeSpeedButton(Glyph::Write, GB_int_pars));
  settingRow(ip, 0, Lintscor, Eint_cur_scor, SBint_read_scor, CBint_scor, SBint_write_scor);
  settingRow(ip, 1, Lintparity, Eint_cur_parity, SBint_read_parity, CBint_parity,
             SBint_write_parity);
  settingRow(ip, 2, Lintstopbit, Eint_cur_stopbit, SBint_read_stopbit, CBint_stopbit,
             SBint_write_stopbit);
  // The address edit and up-down are wrapped in one widget so settingRow can place them as the
  // single new-value cell in column 3. Setting the layout moves both widgets into this container.
  auto* newAddr = new QWidget(GB_int_pars);
  newAddr->setLayout(withUpDown(Eint_sysnum, UpDown_int_adr));
  // Margins are zeroed so the container lines up with the drop-downs in the rows above.
  newAddr->layout()->setContentsMargins(0, 0, 0, 0);
  settingRow(ip, 3, Lintsysnum, Eint_cur_sysnum, SBint_read_sysnum, newAddr, SBint_write_sysnum);
  // Line timing that belongs to a speed.
  NAMED(Ltout_bytes, makeLabel(u("допустимая пауза между байтами в пакете, мс "), page));
  // The timing edits belong to the page, not the group box, and sit in their own grid below it.
  NAMED(Enastr_tout_bytes, makeEdit(QString(), page, 40));
  NAMED(Ltout_before, makeLabel(u("пауза перед пакетом, мс"), page));
  NAMED(Enastr_tout_before, makeEdit(QString(), page, 40));
  NAMED(Ltout_after, makeLabel(u("пауза после пакета, мс"), page));
  NAMED(Enastr_tout_after, makeEdit(QString(), page, 40));
  left->addWidget(GB_int_pars);
  auto* timing = new QGridLayout;
  timing->setContentsMargins(6, 0, 6, 0);
  timing->setVerticalSpacing(2);
  QLabel* timingLabels[] = {Ltout_bytes, Ltout_before, Ltout_after};
  Edit* timingEdits[] = {Enastr_tout_bytes, Enastr_tout_before, Enastr_tout_after};
  for (int i = 0; i < 3; ++i) {
    timing->addWidget(timingLabels[i], i, 0, Qt::AlignRight);
    timing->addWidget(timingEdits[i], i, 1);
    // These are read-only because they only show table values that ShowLineTiming writes.
    timingEdits[i]->setReadOnly(true);
  }
  // Only the first label is long enough to need wrapping. Right alignment keeps its text next to
  // its edit.
  Ltout_bytes->setWordWrap(true);
  Ltout_bytes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  left->addLayout(timing);

  // UART2 line settings.
  NAMED(GB_parsUart2, new QGroupBox(u("параметры дополнительного интерфейса (UART2)"), page));
  auto* up = new QGridLayout(GB_parsUart2);
  up->setContentsMargins(6, 4, 6, 6);
  up->setHorizontalSpacing(4);
  up->setVerticalSpacing(3);
  NAMED(Luart2_scor, makeLabel(u("Скорость:"), GB_parsUart2));
  NAMED(Euart2_cur_scor, makeEdit(QString(), GB_parsUart2));
  NAMED(SB_read_scorUart2, makeSpeedButton(Glyph::Read, GB_parsUart2));
  NAMED(CBuart2_scor, makeDropDown(speedItems(), GB_parsUart2));
  // The UART2 drop-downs start at item 0. AdoptUart2Line replaces this after a successful read.
  CBuart2_scor->setItemIndex(0);
  NAMED(SBuart2_scor, makeSpeedButton(Glyph::Write, GB_parsUart2));
  NAMED(Luart2_parity, makeLabel(u("Паритет:"), GB_parsUart2));
  NAMED(Euart2_cur_parity, makeEdit(QString(), GB_parsUart2));
  NAMED(SB_read_parityUart2, makeSpeedButton(Glyph::Read, GB_parsUart2));
  NAMED(CBuart2_parity, makeDropDown(itemTexts(HR_uart2_parity), GB_parsUart2));
  CBuart2_parity->setItemIndex(0);
  NAMED(SBuart2_parity, makeSpeedButton(Glyph::Write, GB_parsUart2));
  NAMED(Luart2_stopbit, makeLabel(u("Стопбит:"), GB_parsUart2));
  NAMED(Euart2_cur_stopbit, makeEdit(QString(), GB_parsUart2));
  NAMED(SB_read_stopbitUart2, makeSpeedButton(Glyph::Read, GB_parsUart2));
  NAMED(CBuart2_stopbit, makeDropDown(itemTexts(HR_uart2_stopbit), GB_parsUart2));
  CBuart2_stopbit->setItemIndex(0);
  NAMED(SBuart2_stopbit, makeSpeedButton(Glyph::Write, GB_parsUart2));
  NAMED(Luart2_sysnum, makeLabel(u("Адрес:"), GB_parsUart2));
  NAMED(Euart2_cur_sysnum, makeEdit(QString(), GB_parsUart2));
  // Like the RS-485 address read, this button stays enabled and reads all five UART2 settings.
  NAMED(SB_read_sysnumUart2, makeSpeedButton(Glyph::Read, GB_parsUart2));
  // Here the edit and up-down are created in their container from the start, unlike the RS-485
  // address row.
  auto* uAddr = new QWidget(GB_parsUart2);
  NAMED(Euart2_sysnum, makeEdit(QStringLiteral("1"), uAddr, 50));
  NAMED(UpDown_sysnumUart2, new UpDown(uAddr));
  setTableRange(UpDown_sysnumUart2, HR_uart2_sysnum);
  UpDown_sysnumUart2->setPosition(1);
  UpDown_sysnumUart2->setBuddy(Euart2_sysnum);
  uAddr->setLayout(withUpDown(Euart2_sysnum, UpDown_sysnumUart2));
  uAddr->layout()->setContentsMargins(0, 0, 0, 0);
  NAMED(SBuart2_sysnum, makeSpeedButton(Glyph::Write, GB_parsUart2));
  NAMED(Luart2_tUart, makeLabel(u("Пауза,(мс)"), GB_parsUart2));
  NAMED(Euart2_cur_tUart, makeEdit(QString(), GB_parsUart2));
  // The tooltip is the only place on the page that says what this pause is.
  Euart2_cur_tUart->setToolTip(u("Пауза между посылками"));
  NAMED(SB_read_tUart, makeSpeedButton(Glyph::Read, GB_parsUart2));
  auto* uPause = new QWidget(GB_parsUart2);
  // The pause starts at "500", matching the up-down position set just below.
  NAMED(Euart2_tUart, makeEdit(QStringLiteral("500"), uPause, 50));
  NAMED(UpDown_tUart, new UpDown(uPause));
  setTableRange(UpDown_tUart, HR_uart2_tUart);
  UpDown_tUart->setPosition(500);
  UpDown_tUart->setBuddy(Euart2_tUart);
  uPause->setLayout(withUpDown(Euart2_tUart, UpDown_tUart));
  uPause->layout()->setContentsMargins(0, 0, 0, 0);
  NAMED(SBuart2_tUart, makeSpeedButton(Glyph::Write, GB_parsUart2));
  // UART2 has five rows against four in the RS-485 group; the fifth is the pause, with its own
  // edit and up-down container.
  settingRow(up, 0, Luart2_scor, Euart2_cur_scor, SB_read_scorUart2, CBuart2_scor, SBuart2_scor);
  settingRow(up, 1, Luart2_parity, Euart2_cur_parity, SB_read_parityUart2, CBuart2_parity,
             SBuart2_parity);
  settingRow(up, 2, Luart2_stopbit, Euart2_cur_stopbit, SB_read_stopbitUart2, CBuart2_stopbit,
             SBuart2_stopbit);
  settingRow(up, 3, Luart2_sysnum, Euart2_cur_sysnum, SB_read_sysnumUart2, uAddr, SBuart2_sysnum);
  settingRow(up, 4, Luart2_tUart, Euart2_cur_tUart, SB_read_tUart, uPause, SBuart2_tUart);
  left->addWidget(GB_parsUart2);

  // The single-setting reads are not used: the read-all buttons read every setting.
  for (QToolButton* b : {SBint_read_scor, SBint_read_parity, SBint_read_stopbit, SB_read_scorUart2,
                         SB_read_parityUart2, SB_read_stopbitUart2, SB_read_tUart})
    b->setEnabled(false);

  // UART2 check on the monitor port, shown on request.
  NAMED(ChBox_1, new CheckBox(u("проверка работы дополнительного порта"), page));
  // The tooltip repeats the check box caption.
  ChBox_1->setToolTip(u("проверка работы дополнительного порта"));
  NAMED(GB_R740_simulUart2, new QGroupBox(u("Проверка работы Uart2"), page));
  auto* sg = new QGridLayout(GB_R740_simulUart2);
  sg->setContentsMargins(6, 4, 6, 6);
  sg->setHorizontalSpacing(4);
  sg->setVerticalSpacing(3);
  // g is only a shorter name for the check group, used as the parent of every widget in it.
  QWidget* g = GB_R740_simulUart2;
  NAMED(LportUart2, makeLabel(u("ПОРТ:"), g));
  // The port list starts empty; AddMonitorPort and ListMonitorPorts fill it.
  NAMED(CBports_simulUart2, makeDropDown({}, g));
  CBports_simulUart2->setMinimumContentsLength(8);
  NAMED(LscorUart2, makeLabel(u("Скорость"), g));
  NAMED(CBscor_simulUart2, makeDropDown(speedItems(), g));
  NAMED(LparityUart2, makeLabel(u("Паритет"), g));
  // The parity list is built from the lineText of the first three kParities entries, not from a
  // register's item texts like the other parity lists.
  NAMED(CBparity_simulUart2,
        makeDropDown({u(regtable::kParities[0].lineText), u(regtable::kParities[1].lineText),
                      u(regtable::kParities[2].lineText)},
                     g));
  NAMED(LstopbitUart2, makeLabel(u("Стопбит"), g));
  NAMED(CBstopbit_simulUart2, makeDropDown(itemTexts(HR_uart2_stopbit), g));
  NAMED(Label3, makeLabel(u("Адрес"), g));
  NAMED(Esysnum_simulUart2, makeEdit(QStringLiteral("1"), g, 40));
  NAMED(UpDown_adr_simulUart2, new UpDown(g));
  // The monitor address is limited to the same range as the device's UART2 address.
  setTableRange(UpDown_adr_simulUart2, HR_uart2_sysnum);
  UpDown_adr_simulUart2->setPosition(1);
  NAMED(edComPort, makeEdit(QString(), g));
  // edComPort is hidden, and it shares the grid cell of ChBox_2 (row 1, columns 4 and 5), so only
  // the check box is seen there.
  edComPort->setVisible(false);
  NAMED(B_prov_simulUart2, new QPushButton(u("принять пакет от Uart2 "), g));
  NAMED(Ed_dataUart2, makeEdit(QString(), g));
  NAMED(ChBox_2, new CheckBox(u("поток приёма"), g));
  NAMED(RG_numCI_MI, makeRadioGroup(QString(), {"1", "2", "3"}, 3, g));
  // The meter-number group starts on its first item.
  RG_numCI_MI->setItemIndex(0);
  RG_numCI_MI->setVisible(false);  // meter packets only
  sg->addWidget(LportUart2, 0, 0);
  sg->addWidget(CBports_simulUart2, 0, 1);
  sg->addWidget(LscorUart2, 0, 2);
  sg->addWidget(CBscor_simulUart2, 0, 3);
  sg->addWidget(Label3, 0, 4);
  // The address edit and up-down are joined here directly rather than through withUpDown, so no
  // stretch follows them.
  auto* monAddr = new QHBoxLayout;
  monAddr->setSpacing(0);
  monAddr->addWidget(Esysnum_simulUart2);
  monAddr->addWidget(UpDown_adr_simulUart2);
  sg->addLayout(monAddr, 0, 5);
  sg->addWidget(LparityUart2, 1, 0);
  sg->addWidget(CBparity_simulUart2, 1, 1);
  sg->addWidget(LstopbitUart2, 1, 2);
  sg->addWidget(CBstopbit_simulUart2, 1, 3);
  sg->addWidget(edComPort, 1, 4, 1, 2);
  sg->addWidget(ChBox_2, 1, 4, 1, 2);
  // Row 2 holds the receive button, the received data and the hidden meter-number group.
  sg->addWidget(B_prov_simulUart2, 2, 0, 1, 2);
  sg->addWidget(Ed_dataUart2, 2, 2, 1, 2);
  sg->addWidget(RG_numCI_MI, 2, 4, 1, 2);
  // The whole check group is hidden at start.
  GB_R740_simulUart2->setVisible(false);

  // UART2 forwarding.
  NAMED(GBparsUart2, new QGroupBox(u("настройка передачи по UART2"), page));
  // The forwarding group is a one-column grid of three rows: enable/receiver, packet kinds, and
  // meter settings.
  auto* fw = new QGridLayout(GBparsUart2);
  fw->setContentsMargins(6, 4, 6, 6);
  fw->setSpacing(4);
  QWidget* f = GBparsUart2;
  NAMED(SB_read_parsUart2, makeSpeedButton(Glyph::Read, f));
  // Each radio group's items come from the register table. The numbers 2, 2, 2 and 1 are passed to
  // makeRadioGroup along with the items.
  NAMED(RG_enableUart2, makeRadioGroup(u("передача по UART2"), itemTexts(HR_enableUart2), 2, f));
  NAMED(RGdeviceUart2,
        makeRadioGroup(u("передача пакета по UART2"), itemTexts(regtable::Uart2Receivers()), 2, f));
  // The two packet groups list the packet kinds of one receiver each: the display board and the
  // meter.
  NAMED(RGpacketUart2_Tablo,
        makeRadioGroup(u("пакет на Табло"),
                       itemTexts(regtable::Uart2Packets(regtable::kReceiverTablo)), 2, f));
  NAMED(RGpacketUart2_MI,
        makeRadioGroup(u("пакет на МИ"),
                       itemTexts(regtable::Uart2Packets(regtable::kReceiverMeter)), 1, f));
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  // The read button is aligned to the top so it stays beside the radio group captions as the
  // groups grow.
  top->addWidget(SB_read_parsUart2, 0, Qt::AlignTop);
  top->addWidget(RG_enableUart2);
  top->addWidget(RGdeviceUart2);
  top->addStretch(1);
  fw->addLayout(top, 0, 0);
  auto* packets = new QHBoxLayout;
  packets->setSpacing(6);
  packets->addWidget(RGpacketUart2_Tablo);
  packets->addWidget(RGpacketUart2_MI);
  packets->addStretch(1);
  fw->addLayout(packets, 1, 0);

  NAMED(GB_NUMparMI, new GroupBox(u("№параметра в МИ для"), f));
  auto* np = new QGridLayout(GB_NUMparMI);
  np->setContentsMargins(6, 2, 6, 4);
  np->setHorizontalSpacing(4);
  np->setVerticalSpacing(3);
  // One row holds addresses of the member pointers together with their names. This lets one loop
  // create the three identical label/edit/up-down/write rows and store each widget in its own
  // member. Example: the first row fills LnumparMI_forInput, Enum_parMI_forInput,
  // UpDown_num_parMI_forInput and SBwr_num_parMI_forInput, ranged by HR_num_parMI_forInput.
  struct NumRow {
    QLabel** label;
    const char* labelName;
    const char* caption;
    Edit** edit;
    const char* editName;
    UpDown** updown;
    const char* updownName;
    QToolButton** write;
    const char* writeName;
    uint16_t reg;
  };
  const NumRow numRows[] = {
      {&LnumparMI_forInput, "LnumparMI_forInput", "входа", &Enum_parMI_forInput,
       "Enum_parMI_forInput", &UpDown_num_parMI_forInput, "UpDown_num_parMI_forInput",
       &SBwr_num_parMI_forInput, "SBwr_num_parMI_forInput", HR_num_parMI_forInput},
      {&LnumparMI_forOutput1, "LnumparMI_forOutput1", "выхода1", &Enum_parMI_forOutput1,
       "Enum_parMI_forOutput1", &UpDown_num_parMI_forOutput1, "UpDown_num_parMI_forOutput1",
       &SBwr_num_parMI_forOutput1, "SBwr_num_parMI_forOutput1", HR_num_parMI_forOutput1},
      {&LnumparMI_forOutput2, "LnumparMI_forOutput2", "выхода2", &Enum_parMI_forOutput2,
       "Enum_parMI_forOutput2", &UpDown_num_parMI_forOutput2, "UpDown_num_parMI_forOutput2",
       &SBwr_num_parMI_forOutput2, "SBwr_num_parMI_forOutput2", HR_num_parMI_forOutput2},
  };
  int r = 0;
  for (const NumRow& row : numRows) {
    *row.label = named(makeLabel(u(row.caption), GB_NUMparMI), row.labelName);
    *row.edit = named(makeEdit(QString(), GB_NUMparMI, 40), row.editName);
    *row.updown = named(new UpDown(GB_NUMparMI), row.updownName);
    // Each up-down is limited by its own row's register and linked to its own edit.
    setTableRange(*row.updown, row.reg);
    (*row.updown)->setBuddy(*row.edit);
    *row.write = named(makeSpeedButton(Glyph::Write, GB_NUMparMI), row.writeName);
    np->addWidget(*row.label, r, 0);
    np->addLayout(withUpDown(*row.edit, *row.updown), r, 1);
    // r advances only after the write button, so the three rows land on grid rows 0, 1 and 2.
    np->addWidget(*row.write, r++, 2);
  }

  // Builds a two-row grid in box, the current row ("по ТОКУ") above the voltage row ("по
  // НАПРЯЖЕНИЮ"), each a labeled edit with a write button. It stores the four widgets through the
  // out-parameters.
  auto pair = [](QGroupBox* box, LabeledEdit** e1, const char* n1, QToolButton** b1,
                 const char* bn1, LabeledEdit** e2, const char* n2, QToolButton** b2,
                 const char* bn2) {
    auto* l = new QGridLayout(box);
    l->setContentsMargins(6, 2, 6, 4);
    l->setHorizontalSpacing(4);
    l->setVerticalSpacing(3);
    *e1 = named(new LabeledEdit(u("по ТОКУ"), box, LabeledEdit::Left), n1);
    *b1 = named(makeSpeedButton(Glyph::Write, box), bn1);
    *e2 = named(new LabeledEdit(u("по НАПРЯЖЕНИЮ"), box, LabeledEdit::Left), n2);
    *b2 = named(makeSpeedButton(Glyph::Write, box), bn2);
    // Equal label and edit widths keep the two rows aligned, and the same holds between the two
    // boxes.
    for (LabeledEdit* e : {*e1, *e2}) {
      e->label()->setMinimumWidth(100);
      e->edit()->setFixedWidth(60);
    }
    l->addWidget(*e1, 0, 0);
    l->addWidget(*b1, 0, 1);
    l->addWidget(*e2, 1, 0);
    l->addWidget(*b2, 1, 1);
  };
  // The transformation ratios and the resolution are built by the same lambda, so their layouts
  // are identical.
  NAMED(GBkTrans, new QGroupBox(u("коэф.трансформации "), f));
  pair(GBkTrans, &LEkTransI, "LEkTransI", &SB_write_kTransI, "SB_write_kTransI", &LEkTransU,
       "LEkTransU", &SB_write_kTransU, "SB_write_kTransU");
  NAMED(GBresolution, new QGroupBox(u("разрешение "), f));
  pair(GBresolution, &LEresI, "LEresI", &SB_writeResI, "SB_writeResI", &LEresU, "LEresU",
       &SB_writeResU, "SB_writeResU");
  // The meter-number group sits on the left, with the ratio and resolution groups stacked to its
  // right, in row 2 of the forwarding grid.
  auto* meter = new QHBoxLayout;
  meter->setSpacing(6);
  meter->addWidget(GB_NUMparMI);
  auto* ratios = new QVBoxLayout;
  ratios->addWidget(GBkTrans);
  ratios->addWidget(GBresolution);
  meter->addLayout(ratios);
  meter->addStretch(1);
  fw->addLayout(meter, 2, 0);
  // Right column, top to bottom: forwarding settings, then the hidden check group, then a stretch
  // that takes the spare height.
  right->addWidget(GBparsUart2);
  right->addWidget(GB_R740_simulUart2);
  right->addStretch(1);

  // The receive thread's panel of the UART2 check.
  NAMED(Panel_ThreadUart2, new QFrame(page));
  Panel_ThreadUart2->setFrameShape(QFrame::StyledPanel);
  auto* tp = new QGridLayout(Panel_ThreadUart2);
  tp->setContentsMargins(4, 4, 4, 4);
  tp->setSpacing(4);
  // The send and receive labels show "....." until the check writes to them.
  NAMED(lbSend, makeLabel(QStringLiteral("....."), Panel_ThreadUart2));
  NAMED(LbRecv, makeLabel(QStringLiteral("....."), Panel_ThreadUart2));
  NAMED(Memo1, new Memo(Panel_ThreadUart2));
  // The scroll bar is always shown, so the memo's width does not change as lines arrive.
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setMinimumHeight(60);
  tp->addWidget(lbSend, 0, 0);
  tp->addWidget(LbRecv, 0, 1);
  tp->addWidget(Memo1, 1, 0, 1, 2);
  // The receive panel starts hidden, like the check group.
  Panel_ThreadUart2->setVisible(false);
  // Left column below the UART2 group: the check box, then the receive panel, which has stretch 1
  // and takes the remaining height.
  left->addWidget(ChBox_1);
  left->addWidget(Panel_ThreadUart2, 1);
  left->addStretch(0);
}
