// The main window opens within the screen it is on. Two offscreen screens side by side: the
// small one that xvfb-run and many laptops offer, and a larger one to its right.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "config/config_page.h"
#include "view/journal_window.h"
#include "view/trend_window.h"
#include "window_fixture.h"

namespace {
const QRect kSmall(0, 0, 1280, 720);
const QRect kLarge(1280, 0, 1920, 1080);
const QRect kLaptop(3200, 0, 1366, 768);
}  // namespace

class ScreenFitTest : public QObject {
  Q_OBJECT

 private slots:
  void fitsTheSmallScreenWithItsFrame();
  void keepsItsSizeWhereThereIsRoom();
  void viewWindowsFitTheSmallScreen();
  void panelsAndStatusStayOnTheSmallScreen();
  void trendsFromTheMenuFitTheScreen_data();
  void trendsFromTheMenuFitTheScreen();
};

void ScreenFitTest::fitsTheSmallScreenWithItsFrame() {
  QCOMPARE(QGuiApplication::screens().size(), 3);
  WindowFixture f;
  TFmain& w = f.createWindow();
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(w.screen()->geometry(), kSmall);
  const QRect frame = w.frameGeometry();
  QVERIFY2(frame != w.geometry(), "the platform gives windows no frame");
  QVERIFY2(w.screen()->availableGeometry().contains(frame),
           qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                          .arg(frame.x())
                          .arg(frame.y())
                          .arg(frame.width())
                          .arg(frame.height())));
  // Shrunk, not cut: the layout still has all the room it needs.
  QVERIFY(w.width() >= w.minimumSizeHint().width());
  QVERIFY(w.height() >= w.minimumSizeHint().height());
  QVERIFY(w.rect().contains(w.StatusBar1->geometry()));
}

void ScreenFitTest::keepsItsSizeWhereThereIsRoom() {
  WindowFixture f;
  TFmain& w = f.createWindow();
  const QSize size = w.size();
  // Wanted partly beyond the large screen's right edge: moved in, not shrunk.
  w.move(kLarge.right() - size.width() / 2, 40);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(w.screen()->geometry(), kLarge);
  QCOMPARE(w.size(), size);
  QVERIFY(kLarge.contains(w.frameGeometry()));
  QCOMPARE(w.frameGeometry().right(), kLarge.right());
  QCOMPARE(w.pos().y(), 40);
}

// The journal and trend windows, wanted low on the small screen, open within it whole.
void ScreenFitTest::viewWindowsFitTheSmallScreen() {
  WindowFixture f;
  TFmain& w = f.createWindow();
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  JournalWindow journal(*w.Journal, &w);
  TrendWindow trends(*w.Trends, &w);
  for (QWidget* view : {static_cast<QWidget*>(&journal), static_cast<QWidget*>(&trends)}) {
    view->move(200, kSmall.height() - 300);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    const QRect frame = view->frameGeometry();
    QVERIFY2(kSmall.contains(frame), qPrintable(QStringLiteral("%1 frame %2,%3 %4x%5")
                                                    .arg(view->objectName())
                                                    .arg(frame.x())
                                                    .arg(frame.y())
                                                    .arg(frame.width())
                                                    .arg(frame.height())));
  }
}

// On the small screen, ticking the page's extra panels does not push the window past the
// screen, and a status text longer than the bar is shortened with the whole text at hand.
void ScreenFitTest::panelsAndStatusStayOnTheSmallScreen() {
  WindowFixture f;
  TFmain& w = f.createWindow();
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(w.screen()->geometry(), kSmall);
  const QRect available = w.screen()->availableGeometry();
  for (QAbstractButton* box : {static_cast<QAbstractButton*>(w.config->ChBox_panel1),
                               static_cast<QAbstractButton*>(w.config->ChBox_dop)}) {
    box->click();
    QCoreApplication::processEvents();
    QVERIFY2(w.minimumSizeHint().width() <= available.width(), qPrintable(box->objectName()));
    QVERIFY2(available.contains(w.frameGeometry()), qPrintable(box->objectName()));
    QVERIFY(available.contains(w.frameGeometry().topLeft()));  // the title bar
  }
  const QString longText = QString::fromUtf8(" связь с адаптером потеряна: ").repeated(8);
  w.StatusBar1->setPanelText(5, longText);
  QCoreApplication::processEvents();
  QVERIFY(available.contains(w.frameGeometry()));
  QCOMPARE(w.StatusBar1->panelText(5), longText);
  QVERIFY(w.StatusBar1->shownText(5) != longText);
  QLabel* panel = w.StatusBar1->findChildren<QLabel*>()[5];
  QCOMPARE(panel->toolTip(), longText);
  // A short one is shown whole, without a tooltip.
  w.StatusBar1->setPanelText(5, QString::fromUtf8(" Запущен опрос"));
  QCoreApplication::processEvents();
  QCOMPARE(w.StatusBar1->shownText(5), QString::fromUtf8(" Запущен опрос"));
  QVERIFY(panel->toolTip().isEmpty());
}

// The trends opened from the menu of a main window filling a small screen lie within it,
// frame included.
void ScreenFitTest::trendsFromTheMenuFitTheScreen_data() {
  QTest::addColumn<QRect>("screen");
  QTest::newRow("1280x720") << kSmall;
  QTest::newRow("1366x768") << kLaptop;
}

void ScreenFitTest::trendsFromTheMenuFitTheScreen() {
  QFETCH(QRect, screen);
  WindowFixture f;
  TFmain& w = f.createWindow();
  w.move(screen.topLeft() + QPoint(10, 10));
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(w.screen()->geometry(), screen);
  w.N_trendsClick();
  QWidget* trends = w.TrendsWindow;
  QVERIFY(QTest::qWaitForWindowExposed(trends));
  const QRect frame = trends->frameGeometry();
  QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                                  .arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())));
}

int main(int argc, char** argv) {
  // The offscreen platform takes its screens from a configuration file.
  QTemporaryDir dir;
  const QString config = dir.filePath(QStringLiteral("screens.json"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(config));
  const auto screen = [](const char* name, const QRect& r) {
    return QStringLiteral(
               R"({"name": "%1", "x": %2, "y": %3, "width": %4, "height": %5,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})")
        .arg(QLatin1String(name))
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
  };
  file.write(QStringLiteral(R"({"windowFrameMargins": true, "screens": [%1, %2, %3]})")
                 .arg(screen("small", kSmall), screen("large", kLarge), screen("laptop", kLaptop))
                 .toUtf8());
  file.close();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
  QApplication app(argc, argv);
  ScreenFitTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "screen_fit_test.moc"
