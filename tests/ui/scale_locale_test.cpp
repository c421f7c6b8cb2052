// The ordered-range limits in a locale whose decimal mark is the full stop and whose group
// separator is the comma: a typed comma still marks the decimals.
#include <QToolButton>

#include "window_fixture.h"

class ScaleLocaleTest : public QObject {
  Q_OBJECT

 private slots:
  void commaIsDecimalMark_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<float>("value");
    QTest::newRow("1,5") << QStringLiteral("1,5") << 1.5f;
    QTest::newRow("0,1") << QStringLiteral("0,1") << 0.1f;
    QTest::newRow("-1,250") << QStringLiteral("-1,250") << -1.25f;
    QTest::newRow("-1000") << QStringLiteral("-1000") << -1000.0f;  // min stays below max
  }
  void commaIsDecimalMark() {
    QFETCH(QString, keys);
    QFETCH(float, value);
    QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral("."));
    WindowFixture f;
    f.startSimulator();
    f.writeSettingsForSimulator();
    TFmain& w = f.createWindow();
    w.FormActivate();
    QVERIFY(w.LinkConfirmed);
    w.config->LEminSCL->edit()->clear();
    QTest::keyClicks(w.config->LEminSCL->edit(), keys);
    w.config->SBwr_minSCL->click();
    QCOMPARE(w.connection().Image.minSCL, value);
    uint16_t high = 0, low = 0;
    QVERIFY(f.simulator().getRegister(1, 28, &high));
    QVERIFY(f.simulator().getRegister(1, 29, &low));
    const uint32_t bits = (uint32_t(high) << 16) | low;
    float sent;
    std::memcpy(&sent, &bits, sizeof sent);
    QCOMPARE(sent, value);
    QVERIFY(f.boxes().texts().isEmpty());
  }
};

int main(int argc, char** argv) {
  qputenv("LC_ALL", "en_US.UTF-8");
  QApplication app(argc, argv);
  ScaleLocaleTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "scale_locale_test.moc"
