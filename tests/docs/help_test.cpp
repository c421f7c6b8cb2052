// The help command from the menu and the tool bar hands the desktop the guide beside the
// program, or names the guide's file when the desktop cannot open it. Built twice: beside
// r740tm, where the build put the guide, and in a directory without it, where the desktop's
// own opener runs on the missing file and nothing is shown.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/open_document.h"
#include "window_fixture.h"

class HelpTest : public QObject {
  Q_OBJECT

 private slots:
  void opensTheGuideBesideTheProgram();
  void namesTheGuideWhenNothingOpensIt();
  void reportsTheOpenersOutcome_data();
  void reportsTheOpenersOutcome();
};

namespace {

// The program's child processes, finished ones not yet reaped included.
QStringList Children() {
  QStringList out;
  const QString self = QString::number(getpid());
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QString line = QString::fromUtf8(stat.readAll());
    // pid (name) state ppid ...: the name may hold blanks, so count from its closing bracket.
    const QStringList fields = line.mid(line.lastIndexOf(QLatin1Char(')')) + 2).split(' ');
    if (fields.size() > 1 && fields[1] == self) out << pid + QLatin1Char(' ') + fields[0];
  }
  return out;
}

}  // namespace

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

// The desktop's opener is there but no viewer takes the guide (xdg-open then fails), or one
// does: the user is told only what really happened, and the opener is reaped either way.
void HelpTest::reportsTheOpenersOutcome_data() {
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<bool>("told");  // the box names the guide
  QTest::newRow("no viewer") << 3 << bool(R740_GUIDE_BESIDE);
  QTest::newRow("opener fails otherwise") << 4 << bool(R740_GUIDE_BESIDE);
  QTest::newRow("a viewer took it") << 0 << false;
}

void HelpTest::reportsTheOpenersOutcome() {
  QFETCH(int, exitCode);
  QFETCH(bool, told);
  QTemporaryDir bin;
  QVERIFY(bin.isValid());
  QFile opener(bin.filePath(QStringLiteral("xdg-open")));
  QVERIFY(opener.open(QIODevice::WriteOnly));
  opener.write(QStringLiteral("#!/bin/sh\necho \"$1\" > \"%1\"\nexit %2\n")
                   .arg(bin.filePath(QStringLiteral("asked")))
                   .arg(exitCode)
                   .toUtf8());
  opener.close();
  QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);

  WindowFixture fixture;
  TFmain& w = fixture.createWindow();
  QVERIFY(Children().isEmpty());
  w.ToolButton_spravka->click();
  // The opener ran on the guide, ended, and left nothing behind.
  QTRY_VERIFY(QFile::exists(bin.filePath(QStringLiteral("asked"))));
  QTRY_VERIFY2(Children().isEmpty(), qPrintable(Children().join(QLatin1Char('|'))));
  QCoreApplication::processEvents();
  qputenv("PATH", path);
  QFile asked(bin.filePath(QStringLiteral("asked")));
  QVERIFY(asked.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromUtf8(asked.readAll()).trimmed(),
           QDir(QCoreApplication::applicationDirPath())
               .filePath(QString::fromUtf8("Справка по R740ТМ.pdf")));
  if (told) {
    QTRY_COMPARE(fixture.boxes().texts().size(), 1);
    QVERIFY2(fixture.boxes().texts()[0].contains(QString::fromUtf8("Не удалось открыть справку")),
             qPrintable(fixture.boxes().texts()[0]));
  } else {
    QTest::qWait(50);
    QVERIFY2(fixture.boxes().texts().isEmpty(), qPrintable(fixture.boxes().texts().join('|')));
  }
}

QTEST_MAIN(HelpTest)
#include "help_test.moc"
