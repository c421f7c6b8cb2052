// The page "конфигурирование" against the simulated transducer: selector writes, value
// writes with their checks, reads on click and the panels. Runs with a decimal comma.
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>

#include "config/pending_settings.h"
#include "device/register_table.h"
#include "frame/device_write.h"
#include "window_fixture.h"

namespace {

const QString kEnterValue = QStringLiteral("введите значение");
const QString kConversionError = QStringLiteral("ошибка преобразования значения");

// A message about a typed value names the field it is about.
QString About(uint16_t reg, const QString& text) {
  return FieldMessage(regtable::FieldOf(reg).label, text);
}

uint16_t Hr(WindowFixture& f, uint16_t reg) {
  uint16_t value = 0;
  if (!f.simulator().getRegister(1, reg, &value)) qFatal("no register %u", reg);
  return value;
}

// A click on a check box as the user makes it (the box's own click is its signal).
void Check(CheckBox* box) { static_cast<QAbstractButton*>(box)->click(); }

// Both panels on, as the user makes the counting options usable.
void OpenPanels(TFmain& w) {
  Check(w.config->ChBox_panel1);
  Check(w.config->ChBox_dop);
}

void TypeInto(Edit* edit, const QString& keys) {
  edit->clear();
  QTest::keyClicks(edit, keys);
}

QWidget* Control(TFmain& w, const QString& name) {
  QWidget* c = w.findChild<QWidget*>(name);
  if (!c) qFatal("no control %s", qPrintable(name));
  return c;
}

void SetText(TFmain& w, const QString& name, const QString& text) {
  QWidget* c = Control(w, name);
  if (auto* le = qobject_cast<LabeledEdit*>(c)) {
    le->setText(text);
  } else {
    qobject_cast<Edit*>(c)->setText(text);
  }
}

}  // namespace

class ConfigTest : public QObject {
  Q_OBJECT

 private slots:
  // Each selector writes its register; one the device refuses goes back to the device's item.
  void selectorWrite_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("packetShown");
    QTest::addColumn<bool>("refused");
    struct Row {
      const char* group;
      int item, reg, value;
      bool packet;
    };
    const Row rows[] = {
        {"RGtyp_transformer", 1, 0, 1, true}, {"RGinp_voltage", 7, 1, 7, true},
        {"RGinp_current", 2, 1, 10, true},    {"RGtyp_output1", 0, 2, 0, true},
        {"RGtyp_output2", 3, 3, 3, true},     {"RG_varDiapFreq", 1, 5, 1, true},
        {"RG_varCalcFreq", 2, 8, 2, false},   {"RG_vartFreqUpdate", 3, 9, 3, false},
        {"RGfAverPWM", 1, 47, 1, true},
    };
    for (const Row& r : rows) {
      for (bool refused : {false, true}) {
        QTest::addRow("%s %s", r.group, refused ? "refused" : "taken")
            << QString::fromLatin1(r.group) << r.item << r.reg << r.value << r.packet << refused;
      }
    }
  }
  void selectorWrite() {
    QFETCH(QString, group);
    QFETCH(int, item);
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(bool, packetShown);
    QFETCH(bool, refused);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    OpenPanels(w);
    if (group == QLatin1String("RGinp_current")) {
      // The current ranges are open to choice once the device measures current.
      QVERIFY(f.simulator().setRegister(1, 0, 1));
      QVERIFY(f.simulator().setRegister(1, 1, 8));
      w.config->GBtyp_IOClick();
      f.simulator().clearRequests();
    }
    auto* rg = qobject_cast<RadioGroup*>(Control(w, group));
    const int deviceItem = rg->itemIndex();
    const uint16_t before = Hr(f, uint16_t(reg));
    QVERIFY(before != value);
    const DeviceImage image = w.connection().Image;
    if (refused) QVERIFY(f.simulator().addFault("exception:3 " + std::to_string(reg), nullptr));
    w.LBtuda->clear();
    w.LBtuda->addItem(QStringLiteral("before"));

    rg->button(item)->click();

    // "ток" goes together with a current range, as the device's range is a voltage one.
    const int count = group == QLatin1String("RGtyp_transformer") ? 2 : 1;
    QCOMPARE(f.requests(1), std::vector<Req>({Req{16, reg, count}}));
    QCOMPARE(w.LBtuda->item(0)->text() != QStringLiteral("before"), packetShown);
    if (refused) {
      QCOMPARE(rg->itemIndex(), deviceItem);
      QVERIFY(std::memcmp(&image, &w.connection().Image, sizeof w.connection().Image) == 0);
      QCOMPARE(w.ListBox1->lines().size(), 1);
      QVERIFY(w.ListBox1->lines()[0].contains(QStringLiteral("\"недопустимое значение\"")));
    } else {
      QCOMPARE(rg->itemIndex(), item);
      QCOMPARE(Hr(f, uint16_t(reg)), uint16_t(value));
      QVERIFY(w.ListBox1->lines().isEmpty());
    }
    QCOMPARE(w.connection().MainLink.handle, intptr_t(-1));
    QVERIFY(f.boxes().texts().isEmpty());
  }

  // With writes held, or with the port taken by another program, a click sends nothing; the
  // held click keeps the user's item, the one that found no port goes back to the device's.
  void selectorsSendNothing() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    OpenPanels(w);
    const QList<RadioGroup*> groups = {w.config->RGtyp_transformer, w.config->RGinp_voltage,
                                       w.config->RGtyp_output1,     w.config->RGtyp_output2,
                                       w.config->RG_varDiapFreq,    w.config->RG_varCalcFreq,
                                       w.config->RG_vartFreqUpdate, w.config->RGfAverPWM};
    w.WritesArmed = 0;
    for (RadioGroup* rg : groups) {
      const int other = rg->itemIndex() == 0 ? 1 : 0;
      rg->button(other)->click();
      QCOMPARE(rg->itemIndex(), other);
    }
    QVERIFY(Requests(f.simulator()).empty());

    w.BzaprosClick();  // back to the device's items, writing nothing
    QCOMPARE(w.WritesArmed, uint8_t(1));
    f.simulator().clearRequests();
    LinkParams holder = w.connection().MainLink;
    PortDcb dcb;
    QCOMPARE(initComPort(holder, dcb, 5, 0, 50, 0, 50), uint32_t(0));
    for (RadioGroup* rg : groups) {
      const int device = rg->itemIndex();
      rg->button(device == 0 ? 1 : 0)->click();
      QCOMPARE(rg->itemIndex(), device);
    }
    CloseHandle(holder.handle);
    QVERIFY(Requests(f.simulator()).empty());
    // Each write that could not open the port says so.
    QCOMPARE(w.ListBox1->lines().size(), qsizetype(std::size(groups)));
    for (const QString& line : w.ListBox1->lines()) {
      QCOMPARE(line, QString::fromUtf8(err_initPort(kPortBusy)));
    }
    QVERIFY(f.boxes().texts().isEmpty());
  }

  // The input kind opens the matching range group and never leaves the device with a range
  // of the other kind; the kind the device has already is not sent again; a range of the
  // other kind selects no item.
  void inputKind() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.config->RGtyp_transformer->button(1)->click();
    QVERIFY(w.config->RGinp_current->isEnabled());
    QVERIFY(!w.config->RGinp_voltage->isEnabled());
    QCOMPARE(Hr(f, 0), uint16_t(1));
    QCOMPARE(Hr(f, 1), uint16_t(8));  // the first current range, in the same request
    QCOMPARE(f.requests(1), std::vector<Req>({Req{16, 0, 2}}));
    QCOMPARE(w.config->RGinp_current->itemIndex(), 0);

    f.simulator().clearRequests();
    w.WritesArmed = 0;
    w.config->RGtyp_transformer->button(0)->click();
    w.WritesArmed = 1;
    w.config->RGtyp_transformer->button(1)->click();
    QVERIFY(Requests(f.simulator()).empty());

    QVERIFY(f.simulator().setRegister(1, 0, 0));
    QVERIFY(f.simulator().setRegister(1, 1, 10));
    w.config->GBtyp_IOClick();
    QCOMPARE(w.config->RGinp_voltage->itemIndex(), -1);
    QVERIFY(w.config->RGinp_voltage->isEnabled());
  }

  // The noise filter shows the reject count; its write and read keep edit and up-down apart.
  void rejectCount() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    OpenPanels(w);
    QWidget* controls[] = {w.config->UpDown_kol_rejectbits, w.config->Ekol_rejectbits,
                           w.config->Lkol_rejectbits, w.config->SBwr_kol_rejectbits};
    w.config->RG_varCalcFreq->button(2)->click();
    for (QWidget* c : controls) QVERIFY2(!c->isHidden(), qPrintable(c->objectName()));
    w.config->RG_varCalcFreq->button(0)->click();
    for (QWidget* c : controls) QVERIFY2(c->isHidden(), qPrintable(c->objectName()));
    w.config->RG_varCalcFreq->button(2)->click();

    f.simulator().clearRequests();
    w.config->UpDown_kol_rejectbits->setPosition(10);
    w.config->SBwr_kol_rejectbits->click();
    QCOMPARE(Hr(f, 11), uint16_t(10));
    QCOMPARE(w.config->Ekol_rejectbits->text(), QStringLiteral("10"));

    QVERIFY(f.simulator().setRegister(1, 11, 7));
    w.config->Ekol_rejectbitsClick();
    QCOMPARE(w.config->UpDown_kol_rejectbits->position(), 7);
    QCOMPARE(w.config->Ekol_rejectbits->text(), QStringLiteral("7"));
    QCOMPARE(f.requests(2), std::vector<Req>({Req{16, 11, 1}, Req{3, 11, 1}}));
  }

  // The limits go out as single-precision words, high word first; the key filter keeps
  // digits, signs and the comma.
  void scaleLimits() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    TypeInto(w.config->LEminSCL->edit(), QStringLiteral("-75"));
    w.config->SBwr_minSCL->click();
    TypeInto(w.config->LEmaxSCL->edit(), QStringLiteral("0,1"));
    w.config->SBwr_maxSCL->click();
    QCOMPARE(f.requests(2), std::vector<Req>({Req{16, 28, 2}, Req{16, 30, 2}}));
    QCOMPARE(Hr(f, 28), uint16_t(0xC296));
    QCOMPARE(Hr(f, 29), uint16_t(0x0000));
    QCOMPARE(Hr(f, 30), uint16_t(0x3DCC));
    QCOMPARE(Hr(f, 31), uint16_t(0xCCCD));
    QCOMPARE(w.connection().Image.maxSCL, 0.1f);
    // The box shows what the device now holds.
    QCOMPARE(w.config->LEmaxSCL->text(), QStringLiteral("           0,10"));

    TypeInto(w.config->LEminSCL->edit(), QStringLiteral("-1,5"));
    w.config->SBwr_minSCL->click();
    QCOMPARE(w.connection().Image.minSCL, -1.5f);

    // A point marks the decimals as a comma does; letters and blanks are dropped.
    TypeInto(w.config->LEmaxSCL->edit(), QStringLiteral("a1.5 e+-,9"));
    QCOMPARE(w.config->LEmaxSCL->text(), QStringLiteral("1.5+-,9"));

    // A click reads the limit, a double click leaves the box empty.
    QVERIFY(f.simulator().setRegister(1, 30, 0x4120));  // 10.0
    QVERIFY(f.simulator().setRegister(1, 31, 0));
    w.config->LEmaxSCLClick();
    QCOMPARE(w.config->LEmaxSCL->text(), QStringLiteral("    10,000"));
    w.config->LEmaxSCLDblClick();
    QCOMPARE(w.config->LEmaxSCL->text(), QString());
  }

  // Texts that send nothing, and the lines of refused writes.
  void valueBoxesRefused() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.config->LEminSCL->setText(QString());
    w.config->SBwr_minSCL->click();
    TypeInto(w.config->LEmaxSCL->edit(), QStringLiteral("1-2"));
    w.config->SBwr_maxSCL->click();
    w.config->LEnominalI_for75mB->setText(QString());
    w.config->SBwr_nominalI_for75mB->click();
    QCOMPARE(f.boxes().texts(),
             QStringList({QStringLiteral("Заказанный диапазон, min: введите значение"),
                          About(reg::HR_maxSCL, kConversionError),
                          About(reg::HR_nominalI_for75mB, kEnterValue)}));
    QVERIFY(Requests(f.simulator()).empty());

    QVERIFY(f.simulator().addFault("exception:3 28", nullptr));
    QVERIFY(f.simulator().addFault("exception:3 4", nullptr));
    w.config->LEminSCL->setText(QStringLiteral("5"));
    w.config->SBwr_minSCL->click();
    w.config->LEnominalI_for75mB->setText(QStringLiteral("150"));
    w.config->SBwr_nominalI_for75mB->click();
    const QStringList lines = w.ListBox1->lines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains(QStringLiteral("\"недопустимое значение\" 5:01 90 03 ")),
             qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("w=3"));
    QCOMPARE(w.connection().Image.nominalI_for75mB, uint16_t(100));

    f.simulator().clearFaults();
    w.config->SBwr_nominalI_for75mB->click();
    QCOMPARE(Hr(f, 4), uint16_t(150));
    QCOMPARE(w.connection().Image.nominalI_for75mB, uint16_t(150));
  }

  // Numbers that do not fit their register and malformed numbers: a message, nothing sent.
  void numbersRefused_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString range16 = QStringLiteral("значение должно быть от 0 до 65535");
    const QString range31 = QStringLiteral("значение должно быть от 0 до 31");
    const QString address = QStringLiteral("значение должно быть от 1 до 247");
    const QString pause = QStringLiteral("значение должно быть от 500 до 1000");
    auto row = [](const char* name, const char* edit, const char* button, const QString& text,
                  uint16_t reg, const QString& message) {
      QTest::newRow(name) << QString::fromLatin1(edit) << QString::fromLatin1(button) << text
                          << About(reg, message);
    };
    using namespace reg;
    row("HR 4 70000", "LEnominalI_for75mB", "SBwr_nominalI_for75mB", "70000", HR_nominalI_for75mB,
        range16);
    row("parameter 32", "Enum_parMI_forInput", "SBwr_num_parMI_forInput", "32",
        HR_num_parMI_forInput, range31);
    row("parameter 300", "Enum_parMI_forOutput2", "SBwr_num_parMI_forOutput2", "300",
        HR_num_parMI_forOutput2, range31);
    row("parameter empty", "Enum_parMI_forOutput1", "SBwr_num_parMI_forOutput1", "",
        HR_num_parMI_forOutput1, kConversionError);
    row("ratio -1", "LEkTransI", "SB_write_kTransI", "-1", HR_kTransI, range16);
    row("resolution 65536", "LEresU", "SB_writeResU", "65536", HR_ResU, range16);
    row("ratio empty", "LEkTransU", "SB_write_kTransU", "", HR_kTransU, kEnterValue);
    row("ratio of blanks", "LEkTransI", "SB_write_kTransI", "   ", HR_kTransI, kEnterValue);
    row("parameter of blanks", "Enum_parMI_forInput", "SBwr_num_parMI_forInput", "  ",
        HR_num_parMI_forInput, kConversionError);
    row("limit 1,5,5", "LEminSCL", "SBwr_minSCL", "1,5,5", HR_minSCL, kConversionError);
    row("limit of 40 digits", "LEmaxSCL", "SBwr_maxSCL", QString(40, QLatin1Char('9')), HR_maxSCL,
        QStringLiteral("значение должно быть от -1000000 до 1000000"));
    row("RS-485 address 0", "Eint_sysnum", "SBint_write_sysnum", "0", HR_int_sysnum, address);
    row("RS-485 address 248", "Eint_sysnum", "SBint_write_sysnum", "248", HR_int_sysnum, address);
    row("RS-485 address 300", "Eint_sysnum", "SBint_write_sysnum", "300", HR_int_sysnum, address);
    row("RS-485 address text", "Eint_sysnum", "SBint_write_sysnum", "", HR_int_sysnum,
        kConversionError);
    row("UART2 address 0", "Euart2_sysnum", "SBuart2_sysnum", "0", HR_uart2_sysnum, address);
    row("UART2 pause 1050", "Euart2_tUart", "SBuart2_tUart", "1050", HR_uart2_tUart, pause);
    row("UART2 pause 70000", "Euart2_tUart", "SBuart2_tUart", "70000", HR_uart2_tUart, pause);
  }
  void numbersRefused() {
    QFETCH(QString, edit);
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(QString, message);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    const DeviceImage before = w.connection().Image;
    SetText(w, edit, text);
    qobject_cast<QToolButton*>(Control(w, button))->click();
    QCOMPARE(f.boxes().texts(), QStringList{message});
    QVERIFY(Requests(f.simulator()).empty());
    QVERIFY(std::memcmp(&before, &w.connection().Image, sizeof w.connection().Image) == 0);
    QCOMPARE(w.connection().MainLink.handle, intptr_t(-1));
  }

  // The measured values read on a click with their own format.
  void readOnClick() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.config->LEfreqClick();
    w.config->LEizm_znSCLClick();
    QCOMPARE(f.requests(2), std::vector<Req>({Req{4, 2, 2}, Req{4, 44, 2}}));
    QCOMPARE(w.config->LEfreq->text(),
             QString::asprintf("%10.3f", w.connection().Image.freq).replace('.', ','));
    QCOMPARE(w.config->LEizm_znSCL->text(),
             QString::asprintf("%10.3f", w.connection().Image.izm_znSCL).replace('.', ','));
    // A failed read shows and logs nothing.
    QVERIFY(f.simulator().addFault("silent 2-3", nullptr));
    w.config->LEfreq->setText(QStringLiteral("kept"));
    w.config->LEfreqClick();
    QCOMPARE(w.config->LEfreq->text(), QStringLiteral("kept"));
    QVERIFY(w.ListBox1->lines().isEmpty());
  }

  // The counting panel shows on its own, but works only with the additional information on.
  void panels() {
    WindowFixture f;
    TFmain& w = f.createWindow();
    Check(w.config->ChBox_panel1);
    QVERIFY(!w.config->Panel_calcFreq->isHidden());
    QVERIFY(!w.config->Panel_calcFreq->isEnabled());
    QVERIFY(w.config->Panel_dop->isHidden());
    Check(w.config->ChBox_dop);
    QVERIFY(w.config->Panel_calcFreq->isEnabled());
    QVERIFY(!w.config->Panel_dop->isHidden());
    QVERIFY(!w.config->LEizm_imp->isHidden());
    Check(w.config->ChBox_dop);
    QVERIFY(!w.config->Panel_calcFreq->isEnabled());
    QVERIFY(w.config->LEizm_imp->isHidden());
  }
};

int main(int argc, char** argv) {
  // A decimal comma: the limits and the click formats use the user's separator.
  qputenv("LC_ALL", "ru_RU.UTF-8");
  QApplication app(argc, argv);
  ConfigTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "config_test.moc"
