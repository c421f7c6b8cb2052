// The device read-out into the window, and the link controls.
#include "platform/ini_file.h"
#include "portlib/portlib.h"
#include "window_fixture.h"

namespace {

QStringList StatusLines(const TFmain& w) { return w.ListBox1->lines(); }

}  // namespace

class ReadoutTest : public QObject {
  Q_OBJECT

 private slots:
  // HR 0..4 refused: a line for each read of it, everything else fresh.
  void refusedConfiguration() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    f.simulator().addFault("exception:2 4", nullptr);  // touches HR 0..4, no input block
    w.config->LEizm_imp->setText(QStringLiteral("old"));
    w.config->LEizm_znSCL->setText(QStringLiteral("old"));
    w.BzaprosClick();

    // The configuration group and the calibration block both read HR 0..4; the block ends
    // at its failed read.
    const QString line = QStringLiteral(" 00 0000  \"недопустимый адрес \" 5:01 83 02 C0 F1 ");
    QCOMPARE(StatusLines(w), QStringList({line, line}));
    QCOMPARE(w.config->LEizm_imp->text(), QString::number(w.connection().Image.izm_imp));
    QVERIFY(w.config->LEizm_znSCL->text() != QStringLiteral("old"));
    std::vector<Req> expected = FullReadout();
    expected.erase(expected.begin() + 7);  // HR 28..31 of the calibration block
    QCOMPARE(f.requests(expected.size()), expected);
  }

  // A refused duty read ends the duties: one status line carrying the reply that failed,
  // the four duty edits as they were, and the measured values still read.
  void refusedPwmDuty() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    f.simulator().addFault("exception:4 16", nullptr);  // HR 16 alone: channel 1's lower duty
    Edit* duties[] = {w.calibration->E_PWML1, w.calibration->E_PWMH1, w.calibration->E_PWML2,
                      w.calibration->E_PWMH2};
    for (Edit* e : duties) e->setText(QStringLiteral("kept"));
    w.BzaprosClick();

    QCOMPARE(StatusLines(w).size(), 1);
    QVERIFY2(StatusLines(w)[0].contains(QStringLiteral("\"специфическая ошибка\" 5:01 83 04 ")),
             qPrintable(StatusLines(w)[0]));
    for (Edit* e : duties) QCOMPARE(e->text(), QStringLiteral("kept"));
    std::vector<Req> expected = FullReadout();
    expected.erase(expected.begin() + 9, expected.begin() + 12);  // HR 19, 22, 25 not asked
    QCOMPARE(f.requests(expected.size()), expected);
  }

  // IR 14..16 failing alone leaves the timer edits and updates the rest.
  void timerBlockFails() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    f.simulator().addFault("silent 14-16", nullptr);
    LabeledEdit* kept[] = {w.config->LE_OCR1A, w.config->LE_OCR1B, w.config->LE_ICR1};
    LabeledEdit* fresh[] = {w.config->LEoutputI_1, w.config->LEoutputI_2, w.config->LEkFreq_proc,
                            w.config->LEizm_znSCL};
    for (LabeledEdit* e : kept) e->setText(QStringLiteral("kept"));
    for (LabeledEdit* e : fresh) e->setText(QStringLiteral("old"));
    f.simulator().setLevel(75.0);
    w.LEizm_impClick();

    for (LabeledEdit* e : kept) QCOMPARE(e->text(), QStringLiteral("kept"));
    for (LabeledEdit* e : fresh) QVERIFY(e->text() != QStringLiteral("old"));
    const QString point = QLocale::system().decimalPoint();
    QCOMPARE(w.config->LEoutputI_1->text(),
             QString::asprintf("%10.4f", w.connection().Image.outputI_1)
                 .replace(QLatin1Char('.'), point));
    QCOMPARE(w.config->LEkFreq_proc->text(),
             QString::asprintf("%10.6f", w.connection().Image.kFreq_proc)
                 .replace(QLatin1Char('.'), point));
    QVERIFY(StatusLines(w).isEmpty());
    QCOMPARE(f.requests(7).size(), size_t(7));
  }

  void currentInputSelectsCurrentRange() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.WritesArmed = 0;
    w.config->RGinp_voltage->setItemIndex(3);
    QVERIFY(f.simulator().setRegister(1, 0, 1));
    QVERIFY(f.simulator().setRegister(1, 1, 9));
    w.BzaprosClick();

    QCOMPARE(w.config->RGinp_current->itemIndex(), 1);
    QCOMPARE(w.config->RGinp_current->items().at(1), QStringLiteral("0...20мА"));
    QVERIFY(w.config->RGinp_current->isEnabled());
    QVERIFY(!w.config->RGinp_voltage->isEnabled());
    QCOMPARE(w.config->RGinp_voltage->itemIndex(), 3);
    QCOMPARE(w.config->RGtyp_transformer->itemIndex(), 1);
  }

  // With writes armed, a read-out that changes the selectors writes nothing.
  void readoutWritesNothing() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    QCOMPARE(w.WritesArmed, uint8_t(1));  // the first calibration block armed them
    const int output1 = w.config->RGtyp_output1->itemIndex();
    const int mode = w.calibration->RG_st_main->itemIndex();
    QVERIFY(f.simulator().setRegister(1, 2, output1 == 3 ? 0 : 3));
    QVERIFY(f.simulator().setRegister(1, 6, mode == 2 ? 0 : 2));
    QVERIFY(f.simulator().setRegister(1, 8, 2));
    // The selectors' write handlers act only while writes are armed: every click that the
    // read-out causes must find them disarmed.
    QList<int> armedAtClick;
    for (RadioGroup* rg : w.findChildren<RadioGroup*>()) {
      QObject::connect(rg, &RadioGroup::click, &w,
                       [&armedAtClick, &w] { armedAtClick << w.WritesArmed; });
    }
    w.BzaprosClick();
    QVERIFY(armedAtClick.size() >= 2);
    QCOMPARE(armedAtClick, QList<int>(armedAtClick.size(), 0));

    QCOMPARE(w.config->RGtyp_output1->itemIndex(), output1 == 3 ? 0 : 3);
    QCOMPARE(w.calibration->RG_st_main->itemIndex(), mode == 2 ? 0 : 2);
    QVERIFY(!w.config->Ekol_rejectbits->isHidden());
    for (const Req& r : f.requests(19)) QVERIFY(std::get<0>(r) == 3 || std::get<0>(r) == 4);
    QCOMPARE(Requests(f.simulator()), FullReadout());
    QCOMPARE(w.WritesArmed, uint8_t(1));
  }

  // A line setting picked while another program holds the port: the library's text in a
  // box; LinkSettings takes the choice, MainLink keeps its own.
  void lineSettingWhilePortBusy_data() {
    QTest::addColumn<int>("selector");  // 0 speed, 1 parity, 2 stop bits
    QTest::addColumn<int>("item");
    QTest::newRow("speed") << 0 << 3;
    QTest::newRow("parity") << 1 << 2;
    QTest::newRow("stop bits") << 2 << 1;
  }
  void lineSettingWhilePortBusy() {
    QFETCH(int, selector);
    QFETCH(int, item);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    const LinkParams before = w.connection().MainLink;
    LinkParams holder = w.connection().MainLink;
    PortDcb dcb;
    QCOMPARE(initComPort(holder, dcb, 5, 0, 50, 0, 50), uint32_t(0));
    DropDownList* lists[] = {w.CBscor, w.CBparity, w.CBstopbit};
    lists[selector]->setItemIndex(item);
    if (selector == 0) w.CBscorChange();
    if (selector == 1) w.CBparityChange();
    if (selector == 2) w.CBstopbitChange();
    const QString busy = QString::fromUtf8(err_initPort(kPortBusy));
    CloseHandle(holder.handle);

    QCOMPARE(f.boxes().texts(), QStringList{busy});
    QCOMPARE(w.connection().MainLink.baud, before.baud);
    QCOMPARE(w.connection().MainLink.speedCode, before.speedCode);
    QCOMPARE(w.connection().MainLink.parity, before.parity);
    QCOMPARE(w.connection().MainLink.stopBits, before.stopBits);
    const int chosen[] = {w.connection().LinkSettings.speedCode - 1,
                          w.connection().LinkSettings.parity,
                          w.connection().LinkSettings.stopBits - 1};
    QCOMPARE(chosen[selector], item);
    if (selector == 0) QCOMPARE(w.connection().LinkSettings.baud, uint32_t(38400));
    QCOMPARE(w.connection().MainLink.handle, intptr_t(-1));
  }

  // A line setting picked by the user on a free port: MainLink takes it, the port is closed
  // again (another program can take it), and no box is shown.
  void lineSettingTaken_data() {
    QTest::addColumn<int>("selector");  // 0 speed, 1 parity, 2 stop bits
    QTest::addColumn<int>("item");
    QTest::newRow("speed 38400") << 0 << 3;
    QTest::newRow("speed 115200") << 0 << 5;
    QTest::newRow("odd parity") << 1 << 1;
    QTest::newRow("even parity") << 1 << 2;
    QTest::newRow("two stop bits") << 2 << 1;
  }
  void lineSettingTaken() {
    QFETCH(int, selector);
    QFETCH(int, item);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    const LinkParams before = w.connection().MainLink;
    DropDownList* lists[] = {w.CBscor, w.CBparity, w.CBstopbit};
    lists[selector]->setItemIndex(item);
    emit lists[selector]->activated(item);  // as the user's pick reports it

    QVERIFY(f.boxes().texts().isEmpty());
    const uint32_t bauds[] = {4800, 9600, 19200, 38400, 57600, 115200};
    const LinkParams expected = [&] {
      LinkParams p = before;
      if (selector == 0) p.baud = bauds[item], p.speedCode = static_cast<uint8_t>(item + 1);
      if (selector == 1) p.parity = static_cast<uint8_t>(item);
      if (selector == 2) p.stopBits = static_cast<uint8_t>(item + 1);
      return p;
    }();
    QCOMPARE(w.connection().MainLink.baud, expected.baud);
    QCOMPARE(w.connection().MainLink.speedCode, expected.speedCode);
    QCOMPARE(w.connection().MainLink.parity, expected.parity);
    QCOMPARE(w.connection().MainLink.stopBits, expected.stopBits);
    QCOMPARE(w.connection().LinkSettings.baud, expected.baud);
    QCOMPARE(w.connection().LinkSettings.speedCode, expected.speedCode);
    QCOMPARE(w.connection().LinkSettings.parity, expected.parity);
    QCOMPARE(w.connection().LinkSettings.stopBits, expected.stopBits);
    QCOMPARE(w.connection().MainLink.handle, intptr_t(-1));
    LinkParams other = w.connection().MainLink;
    PortDcb dcb;
    QCOMPARE(initComPort(other, dcb, 5, 0, 50, 0, 50), uint32_t(0));
    CloseHandle(other.handle);
  }

  // The port selector: a "COM" name whose number does not parse is reported and still
  // tried; the outcome of the open goes to the information list.
  void portSelector() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.CBports->addItem(QStringLiteral("COMx"));  // under /dev, where there is none
    w.CBports->setItemIndex(w.CBports->count() - 1);
    w.CBportsChange();
    QCOMPARE(f.boxes().texts(), QStringList{QStringLiteral("ошибка номера порта")});
    QCOMPARE(w.connection().LinkSettings.port, std::string("COMx"));
    QCOMPARE(QString::fromUtf8(w.connection().MainLink.portName), QStringLiteral("COMx"));
    QCOMPARE(w.ListBox1->lines().size(), 1);
    QCOMPARE(w.ListBox1->lines()[0], QString::fromUtf8(err_initPort(kPortNotFound)));

    const QString rs485 = QString::fromStdString(f.simulator().rs485Name());
    w.CBports->setItemIndex(w.CBports->findText(rs485));
    w.CBportsChange();
    QCOMPARE(w.ListBox1->lines().last(), QString::fromUtf8("порт открывается: ") + rs485);
    QCOMPARE(QString::fromUtf8(w.connection().MainLink.portName), rs485);
    QCOMPARE(w.connection().MainLink.handle, intptr_t(-1));
    QCOMPARE(f.boxes().texts().size(), 1);
  }

  // A typed address is the configured one only; the up-down moves the link's address too,
  // and only to a proposal within 1..247.
  void addressControls() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.Esysnum->setText(QStringLiteral("42"));
    QCOMPARE(int(w.connection().LinkSettings.address), 42);
    QCOMPARE(int(w.connection().Image.int_sysnum), 42);
    QCOMPARE(int(w.connection().MainLink.address), 1);

    w.UpDown_adr->step(UpDown::Up);  // from the typed 42
    QCOMPARE(int(w.connection().LinkSettings.address), 43);
    QCOMPARE(int(w.connection().MainLink.address), 43);
    QCOMPARE(w.Esysnum->text(), QStringLiteral("43"));

    w.Esysnum->setText(QStringLiteral("247"));
    w.UpDown_adr->step(UpDown::Up);  // 248 is no address
    QCOMPARE(int(w.connection().MainLink.address), 43);
    QCOMPARE(int(w.connection().LinkSettings.address), 247);
    QCOMPARE(w.Esysnum->text(), QStringLiteral("247"));
    QVERIFY(f.boxes().texts().isEmpty());

    // Digits and backspace only.
    QTest::keyClicks(w.Esysnum, QStringLiteral("a1-"));
    QCOMPARE(w.Esysnum->text(), QStringLiteral("2471"));
  }

  // A typed number that is no address leaves the configured address (and what is saved) as
  // it was, and a box says why when a read would use it; 1..247 is taken by the read.
  void typedAddress_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("address");  // LinkSettings' address afterwards; it was 42
    QTest::addColumn<bool>("refused");
    QTest::newRow("1") << "1" << 1 << false;
    QTest::newRow("247") << "247" << 247 << false;
    QTest::newRow("0") << "0" << 42 << true;
    QTest::newRow("248") << "248" << 42 << true;
    QTest::newRow("255") << "255" << 42 << true;
    QTest::newRow("256") << "256" << 42 << true;
    QTest::newRow("300, whose low byte is 44") << "300" << 42 << true;
    QTest::newRow("beyond int") << "99999999999" << 42 << true;
  }
  void typedAddress() {
    QFETCH(QString, typed);
    QFETCH(int, address);
    QFETCH(bool, refused);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.Esysnum->setText(QStringLiteral("42"));
    w.Esysnum->selectAll();
    QTest::keyClicks(w.Esysnum, typed);
    QCOMPARE(w.Esysnum->text(), typed);

    // Typing neither says nor changes anything.
    QCOMPARE(int(w.connection().LinkSettings.address), 42);
    QCOMPARE(int(w.connection().MainLink.address), 1);
    QVERIFY(f.boxes().texts().isEmpty());
    w.ReadOnRequest(true);
    QCOMPARE(int(w.connection().LinkSettings.address), address);
    QCOMPARE(int(w.connection().Image.int_sysnum), address);
    QCOMPARE(int(w.connection().MainLink.address), refused ? 1 : address);
    QCOMPARE(f.boxes().texts(),
             refused ? QStringList{QStringLiteral("«Адрес(Номер)»: введите число от 1 до 247")}
                     : QStringList());
    QVERIFY(w.close());
    QCOMPARE(IniFile(SettingsFilePath())
                 .ReadInteger(QStringLiteral("связь"), QStringLiteral("НОМЕР"), 0),
             address);
  }
};

QTEST_MAIN(ReadoutTest)
#include "readout_test.moc"
