// The read-out's value texts in a locale whose decimal separator is a comma.
#include "frame/value_text.h"

#include <QApplication>
#include <QLocale>
#include <QtTest>
#include <cstring>

#include "window_fixture.h"

namespace {

// A float in two holding registers, high word first.
bool SetFloat(sim::Simulator& sim, uint16_t reg, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return sim.setRegister(1, reg, static_cast<uint16_t>(bits >> 16)) &&
         sim.setRegister(1, static_cast<uint16_t>(reg + 1), static_cast<uint16_t>(bits));
}

}  // namespace

class ValueTextTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The test's main chose the locale before the application existed.
    QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral(","));
  }

  void fixed_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("ordered range") << "%15.2f" << 12.5 << "          12,50";
    QTest::newRow("ordered range, negative") << "%15.2f" << -1234.567 << "       -1234,57";
    QTest::newRow("frequency") << "%10.1f" << 250000.04 << "  250000,0";
    QTest::newRow("frequency, zero") << "%10.1f" << 0.0 << "       0,0";
    QTest::newRow("current") << "%8.3f" << 4.0006 << "   4,001";
    QTest::newRow("voltage, negative") << "%8.3f" << -0.0756 << "  -0,076";
    QTest::newRow("output current") << "%10.4f" << 19.99996 << "   20,0000";
    QTest::newRow("input signal") << "%10.6f" << 50.0 << " 50,000000";
    QTest::newRow("wider than the width") << "%8.3f" << 123456.0 << "123456,000";
  }
  void fixed() {
    QFETCH(QString, pattern);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FormatFixed(pattern.toLatin1().constData(), value), text);
  }

  // A separator outside ASCII, and one of more than one character, stand where the point was.
  void otherSeparators() {
    const QString arabic = QString(QChar(0x066B));
    QCOMPARE(FormatFixed("%8.3f", -2.5, arabic), QStringLiteral("  -2") + arabic + "500");
    // 7.25 is exact in binary: printf rounds the tie to even.
    QCOMPARE(FormatFixed("%10.1f", 7.25, QStringLiteral("<>")), QStringLiteral("       7<>2"));
    QCOMPARE(FormatFixed("%8.3f", 1.5, QStringLiteral(".")), QStringLiteral("   1.500"));
  }

  void decimalWithHex_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("255") << 255 << "255 (00FFh)";
    QTest::newRow("0") << 0 << "0 (0000h)";
    QTest::newRow("4000") << 4000 << "4000 (0FA0h)";
    QTest::newRow("65535") << 65535 << "65535 (FFFFh)";
  }
  void decimalWithHex() {
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(DecimalWithHex(static_cast<uint16_t>(value)), text);
  }

  // The window's read-out shows the device's floats with the comma.
  void readoutUsesTheComma() {
    WindowFixture f;
    sim::Simulator& sim = f.startSimulator();
    QVERIFY(SetFloat(sim, 28, -12.5f));
    QVERIFY(SetFloat(sim, 30, 1500.25f));
    f.writeSettingsForSimulator();
    TFmain& w = f.createWindow();
    w.FormActivate();
    QVERIFY(w.LinkConfirmed);
    QCOMPARE(w.config->LEminSCL->text(), QStringLiteral("         -12,50"));
    QCOMPARE(w.config->LEmaxSCL->text(), QStringLiteral("        1500,25"));
    QCOMPARE(w.config->LE_ICR1->text(), QStringLiteral("4000 (0FA0h)"));
    for (LabeledEdit* e : {w.config->LEfreq, w.config->LEcurrent, w.config->LEvoltage,
                           w.config->LEoutputI_1, w.config->LEkFreq_proc}) {
      QVERIFY2(e->text().contains(QLatin1Char(',')) && !e->text().contains(QLatin1Char('.')),
               qPrintable(e->objectName() + ": " + e->text()));
    }
  }
};

int main(int argc, char** argv) {
  // The system locale is read once, when first asked; the C library's locale (set from the
  // same variables by the application, where installed) must not matter either.
  qputenv("LC_ALL", "ru_RU.UTF-8");
  QApplication app(argc, argv);
  ValueTextTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "value_text_test.moc"
