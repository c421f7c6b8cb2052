// The page "параметры портов" against the simulated transducer: the device's RS-485 settings
// written and taken over by the tool's own link, the UART2 line settings and the page show.
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>

#include "config/pending_settings.h"
#include "portlib/portlib.h"
#include "window_fixture.h"

namespace {

// Reads one holding register of the simulated device, by default at address 1. qFatal aborts the
// whole run when the simulator has no such register, so a mistyped register number fails loudly
// instead of being compared as 0.
uint16_t Hr(WindowFixture& f, uint16_t reg, uint8_t address = 1) {
  uint16_t value = 0;
  if (!f.simulator().getRegister(address, reg, &value)) qFatal("no register %u", reg);
  return value;
}

// Setting the index and then emitting activated drives the page the way a real pick does. The
// timing boxes checked after each Pick follow the list only through that signal path.
void Pick(DropDownList* list, int item) {
  list->setItemIndex(item);
  emit list->activated(item);  // as the user's pick reports it
}

// The three timeout boxes in a fixed order (bytes, before, after), so one QStringList comparison
// checks all of them. For example, speed item 4 gives {"2", "1", "1"}.
QStringList Timing(TFmain& w) {
  return {w.ports->Enastr_tout_bytes->text(), w.ports->Enastr_tout_before->text(),
          w.ports->Enastr_tout_after->text()};
}

// Compares only the five named timeout fields, one by one; any other member of PortTimeouts plays
// no part in the result.
bool SameTimeouts(const PortTimeouts& a, const PortTimeouts& b) {
  return a.RIT == b.RIT && a.RTTM == b.RTTM && a.RTTC == b.RTTC && a.WTTM == b.WTTM &&
         a.WTTC == b.WTTC;
}

}  // namespace

// Each slot builds its own WindowFixture and window, so no link, register or page state carries
// over from one slot to the next.
class PortsPageTest : public QObject {
  Q_OBJECT

 private slots:
  // 9600 to 19200: the write goes out at 9600, everything on the tool's side follows, and
  // the next transaction runs at 19200.
  void speedWrite() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    // Items 4 and 0 only check that the timing boxes follow the list. Item 2 is the one actually
    // written: the device then holds speed code 3, which every box below shows as 19200.
    Pick(w.ports->CBint_scor, 4);
    QCOMPARE(Timing(w), QStringList({"2", "1", "1"}));
    Pick(w.ports->CBint_scor, 0);
    QCOMPARE(Timing(w), QStringList({"5", "8", "10"}));
    Pick(w.ports->CBint_scor, 2);
    QCOMPARE(Timing(w), QStringList({"3", "2", "3"}));
    w.ports->SBint_write_scor->click();

    // Exactly one request, the write to 2049, and it goes out at the old 9600. The tool's link
    // changes only after that exchange.
    std::vector<sim::RequestRecord> log = f.simulator().requests();
    QCOMPARE(log.size(), size_t(1));
    QCOMPARE(log[0].start, uint16_t(2049));
    QCOMPARE(log[0].baud, uint32_t(9600));
    QCOMPARE(Hr(f, 2049), uint16_t(3));
    QCOMPARE(w.ports->Eint_cur_scor->text(), QStringLiteral("19200"));
    QCOMPARE(w.CBscor->currentText(), QStringLiteral("19200"));
    QCOMPARE(w.connection().LinkSettings.baud, uint32_t(19200));
    QCOMPARE(w.connection().LinkSettings.speedCode, uint8_t(3));
    QCOMPARE(w.connection().MainLink.baud, uint32_t(19200));
    QCOMPARE(w.connection().MainLink.speedCode, uint8_t(3));
    // The expected timeouts come from the same ComputeTimeouts, fed the new speed code 3, so the
    // link's timeouts must match a fresh computation for 19200.
    PortTimeouts expected;
    ComputeTimeouts(3, 32, expected);
    QVERIFY(SameTimeouts(w.connection().MainLink.timeouts, expected));
    QCOMPARE(w.StatusBar1->panelText(2), QStringLiteral(" Скорость: 19200"));
    QCOMPARE(w.connection().AddressSpeedTable[1], uint8_t(3));
    // The port is left closed after the change; the read that follows still runs at 19200.
    QCOMPARE(w.connection().MainLink.handle, intptr_t(-1));
    QVERIFY(f.boxes().texts().isEmpty());

    // Clearing the log leaves only the read's request, so its baud shows what the link now uses.
    f.simulator().clearRequests();
    w.ports->SBint_read_sysnumClick();
    log = f.simulator().requests();
    QCOMPARE(log.size(), size_t(1));
    QVERIFY(log[0].answered);
    QCOMPARE(log[0].baud, uint32_t(19200));
    QCOMPARE(w.ports->Eint_cur_scor->text(), QStringLiteral("19200"));
    QCOMPARE(w.ports->Eint_cur_sysnum->text(), QStringLiteral("1"));
  }

  // Parity and stop bits: written with their own request head, then the tool's link and its
  // lists follow, and the device still answers.
  void parityAndStopBits() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    // Item 2 lands as value 2 in register 2050. Function 16 is the Modbus write of multiple
    // registers, the head this write uses.
    w.ports->CBint_parity->setItemIndex(2);
    w.ports->SBint_write_parity->click();
    QCOMPARE(Hr(f, 2050), uint16_t(2));
    QCOMPARE(w.connection().MainLink.lastRequest.function, uint8_t(16));
    QCOMPARE(w.connection().MainLink.lastRequest.start, uint16_t(2050));
    QCOMPARE(w.ports->Eint_cur_parity->text(), QStringLiteral("2"));
    QCOMPARE(w.CBparity->currentText(), QStringLiteral("чёт"));
    QCOMPARE(w.connection().MainLink.parity, uint8_t(2));
    QCOMPARE(w.connection().LinkSettings.parity, uint8_t(2));
    QCOMPARE(w.StatusBar1->panelText(3), QStringLiteral(" паритет: чёт"));

    // Item 1 of the stop-bit list is written as value 2 into register 2051.
    w.ports->CBint_stopbit->setItemIndex(1);
    w.ports->SBint_write_stopbit->click();
    QCOMPARE(Hr(f, 2051), uint16_t(2));
    QCOMPARE(w.connection().MainLink.lastRequest.start, uint16_t(2051));
    QCOMPARE(w.CBstopbit->currentText(), QStringLiteral("2"));
    QCOMPARE(w.connection().MainLink.stopBits, uint8_t(2));
    QCOMPARE(w.StatusBar1->panelText(4), QStringLiteral(" стопбит:2"));

    // A Modbus function 3 read from 2048 after both changes proves the device still answers with
    // the new parity and stop bits.
    w.ports->SBint_read_sysnumClick();
    QCOMPARE(w.ports->Eint_cur_parity->text(), QStringLiteral("2"));
    QCOMPARE(w.ports->Eint_cur_stopbit->text(), QStringLiteral("2"));
    QCOMPARE(w.connection().MainLink.lastRequest.function, uint8_t(3));
    QCOMPARE(w.connection().MainLink.lastRequest.start, uint16_t(2048));
    QVERIFY(w.ListBox1->lines().isEmpty());
    QVERIFY(f.boxes().texts().isEmpty());
    // Three requests in all: the two writes and this read.
    QCOMPARE(f.requests(3).size(), size_t(3));
  }

  // A new address: the link follows, and polling still finds the device there.
  void addressWrite() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.ports->Eint_sysnum->setText(QStringLiteral("17"));
    w.ports->SBint_write_sysnum->click();
    QCOMPARE(Hr(f, 2048, 17), uint16_t(17));
    QCOMPARE(w.ports->Eint_cur_sysnum->text(), QStringLiteral("17"));
    QCOMPARE(w.Esysnum->text(), QStringLiteral("17"));
    QCOMPARE(w.connection().MainLink.address, uint8_t(17));
    QCOMPARE(w.connection().LinkSettings.address, uint8_t(17));
    // The new address inherits the current speed code 2 (9600) in the speed table; that entry is
    // what lets the tick below find the device without a search.
    QCOMPARE(w.connection().AddressSpeedTable[17], uint8_t(2));
    QCOMPARE(w.StatusBar1->panelText(1), QStringLiteral(" Адрес: 17"));

    f.simulator().clearRequests();
    // One tick run by hand; each of its eight requests must go to address 17 and be answered.
    w.Timer_oprosTimer();
    const std::vector<sim::RequestRecord> log = f.simulator().requests();
    QCOMPARE(log.size(), size_t(8));  // the probe and the seven measured values
    for (const sim::RequestRecord& r : log) {
      QCOMPARE(r.address, uint8_t(17));
      QVERIFY(r.answered);
    }
    QVERIFY(w.ListBox1->lines().isEmpty());
  }

  // A refused speed write leaves the link as it was.
  void refusedSpeedWrite() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    const LinkParams before = w.connection().MainLink;
    // The device refuses any write to 2049 with Modbus exception 3, which the list line reports as
    // "недопустимое значение".
    QVERIFY(f.simulator().addFault("exception:3 2049", nullptr));
    Pick(w.ports->CBint_scor, 5);
    w.ports->SBint_write_scor->click();
    // Only the refused write goes out, with no follow-up at the new speed. Both links, the speed
    // box and the table keep 9600, code 2.
    QCOMPARE(f.requests(1), std::vector<Req>({Req{16, 2049, 1}}));
    QCOMPARE(w.connection().MainLink.baud, before.baud);
    QCOMPARE(w.connection().MainLink.speedCode, before.speedCode);
    QCOMPARE(w.connection().LinkSettings.baud, uint32_t(9600));
    QCOMPARE(w.CBscor->currentText(), QStringLiteral("9600"));
    QCOMPARE(w.connection().AddressSpeedTable[1], uint8_t(2));
    QCOMPARE(w.ListBox1->lines().size(), 1);
    QVERIFY(w.ListBox1->lines()[0].contains(QStringLiteral("\"недопустимое значение\"")));
    // The handle is -1 after the failed write too, and no message box is raised; the list line is
    // the only report.
    QCOMPARE(w.connection().MainLink.handle, intptr_t(-1));
    QVERIFY(f.boxes().texts().isEmpty());
  }

  // The five UART2 writes, each shown in force; the confirmed pause returns on page show.
  void uart2Writes() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.ports->Euart2_sysnum->setText(QStringLiteral("17"));
    w.ports->SBuart2_sysnum->click();
    Pick(w.ports->CBuart2_scor, 3);
    w.ports->SBuart2_scor->click();
    w.ports->CBuart2_parity->setItemIndex(1);
    w.ports->SBuart2_parity->click();
    w.ports->CBuart2_stopbit->setItemIndex(1);
    w.ports->SBuart2_stopbit->click();
    // Each step adds 50 to the pause, so five steps take the default 500 to 750.
    for (int i = 0; i < 5; ++i) w.ports->UpDown_tUart->step(UpDown::Up);  // 500 to 750
    QCOMPARE(w.ports->PendingUart2.pause, uint16_t(750));
    w.ports->SBuart2_tUart->click();

    // The five writes go out one register each, 2052 to 2056, in the order of the clicks.
    QCOMPARE(f.requests(5), std::vector<Req>({Req{16, 2052, 1}, Req{16, 2053, 1}, Req{16, 2054, 1},
                                              Req{16, 2055, 1}, Req{16, 2056, 1}}));
    // The values stored in order: address 17, speed code 4 (shown as 38400), parity 1, stop-bit
    // item 1 stored as 2, and the 750 ms pause.
    const uint16_t expected[] = {17, 4, 1, 2, 750};
    for (int i = 0; i < 5; ++i) QCOMPARE(Hr(f, uint16_t(2052 + i)), expected[i]);
    QCOMPARE(w.ports->Euart2_cur_sysnum->text(), QStringLiteral("17"));
    QCOMPARE(w.ports->Euart2_cur_scor->text(), QStringLiteral("38400"));
    QCOMPARE(w.connection().Image.uart2_baud, uint32_t(38400));
    QCOMPARE(w.ports->Euart2_cur_parity->text(), QStringLiteral("1"));
    QCOMPARE(w.ports->Euart2_cur_stopbit->text(), QStringLiteral("2"));
    QCOMPARE(w.ports->Euart2_cur_tUart->text(), QStringLiteral("750"));
    QCOMPARE(w.ports->LastPauseWritten, uint16_t(750));
    QVERIFY(w.ListBox1->lines().isEmpty());
    // The tool's own link does not change with the device's UART2.
    QCOMPARE(w.connection().MainLink.baud, uint32_t(9600));

    // An edit that is never written; the page show puts back the last confirmed pause, 750.
    w.ports->Euart2_tUart->setText(QStringLiteral("600"));
    w.ports->TabSheet2Show();
    QCOMPARE(w.ports->Euart2_tUart->text(), QStringLiteral("750"));
    QCOMPARE(w.ports->PendingUart2.pause, uint16_t(750));
    QCOMPARE(w.ports->CBuart2_scor->currentText(), QStringLiteral("38400"));
    QCOMPARE(w.ports->Euart2_sysnum->text(), QStringLiteral("17"));
  }

  // The page show reads the forwarding and the UART2 line; the RS-485 group shows the tool's
  // own link without a request.
  void pageShow() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    // Values for registers 2052 to 2056: address, speed code, parity, stop bits and pause; speed
    // code 6 shows as 115200.
    const uint16_t line[] = {9, 6, 2, 2, 900};
    for (int i = 0; i < 5; ++i) QVERIFY(f.simulator().setRegister(1, uint16_t(2052 + i), line[i]));
    // Disarmed before the show, so the check below shows that the page show arms writes again.
    w.WritesArmed = 0;
    w.ports->TabSheet2Show();

    // Four reads: 10, 48 to 51, 52 to 55, and the UART2 block. None reads 2048 to 2051, because
    // the RS-485 group is filled from the tool's own link.
    QCOMPARE(f.requests(4),
             std::vector<Req>({Req{3, 10, 1}, Req{3, 48, 4}, Req{3, 52, 4}, Req{3, 2052, 5}}));
    QCOMPARE(w.WritesArmed, uint8_t(1));
    QCOMPARE(w.ports->Euart2_cur_sysnum->text(), QStringLiteral("9"));
    QCOMPARE(w.ports->Euart2_cur_scor->text(), QStringLiteral("115200"));
    QCOMPARE(w.ports->Euart2_cur_parity->text(), QStringLiteral("2"));
    QCOMPARE(w.ports->Euart2_cur_stopbit->text(), QStringLiteral("2"));
    QCOMPARE(w.ports->Euart2_cur_tUart->text(), QStringLiteral("900"));
    // The new values start from the device's.
    QCOMPARE(w.ports->CBuart2_scor->currentText(), QStringLiteral("115200"));
    QCOMPARE(w.ports->Euart2_sysnum->text(), QStringLiteral("9"));
    QCOMPARE(w.ports->Euart2_tUart->text(), QStringLiteral("900"));
    QCOMPARE(w.ports->Eint_cur_scor->text(), QStringLiteral("9600"));
    QCOMPARE(w.ports->Eint_cur_sysnum->text(), QStringLiteral("1"));
    QCOMPARE(w.ports->CBint_scor->currentText(), QStringLiteral("9600"));
    QCOMPARE(Timing(w), QStringList({"3", "4", "5"}));
    QCOMPARE(w.StatusBar1->panelText(5),
             QStringLiteral(" Здесь можно менять параметры ИНТЕРФЕЙСов"));
    QVERIFY(!w.ListBox1->isHidden());

    // An unprogrammed device's speed code shows no baud.
    QVERIFY(f.simulator().setRegister(1, 2053, 0xFF));
    w.ports->SB_read_sysnumUart2Click();
    QCOMPARE(w.ports->Euart2_cur_scor->text(), QString());
    QCOMPARE(w.ports->Euart2_cur_sysnum->text(), QStringLiteral("9"));
  }

  // With no port, the UART2 boxes stay as they were and the RS-485 group is still filled.
  void pageShowWithoutPort() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    // A copy of the link opens the port itself, and initComPort returns 0 on success. The port is
    // therefore held while the page shows, and is closed right after.
    LinkParams holder = w.connection().MainLink;
    PortDcb dcb;
    QCOMPARE(initComPort(holder, dcb, 5, 0, 50, 0, 50), uint32_t(0));
    w.ports->Euart2_cur_tUart->setText(QStringLiteral("kept"));
    w.ports->TabSheet2Show();
    CloseHandle(holder.handle);
    QCOMPARE(w.ports->Euart2_cur_tUart->text(), QStringLiteral("kept"));
    QCOMPARE(w.ports->Eint_cur_scor->text(), QStringLiteral("9600"));
    // With the port held elsewhere, no request reaches the device. Writes are still armed and the
    // RS-485 group still shows 9600.
    QVERIFY(Requests(f.simulator()).empty());
    QCOMPARE(w.WritesArmed, uint8_t(1));
  }

  // The up-downs propose positions outside their range; those are not taken.
  void upDowns() {
    WindowFixture f;
    // No connection is made; the up-downs work on pending values only.
    TFmain& w = f.createWindow();
    // Twelve steps of 50 from 500 would propose 1100; the pause stops at 1000, and the box shows
    // the same value.
    for (int i = 0; i < 12; ++i) w.ports->UpDown_tUart->step(UpDown::Up);
    QCOMPARE(w.ports->PendingUart2.pause, uint16_t(1000));
    QCOMPARE(w.ports->Euart2_tUart->text(), QStringLiteral("1000"));
    // A step down from address 1 is refused and leaves 1.
    w.ports->UpDown_int_adr->step(UpDown::Down);
    QCOMPARE(w.ports->PendingInterface.address, uint8_t(1));
    w.ports->Eint_sysnum->setText(QStringLiteral("246"));
    // From 246, the first step gives 247 and the second proposes 248, which is refused.
    w.ports->UpDown_int_adr->step(UpDown::Up);
    w.ports->UpDown_int_adr->step(UpDown::Up);
    QCOMPARE(w.ports->PendingInterface.address, uint8_t(247));
    QCOMPARE(w.ports->Eint_sysnum->text(), QStringLiteral("247"));
    // Emptying the box leaves the pending UART2 address at 1 and raises no message box.
    w.ports->Euart2_sysnum->setText(QString());  // emptied while editing: no box, nothing taken
    QCOMPARE(w.ports->PendingUart2.address, uint8_t(1));
    QVERIFY(f.boxes().texts().isEmpty());
  }
};

// QTEST_MAIN supplies main: it creates the application and runs each private slot of
// PortsPageTest.
QTEST_MAIN(PortsPageTest)
#include "ports_page_test.moc"
