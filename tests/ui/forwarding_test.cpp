// What the device forwards on UART2, against the simulated transducer: the read-back, the
// receiver and packet choices with their messages, and the meter's numbers.
#include <QRadioButton>
#include <QToolButton>

#include "window_fixture.h"

namespace {

// Reads holding register reg of unit 1 straight from the simulator. qFatal stops the whole run if
// the simulator has no such register, so a wrong register number cannot quietly read as 0.
uint16_t Hr(WindowFixture& f, uint16_t reg) {
  uint16_t value = 0;
  if (!f.simulator().getRegister(1, reg, &value)) qFatal("no register %u", reg);
  return value;
}

// Collects the meter's seven fields in one fixed order, so each test can compare them all in one
// list. Going by the writes and reads below, that order follows HR 49 to 55: input, output 1,
// output 2, kTransI, kTransU, resI, resU.
QStringList MeterTexts(TFmain& w) {
  return {w.ports->Enum_parMI_forInput->text(),
          w.ports->Enum_parMI_forOutput1->text(),
          w.ports->Enum_parMI_forOutput2->text(),
          w.ports->LEkTransI->text(),
          w.ports->LEkTransU->text(),
          w.ports->LEresI->text(),
          w.ports->LEresU->text()};
}

}  // namespace

class ForwardingTest : public QObject {
  Q_OBJECT

 private slots:
  // HR 48 = 260: the meter with "МИ (универсал)", its groups shown, nothing written back.
  void readBackMeter() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    QVERIFY(f.simulator().setRegister(1, 10, 1));
    // As the checks below show, 260 = 1*256 + 4 reads back as receiver 1 ("на МИ") with meter
    // packet 4.
    QVERIFY(f.simulator().setRegister(1, 48, 260));
    QVERIFY(f.simulator().setRegister(1, 52, 40));
    w.ports->SB_read_parsUart2->click();

    // Each request is {function, first register, count}. The read-back makes three reads with
    // function 3: HR 10, then HR 48–51, then HR 52–55.
    QCOMPARE(Requests(f.simulator()),
             std::vector<Req>({Req{3, 10, 1}, Req{3, 48, 4}, Req{3, 52, 4}}));
    QCOMPARE(w.ports->RG_enableUart2->itemIndex(), 1);
    QCOMPARE(w.ports->RGdeviceUart2->itemIndex(), 1);
    QCOMPARE(w.ports->RGdeviceUart2->items().at(1), QStringLiteral("на МИ"));
    QCOMPARE(w.ports->RGpacketUart2_MI->itemIndex(), 4);
    QCOMPARE(w.ports->RGpacketUart2_MI->items().at(4), QStringLiteral("МИ (универсал)"));
    QVERIFY(!w.ports->RGpacketUart2_MI->isHidden());
    QVERIFY(w.ports->RGpacketUart2_Tablo->isHidden());
    for (QWidget* g :
         {static_cast<QWidget*>(w.ports->GBkTrans), static_cast<QWidget*>(w.ports->GBresolution),
          static_cast<QWidget*>(w.ports->GB_NUMparMI), static_cast<QWidget*>(w.ports->RG_numCI_MI)})
      QVERIFY2(!g->isHidden(), qPrintable(g->objectName()));
    // "40" comes from HR 52 as set above. The other fields show the simulator's own register
    // values.
    QCOMPARE(MeterTexts(w), QStringList({"0", "4", "5", "40", "1", "1", "2"}));
    // The read-back leaves writes armed and logs nothing to the information list.
    QCOMPARE(w.WritesArmed, uint8_t(1));
    QVERIFY(w.ListBox1->lines().isEmpty());

    // The display board hides the meter's groups.
    QVERIFY(f.simulator().setRegister(1, 48, 7));
    // Calls the handler directly. This is the same read-back as clicking the button.
    w.ports->SB_read_parsUart2Click();
    QCOMPARE(w.ports->RGdeviceUart2->itemIndex(), 0);
    QCOMPARE(w.ports->RGpacketUart2_Tablo->itemIndex(), 7);
    QVERIFY(w.ports->RGpacketUart2_MI->isHidden());
    QVERIFY(w.ports->GB_NUMparMI->isHidden());
    // The meter's packet is not the device's any more: choosing the meter shows none.
    QCOMPARE(w.ports->RGpacketUart2_MI->itemIndex(), -1);
    w.ports->RGdeviceUart2->button(1)->click();
    QCOMPARE(w.ports->RGpacketUart2_MI->itemIndex(), -1);
    f.simulator().clearRequests();
    w.ports->RGpacketUart2_MI->button(4)->click();  // the device's former packet is written
    // A single function-16 write of HR 48, whose value 260 joins the chosen receiver 1 and packet
    // 4.
    QCOMPARE(Requests(f.simulator()), std::vector<Req>({Req{16, 48, 1}}));
    QCOMPARE(Hr(f, 48), uint16_t(260));
    f.simulator().clearRequests();
    QVERIFY(f.simulator().setRegister(1, 48, 7));
    w.ports->SB_read_parsUart2Click();
    // An unprogrammed HR 48 selects nothing.
    QVERIFY(f.simulator().setRegister(1, 48, 0xFFFF));
    w.ports->SB_read_parsUart2Click();
    QCOMPARE(w.ports->RGdeviceUart2->itemIndex(), -1);
    QCOMPARE(w.ports->RGpacketUart2_Tablo->itemIndex(), -1);
    QCOMPARE(w.ports->RGpacketUart2_MI->itemIndex(), -1);
    // After the clearRequests above, only reads (function 3) may have been sent.
    for (const Req& r : Requests(f.simulator())) QCOMPARE(std::get<0>(r), 3);
  }

  // A failed second read ends the read-back: the later groups keep what they show.
  void secondReadFails() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    // Makes the simulator give no answer for HR 48–51, so the second read of the read-back fails.
    QVERIFY(f.simulator().addFault("silent 48-51", nullptr));
    QVERIFY(f.simulator().setRegister(1, 10, 1));
    for (Edit* e : {w.ports->Enum_parMI_forInput, w.ports->Enum_parMI_forOutput1,
                    w.ports->Enum_parMI_forOutput2})
      e->setText(QStringLiteral("kept"));
    for (LabeledEdit* e :
         {w.ports->LEkTransI, w.ports->LEkTransU, w.ports->LEresI, w.ports->LEresU})
      e->setText(QStringLiteral("kept"));
    // Snapshot of the image, so the test can show that the failed read changed nothing in it.
    const DeviceImage before = w.connection().Image;
    w.WritesArmed = 0;
    w.ports->SB_read_parsUart2Click();

    // After the failure the read of HR 52–55 is never sent.
    QCOMPARE(Requests(f.simulator()), std::vector<Req>({Req{3, 10, 1}, Req{3, 48, 4}}));
    QCOMPARE(MeterTexts(w), QStringList(7, QStringLiteral("kept")));
    // The HR 10 read was answered, yet the enable choice stays empty. Nothing is shown when a
    // later read fails.
    QCOMPARE(w.ports->RG_enableUart2->itemIndex(), -1);
    QCOMPARE(w.ports->RGdeviceUart2->itemIndex(), -1);
    QCOMPARE(w.connection().Image.kTransI, before.kTransI);
    QCOMPARE(w.ListBox1->lines().size(), 1);
    QVERIFY(w.ListBox1->lines()[0].contains(QStringLiteral(" нет ответа ")));
    // Writes were disarmed above; the failed read-back arms them again.
    QCOMPARE(w.WritesArmed, uint8_t(1));
    // After the missing answer the main link is closed.
    QCOMPARE(w.connection().MainLink.handle, intptr_t(-1));
  }

  // The packet goes with the receiver chosen above it.
  void packetWrites() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.ports->SB_read_parsUart2Click();  // the device: display board, packet 0
    f.simulator().clearRequests();
    w.ports->RGdeviceUart2->button(1)->click();
    QVERIFY(Requests(f.simulator()).empty());  // the receiver alone sends nothing
    QVERIFY(!w.ports->RGpacketUart2_MI->isHidden());
    QVERIFY(w.ports->RGpacketUart2_Tablo->isHidden());
    w.ports->RGpacketUart2_MI->button(3)->click();
    // 259 = 1*256 + 3: receiver 1 and meter packet 3 in one register.
    QCOMPARE(Hr(f, 48), uint16_t(259));
    QCOMPARE(w.connection().Image.deviceUart2, uint8_t(1));
    QCOMPARE(w.connection().Image.packetUart2, uint8_t(3));

    w.ports->RGdeviceUart2->button(0)->click();
    w.ports->RGpacketUart2_Tablo->button(7)->click();
    QCOMPARE(Hr(f, 48), uint16_t(7));
    QCOMPARE(w.connection().Image.deviceUart2, uint8_t(0));

    w.ports->RG_enableUart2->button(1)->click();
    QCOMPARE(Hr(f, 10), uint16_t(1));
    // The two HR 48 writes (meter packet, then display packet) come first, then the enable write
    // to HR 10. This confirms that choosing a receiver alone sent nothing.
    QCOMPARE(f.requests(3), std::vector<Req>({Req{16, 48, 1}, Req{16, 48, 1}, Req{16, 10, 1}}));

    // Refused: receiver and packet lists go back to what the device has.
    QVERIFY(f.simulator().addFault("exception:4 48", nullptr));
    w.ports->RGdeviceUart2->button(1)->click();
    w.ports->RGpacketUart2_MI->button(1)->click();
    QCOMPARE(w.ListBox1->lines().size(), 1);
    QCOMPARE(w.ports->RGdeviceUart2->itemIndex(), 0);
    QCOMPARE(w.ports->RGpacketUart2_Tablo->itemIndex(), 7);
    QCOMPARE(w.ports->RGpacketUart2_MI->itemIndex(), -1);
    QVERIFY(w.ports->RGpacketUart2_MI->isHidden());
    QCOMPARE(w.connection().Image.packetUart2, uint8_t(7));
  }

  // No receiver chosen yet: either packet list refuses with its message and sends nothing.
  void wrongReceiver() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    QCOMPARE(w.WritesArmed, uint8_t(1));
    QCOMPARE(w.ports->RGdeviceUart2->itemIndex(), -1);
    w.ports->RGpacketUart2_MI->button(2)->click();
    w.ports->RGpacketUart2_Tablo->button(3)->click();
    // One message box per packet list, in click order, each naming the receiver to choose first.
    QCOMPARE(f.boxes().texts(), QStringList({QStringLiteral("сначала выберите МИ "),
                                             QStringLiteral(" сначала выбрать Табло ")}));
    QVERIFY(Requests(f.simulator()).empty());
    QCOMPARE(w.ports->RGpacketUart2_MI->itemIndex(), -1);
  }

  // The meter's numbers and ratios, and the frame's read of them alone.
  void meterNumbers() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    // Each number is written alone with function 16 to its own register: output 1 to HR 50,
    // kTransU to HR 53, resI to HR 54.
    w.ports->Enum_parMI_forOutput1->setText(QStringLiteral("31"));
    w.ports->SBwr_num_parMI_forOutput1->click();
    // 65535 is the largest 16-bit value, and it is written unchanged.
    w.ports->LEkTransU->setText(QStringLiteral("65535"));
    w.ports->SB_write_kTransU->click();
    // A leading space is accepted; the register receives 12.
    w.ports->LEresI->setText(QStringLiteral(" 12"));
    w.ports->SB_writeResI->click();
    QCOMPARE(f.requests(3), std::vector<Req>({Req{16, 50, 1}, Req{16, 53, 1}, Req{16, 54, 1}}));
    QCOMPARE(Hr(f, 50), uint16_t(31));
    QCOMPARE(Hr(f, 53), uint16_t(65535));
    QCOMPARE(Hr(f, 54), uint16_t(12));
    QCOMPARE(w.connection().Image.num_parMI_forOutput1, uint8_t(31));

    QVERIFY(f.simulator().setRegister(1, 55, 9));
    QVERIFY(f.simulator().setRegister(1, 48, 260));
    w.WritesArmed = 0;
    // Reads only the meter's numbers. Unlike the full read-back, it leaves WritesArmed at 0 and
    // the receiver unselected.
    w.ports->GB_NUMparMIClick();
    // 31, 65535 and 12 are the values written above, and 9 comes from HR 55. "100" is the
    // simulator's own HR 52.
    QCOMPARE(MeterTexts(w), QStringList({"0", "31", "5", "100", "65535", "12", "9"}));
    QCOMPARE(w.ports->RGdeviceUart2->itemIndex(), -1);  // the frame reads the numbers only
    QCOMPARE(w.WritesArmed, uint8_t(0));
  }
};

QTEST_MAIN(ForwardingTest)
#include "forwarding_test.moc"
