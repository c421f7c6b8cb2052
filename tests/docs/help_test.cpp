// The help command from the menu and the tool bar hands the desktop the guide beside the
// program, or names the guide's file when the desktop cannot open it. Built twice: beside
// r740tm, where the build put the guide, and in a directory without it, where the desktop's
// own opener runs on the missing file and nothing is shown.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QtTest>

#include "platform/open_document.h"
#include "window_fixture.h"

class HelpTest : public QObject {
  Q_OBJECT

 private slots:
  void opensTheGuideBesideTheProgram();
  void namesTheGuideWhenNothingOpensIt();
};

void HelpTest::opensTheGuideBesideTheProgram() {
  WindowFixture fixture;
  TFmain& w = fixture.createWindow();
  QStringList opened;
  SetDocumentOpener([&opened](const QString& path) {
    opened << path;
    return true;
  });
  w.N_spravka->trigger();
  w.ToolButton_spravka->click();
  SetDocumentOpener({});
  QCOMPARE(opened.size(), 2);
  QCOMPARE(opened[0], opened[1]);
  const QFileInfo help(opened[0]);
  QCOMPARE(help.fileName(), QString::fromUtf8("Справка по R740ТМ.pdf"));
  QCOMPARE(help.absolutePath(), QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());

#if R740_GUIDE_BESIDE
  QVERIFY2(help.isFile(), qPrintable(help.filePath()));
  QCOMPARE(help.canonicalFilePath(),
           QFileInfo(QString::fromUtf8(R740_GUIDE_PDF)).canonicalFilePath());
  QFile file(help.filePath());
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.read(5), QByteArray("%PDF-"));
#else
  QVERIFY(!help.exists());
  // The desktop's own opener on the missing file: no box, the window goes on.
  w.N_spravka->trigger();
  QTest::qWait(200);
  QVERIFY(fixture.boxes().texts().isEmpty());
  for (QWidget* top : QApplication::topLevelWidgets()) {
    QVERIFY(!(qobject_cast<QMessageBox*>(top) && top->isVisible()));
  }
#endif
}

// The desktop has no opener (no xdg-open, no viewer): the box names the guide's file, and
// only when the file is there.
void HelpTest::namesTheGuideWhenNothingOpensIt() {
  WindowFixture fixture;
  TFmain& w = fixture.createWindow();
  int tries = 0;
  SetDocumentOpener([&tries](const QString&) {
    ++tries;
    return false;
  });
  w.ToolButton_spravka->click();
  SetDocumentOpener({});
  QCOMPARE(tries, 1);
  const QString guide = QDir(QCoreApplication::applicationDirPath())
                            .filePath(QString::fromUtf8("Справка по R740ТМ.pdf"));
#if R740_GUIDE_BESIDE
  QCOMPARE(fixture.boxes().texts().size(), 1);
  QVERIFY2(fixture.boxes().texts()[0].contains(guide), qPrintable(fixture.boxes().texts()[0]));
#else
  QVERIFY(!QFileInfo::exists(guide));
  QVERIFY(fixture.boxes().texts().isEmpty());
#endif
}

QTEST_MAIN(HelpTest)
#include "help_test.moc"
