// The window's selectors, up-downs and typed-value checks against the register table: each
// control that sets a register offers exactly the table's items and range.
#include "device/register_table.h"

#include <QComboBox>
#include <QTest>
#include <functional>
#include <memory>

#include "device/speed_table.h"
#include "frame/device_write.h"
#include "shell/tfmain.h"
#include "window_fixture.h"

namespace {

using regtable::FieldOf;
using regtable::Item;
using regtable::List;

// Collects the texts of the items whose value lies in the inclusive range first..last, in table
// order. The defaults take every 16-bit value, so for example first 256 and last 511 keep only
// items valued 256 through 511.
QStringList textsOf(List<Item> items, uint32_t first = 0, uint32_t last = 0xFFFF) {
  QStringList out;
  for (const Item& i : items) {
    if (i.value >= first && i.value <= last) out << QString::fromUtf8(i.text);
  }
  return out;
}

// Looks up the register's field and filters its items through textsOf, so selector rows can ask
// for a slice of one field's items.
QStringList fieldTexts(uint16_t reg, uint32_t first = 0, uint32_t last = 0xFFFF) {
  return textsOf(FieldOf(reg).items, first, last);
}

// A speed selector lists the baud of every code the field takes, in code order.
QStringList speedTexts(uint16_t reg) {
  QStringList out;
  // One baud entry per code from min to max inclusive, so a field with min 0 and max 3 yields four
  // entries.
  for (uint32_t code = FieldOf(reg).min; code <= FieldOf(reg).max; ++code) {
    out << QString::number(BaudOfCode(code));
  }
  return out;
}

// Sets the text of either edit type, trying LabeledEdit before Edit. On any other object, QFAIL
// records the failure and returns from this helper only.
void setTextOf(QObject* o, const QString& text) {
  if (auto* le = qobject_cast<LabeledEdit*>(o)) {
    le->setText(text);
  } else if (auto* e = qobject_cast<Edit*>(o)) {
    e->setText(text);
  } else {
    QFAIL("not an edit");
  }
}

}  // namespace

// Data-driven checks that run against one window, built once in initTestCase and shared by every
// test slot.
class RegisterTableTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void selectorItems_data();
  void selectorItems();
  void upDownRanges_data();
  void upDownRanges();
  void typedValueBounds();

 private:
  // Searches the window's descendants by object name and returns null when none matches. Callers
  // check the result with QVERIFY2 so the failure names the missing control.
  QObject* control(const QString& name) const { return window_->findChild<QObject*>(name); }

  // The fixture owns the window, and window_ points into it. The pointer is only valid between
  // initTestCase and cleanupTestCase.
  std::unique_ptr<WindowFixture> fixture_;
  TFmain* window_ = nullptr;
};

void RegisterTableTest::initTestCase() {
  fixture_ = std::make_unique<WindowFixture>();
  window_ = &fixture_->createWindow();
}

// Destroying the fixture also destroys the window, so window_ must not be used after this.
void RegisterTableTest::cleanupTestCase() { fixture_.reset(); }

void RegisterTableTest::selectorItems_data() {
  using namespace reg;
  QTest::addColumn<QString>("name");
  QTest::addColumn<QStringList>("items");
  // One input-range field feeds two selectors. The voltage selector expects the items valued below
  // kFirstCurrentRange, and the current selector expects those from it up to 0xFFFF.
  const uint16_t current = regtable::kFirstCurrentRange;
  QTest::newRow("RGtyp_transformer") << "RGtyp_transformer" << fieldTexts(HR_typ_transformer);
  QTest::newRow("RGinp_voltage") << "RGinp_voltage" << fieldTexts(HR_inp_range, 0, current - 1);
  QTest::newRow("RGinp_current") << "RGinp_current" << fieldTexts(HR_inp_range, current);
  QTest::newRow("RGtyp_output1") << "RGtyp_output1" << fieldTexts(HR_typ_output1);
  QTest::newRow("RGtyp_output2") << "RGtyp_output2" << fieldTexts(HR_typ_output2);
  QTest::newRow("RG_varDiapFreq") << "RG_varDiapFreq" << fieldTexts(HR_varDiapFreq);
  QTest::newRow("RG_varCalcFreq") << "RG_varCalcFreq" << fieldTexts(HR_varCalcFreq);
  QTest::newRow("RG_vartFreqUpdate") << "RG_vartFreqUpdate" << fieldTexts(HR_vartFreqUpdate);
  QTest::newRow("RGfAverPWM") << "RGfAverPWM" << fieldTexts(HR_fAverPWM);
  QTest::newRow("RG_st_main") << "RG_st_main" << fieldTexts(HR_st_main);
  QTest::newRow("RG_enableUart2") << "RG_enableUart2" << fieldTexts(HR_enableUart2);
  // The UART2 receiver selector is checked against the table's receiver list rather than a
  // register field.
  QTest::newRow("RGdeviceUart2") << "RGdeviceUart2" << textsOf(regtable::Uart2Receivers());
  // The packet lists: item index = packet kind, value = receiver * 256 + kind.
  QTest::newRow("RGpacketUart2_Tablo")
      << "RGpacketUart2_Tablo" << fieldTexts(HR_Uart2Packet, 0, 255);
  // By the value scheme above, values 256..511 are receiver 1's packet kinds, in kind order.
  QTest::newRow("RGpacketUart2_MI") << "RGpacketUart2_MI" << fieldTexts(HR_Uart2Packet, 256, 511);
  // Speed selectors are compared with baud numbers from BaudOfCode, not with item texts.
  QTest::newRow("CBint_scor") << "CBint_scor" << speedTexts(HR_int_scor);
  QTest::newRow("CBint_parity") << "CBint_parity" << fieldTexts(HR_int_parity);
  QTest::newRow("CBint_stopbit") << "CBint_stopbit" << fieldTexts(HR_int_stopbit);
  QTest::newRow("CBuart2_scor") << "CBuart2_scor" << speedTexts(HR_uart2_scor);
  QTest::newRow("CBuart2_parity") << "CBuart2_parity" << fieldTexts(HR_uart2_parity);
  QTest::newRow("CBuart2_stopbit") << "CBuart2_stopbit" << fieldTexts(HR_uart2_stopbit);
  // The simulation's stop-bit selector must offer the same items as the UART2 stop-bit field.
  QTest::newRow("CBstopbit_simulUart2") << "CBstopbit_simulUart2" << fieldTexts(HR_uart2_stopbit);
}

// Fetches the row and fails if the control is absent. It then compares the control's items with
// the expected texts, in order.
void RegisterTableTest::selectorItems() {
  QFETCH(QString, name);
  QFETCH(QStringList, items);
  const QObject* o = control(name);
  QVERIFY2(o, qPrintable(name));
  // Guards against a range filter that matched nothing, which would otherwise pass against an
  // empty selector.
  QVERIFY(!items.isEmpty());
  QCOMPARE(ItemsOf(o), items);
}

void RegisterTableTest::upDownRanges_data() {
  using namespace reg;
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("reg");
  // The register number travels as an int column and is cast back to uint16_t when the row runs.
  QTest::newRow("UpDown_kol_rejectbits") << "UpDown_kol_rejectbits" << int{HR_kol_rejectbits};
  QTest::newRow("UpDown_int_adr") << "UpDown_int_adr" << int{HR_int_sysnum};
  QTest::newRow("UpDown_sysnumUart2") << "UpDown_sysnumUart2" << int{HR_uart2_sysnum};
  QTest::newRow("UpDown_tUart") << "UpDown_tUart" << int{HR_uart2_tUart};
  QTest::newRow("UpDown_num_parMI_forInput")
      << "UpDown_num_parMI_forInput" << int{HR_num_parMI_forInput};
  QTest::newRow("UpDown_num_parMI_forOutput1")
      << "UpDown_num_parMI_forOutput1" << int{HR_num_parMI_forOutput1};
  QTest::newRow("UpDown_num_parMI_forOutput2")
      << "UpDown_num_parMI_forOutput2" << int{HR_num_parMI_forOutput2};
  QTest::newRow("UpDown_PWML1") << "UpDown_PWML1" << int{HR_PWML1};
  QTest::newRow("UpDown_PWML2") << "UpDown_PWML2" << int{HR_PWML2};
  QTest::newRow("UpDown_PWMH1") << "UpDown_PWMH1" << int{HR_PWMH1};
  QTest::newRow("UpDown_PWMH2") << "UpDown_PWMH2" << int{HR_PWMH2};
  // The monitor's address is the one the device sends on UART2.
  QTest::newRow("UpDown_adr_simulUart2") << "UpDown_adr_simulUart2" << int{HR_uart2_sysnum};
}

void RegisterTableTest::upDownRanges() {
  QFETCH(QString, name);
  QFETCH(int, reg);
  const auto* updown = qobject_cast<const UpDown*>(control(name));
  QVERIFY2(updown, qPrintable(name));
  // FieldOf takes uint16_t, so the row's int is narrowed back to the register number.
  const regtable::Field& field = FieldOf(static_cast<uint16_t>(reg));
  // The adjuster's bounds come from OfferMin/OfferMax, not directly from field.min/max, and its
  // increment must equal the field's step.
  QCOMPARE(updown->min(), static_cast<int>(regtable::OfferMin(field)));
  QCOMPARE(updown->max(), static_cast<int>(regtable::OfferMax(field)));
  QCOMPARE(updown->increment(), static_cast<int>(field.step));
  // What an adjuster offers, the device takes.
  QVERIFY(regtable::OfferMin(field) >= field.min && regtable::OfferMax(field) <= field.max);
}

// A typed value one below the field's minimum or one above its maximum is refused with the
// table's range before anything is sent; the window has no device here. (The PWM duties are
// bounded by the device's own limits instead, once read.)
void RegisterTableTest::typedValueBounds() {
  using namespace reg;
  // Pairs an edit's object name with an action that presses its write button and the register
  // whose field supplies the range.
  struct Case {
    const char* edit;
    std::function<void(TFmain&)> write;
    uint16_t reg;
  };
  const Case cases[] = {
      {"LEnominalI_for75mB", [](TFmain& w) { w.config->SBwr_nominalI_for75mBClick(); },
       HR_nominalI_for75mB},
      {"Eint_sysnum", [](TFmain& w) { w.ports->SBint_write_sysnumClick(); }, HR_int_sysnum},
      {"Euart2_sysnum", [](TFmain& w) { w.ports->SBuart2_sysnumClick(); }, HR_uart2_sysnum},
      {"Euart2_tUart", [](TFmain& w) { w.ports->SBuart2_tUartClick(); }, HR_uart2_tUart},
      {"LEkTransI", [](TFmain& w) { w.ports->SB_write_kTransIClick(); }, HR_kTransI},
      {"LEkTransU", [](TFmain& w) { w.ports->SB_write_kTransUClick(); }, HR_kTransU},
      {"LEresI", [](TFmain& w) { w.ports->SB_writeResIClick(); }, HR_ResI},
      {"LEresU", [](TFmain& w) { w.ports->SB_writeResUClick(); }, HR_ResU},
      {"Enum_parMI_forInput", [](TFmain& w) { w.ports->SBwr_num_parMI_forInputClick(); },
       HR_num_parMI_forInput},
      {"Enum_parMI_forOutput1", [](TFmain& w) { w.ports->SBwr_num_parMI_forOutput1Click(); },
       HR_num_parMI_forOutput1},
      {"Enum_parMI_forOutput2", [](TFmain& w) { w.ports->SBwr_num_parMI_forOutput2Click(); },
       HR_num_parMI_forOutput2},
      {"EminFreq_w", [](TFmain& w) { w.calibration->SB_writeMinFreqClick(); }, HR_MinFreq},
      {"EmaxFreq_w", [](TFmain& w) { w.calibration->SB_writeMaxFreqClick(); }, HR_MaxFreq},
      {"LE_minPWM1L", [](TFmain& w) { w.calibration->SB_write_minPWM1LClick(); }, HR_minPWM1L},
      {"LE_maxPWM2H", [](TFmain& w) { w.calibration->SB_write_maxPWM2HClick(); }, HR_maxPWM2H},
  };
  for (const Case& c : cases) {
    const regtable::Field& field = FieldOf(c.reg);
    // The expected refusal message carries the field's label and its full min..max range, even
    // where an up-down offers less.
    const QString expected = RangeMessage(field.label, field.min, field.max);
    QObject* edit = control(QString::fromLatin1(c.edit));
    QVERIFY2(edit, c.edit);
    // The values are widened to int64_t so one below and one above the range are computed without
    // wrapping. For example, min 0 gives -1 and max 65535 gives 65536.
    for (int64_t typed : {int64_t{field.min} - 1, int64_t{field.max} + 1}) {
      // Clearing before each attempt makes the check count only the boxes raised by this write.
      fixture_->boxes().clear();
      setTextOf(edit, QString::number(typed));
      c.write(*window_);
      // Exactly one box with the expected text must appear. On failure, the message shows the
      // edit, the typed value and every box text joined by '|'.
      QVERIFY2(fixture_->boxes().texts() == QStringList{expected},
               qPrintable(QStringLiteral("%1 = %2: %3")
                              .arg(QString::fromLatin1(c.edit))
                              .arg(typed)
                              .arg(fixture_->boxes().texts().join(QLatin1Char('|')))));
    }
  }
}

// Generates main(), which creates the application and runs the slots above in declaration order.
QTEST_MAIN(RegisterTableTest)
#include "register_table_test.moc"
