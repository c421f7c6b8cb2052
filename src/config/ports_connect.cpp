// Attaches the port-parameter page's handlers to its controls.
#include <QToolButton>

#include "config/ports_page.h"
#include "frame/page_parts.h"
#include "widgets/pagecontrol.h"

// Call this only after the page's controls exist, because every member used here is dereferenced.
// Call it only once: each connect call adds another connection, so a second run would fire every
// handler twice, while the callback assignments below would simply be replaced.
void PortsPage::Connect() {
  ConnectMonitorHandlers();

  // Line settings.
  connect(sheet, &TabSheet::pageShow, this, &PortsPage::TabSheet2Show);
  // Each read or write button has a handler of its own: first the internal line's (int) buttons,
  // then UART2's. Qt drops the clicked flag, since these handlers take no arguments.
  connect(SBint_read_sysnum, &QToolButton::clicked, this, &PortsPage::SBint_read_sysnumClick);
  connect(SB_read_sysnumUart2, &QToolButton::clicked, this, &PortsPage::SB_read_sysnumUart2Click);
  connect(SBint_write_sysnum, &QToolButton::clicked, this, &PortsPage::SBint_write_sysnumClick);
  connect(SBint_write_scor, &QToolButton::clicked, this, &PortsPage::SBint_write_scorClick);
  connect(SBint_write_parity, &QToolButton::clicked, this, &PortsPage::SBint_write_parityClick);
  connect(SBint_write_stopbit, &QToolButton::clicked, this, &PortsPage::SBint_write_stopbitClick);
  connect(SBuart2_sysnum, &QToolButton::clicked, this, &PortsPage::SBuart2_sysnumClick);
  connect(SBuart2_scor, &QToolButton::clicked, this, &PortsPage::SBuart2_scorClick);
  connect(SBuart2_parity, &QToolButton::clicked, this, &PortsPage::SBuart2_parityClick);
  connect(SBuart2_stopbit, &QToolButton::clicked, this, &PortsPage::SBuart2_stopbitClick);
  connect(SBuart2_tUart, &QToolButton::clicked, this, &PortsPage::SBuart2_tUartClick);
  // The speed lists and the typed address and pause edits report changes through their own
  // signals, separately from the write buttons above.
  connect(CBint_scor, &DropDownList::change, this, &PortsPage::CBint_scorChange);
  connect(CBuart2_scor, &DropDownList::change, this, &PortsPage::CBuart2_scorChange);
  connect(Eint_sysnum, &Edit::change, this, &PortsPage::Eint_sysnumChange);
  connect(Euart2_sysnum, &Edit::change, this, &PortsPage::Euart2_sysnumChange);
  connect(Euart2_tUart, &Edit::change, this, &PortsPage::Euart2_tUartChange);
  // changing and changingEx are plain callback members, not signals, so assigning a new one
  // replaces the old. allow is passed by reference so the handler's answer reaches the up-down.
  // changingEx also passes the value and the direction.
  UpDown_int_adr->changing = [this](bool& allow) { UpDown_int_adrChanging(allow); };
  UpDown_int_adr->changingEx = [this](bool& allow, int value, int direction) {
    UpDown_int_adrChangingEx(allow, value, direction);
  };
  UpDown_sysnumUart2->changing = [this](bool& allow) { UpDown_sysnumUart2Changing(allow); };
  UpDown_sysnumUart2->changingEx = [this](bool& allow, int value, int direction) {
    UpDown_sysnumUart2ChangingEx(allow, value, direction);
  };
  UpDown_tUart->changing = [this](bool& allow) { UpDown_tUartChanging(allow); };
  UpDown_tUart->changingEx = [this](bool& allow, int value, int direction) {
    UpDown_tUartChangingEx(allow, value, direction);
  };

  // The three typed fields share DigitKeyPress as their key filter. It is assigned as a callback
  // rather than connected.
  for (Edit* e : {Eint_sysnum, Euart2_sysnum, Euart2_tUart}) e->keyPress = DigitKeyPress;

  // UART2 forwarding.
  connect(RG_enableUart2, &RadioGroup::click, this, &PortsPage::RG_enableUart2Click);
  // The UART2 forwarding selectors use RadioGroup's click signal, the same one RG_enableUart2 uses
  // above.
  connect(RGdeviceUart2, &RadioGroup::click, this, &PortsPage::RGdeviceUart2Click);
  connect(RGpacketUart2_Tablo, &RadioGroup::click, this, &PortsPage::RGpacketUart2_TabloClick);
  connect(RGpacketUart2_MI, &RadioGroup::click, this, &PortsPage::RGpacketUart2_MIClick);
  connect(SB_write_kTransI, &QToolButton::clicked, this, &PortsPage::SB_write_kTransIClick);
  connect(SB_write_kTransU, &QToolButton::clicked, this, &PortsPage::SB_write_kTransUClick);
  connect(SB_writeResI, &QToolButton::clicked, this, &PortsPage::SB_writeResIClick);
  connect(SB_writeResU, &QToolButton::clicked, this, &PortsPage::SB_writeResUClick);
  connect(SBwr_num_parMI_forInput, &QToolButton::clicked, this,
          &PortsPage::SBwr_num_parMI_forInputClick);
  connect(SBwr_num_parMI_forOutput1, &QToolButton::clicked, this,
          &PortsPage::SBwr_num_parMI_forOutput1Click);
  connect(SBwr_num_parMI_forOutput2, &QToolButton::clicked, this,
          &PortsPage::SBwr_num_parMI_forOutput2Click);
  connect(SB_read_parsUart2, &QToolButton::clicked, this, &PortsPage::SB_read_parsUart2Click);
  connect(GB_NUMparMI, &GroupBox::click, this, &PortsPage::GB_NUMparMIClick);
  // The three MI parameter-number edits get the same key filter as the line-setting edits.
  for (Edit* e : {Enum_parMI_forInput, Enum_parMI_forOutput1, Enum_parMI_forOutput2}) {
    e->keyPress = DigitKeyPress;
  }
}
