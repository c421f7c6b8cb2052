// What the window shows a person is plain Russian, and its dates are day.month.year even on a
// machine with the C locale only (the test runs under LC_ALL=C).
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTimer>

#include "accuracy/protocol_pdf.h"
#include "frame/app_state.h"
#include "frame/tfmsg.h"
#include "shell/search.h"
#include "view/exchange_journal.h"
#include "view/journal_window.h"
#include "view/trend_window.h"
#include "widgets/statusbar.h"
#include "window_fixture.h"

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// An internal word: a register key, an English status or usage word, a parity option.
QString InternalWord(const QString& text) {
  static const QRegularExpression words(
      QStringLiteral("sys_?num|scor|ск=|\\bOK\\b|Pb=|Sb=|V=|#=|"
                     "\\b(none|odd|even|pass|fail|usage|error|cannot)\\b"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression identifier(
      QStringLiteral("\\b[a-z][A-Za-z0-9]*_[A-Za-z][A-Za-z0-9_]*"));
  for (const QRegularExpression* re : {&words, &identifier}) {
    const QRegularExpressionMatch m = re->match(text);
    if (m.hasMatch()) return m.captured();
  }
  return QString();
}

// Every text a control of the window carries: captions, items, tool tips, the lists' lines.
QStringList ControlTexts(QWidget& w) {
  QStringList texts;
  for (QWidget* c : w.findChildren<QWidget*>()) {
    texts << c->toolTip() << c->windowTitle();
    if (auto* l = qobject_cast<QLabel*>(c)) texts << l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(c)) texts << b->text();
    if (auto* e = qobject_cast<QLineEdit*>(c)) texts << e->text();
    if (auto* box = qobject_cast<QComboBox*>(c)) {
      for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    }
    if (auto* list = qobject_cast<QListWidget*>(c)) {
      for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    }
  }
  for (QAction* a : w.findChildren<QAction*>()) texts << a->text() << a->toolTip();
  return texts;
}

const QRegularExpression kRussianDate(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}( |$)"));

QStringList FileLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

class PlainTextTest : public QObject {
  Q_OBJECT

 private slots:
  // The window after a read-out, a port change and both searches, and the messages it gave.
  void noInternalWordOnScreen() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    TFmsg wait(&w);
    Fmsg = &wait;
    SetSearchLastAddress(3);
    QStringList seen;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      for (int i = 0; i < w.StatusBar1->panelCount(); ++i) seen << w.StatusBar1->panelText(i);
    });
    sampler.start(1);
    w.LEizm_impClick();
    w.CBportsChange();
    w.N_yes_otvetClick();
    seen << ControlTexts(w);
    w.N_poisk_numClick();
    seen << ControlTexts(w);
    w.N_poisk_priborClick();
    seen << ControlTexts(w);
    sampler.stop();
    SetSearchLastAddress(247);
    Fmsg = nullptr;
    seen << f.boxes().texts();
    QVERIFY(seen.contains(U(" паритет: нет, стопбит: 1")));
    QVERIFY(seen.contains(U("Ответило приборов: 1, адреса: 1 ")));
    for (const QString& text : seen) {
      QVERIFY2(InternalWord(text).isEmpty(), qPrintable(text));
    }
  }

  // One row per place that prints a date.
  void datesAreRussian() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    QTemporaryDir dir;
    w.N_journal->trigger();
    w.LEizm_impClick();
    w.N_trendsClick();
    QVERIFY(w.JournalView && w.TrendsWindow && w.Journal);
    w.Journal->flush();
    const QString journal = dir.filePath(QStringLiteral("j.csv"));
    const QString trends = dir.filePath(QStringLiteral("t.csv"));
    QVERIFY(w.JournalView->saveCsv(journal));
    QVERIFY(w.TrendsWindow->saveCsv(trends));
    w.Timer_systemTimer();
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    struct Row {
      const char* where;
      QString date;
    };
    const QStringList journalLines = FileLines(journal), trendLines = FileLines(trends);
    QVERIFY(journalLines.size() >= 2 && trendLines.size() >= 2);
    const Row rows[] = {
        {"the window's date", w.Edit_cur_date->text().mid(5)},
        {"the exchange journal", journalLines[1].section(QLatin1Char(';'), 0, 0)},
        {"the trends", trendLines[1].section(QLatin1Char(';'), 0, 0)},
        {"a protocol in the list and its PDF",
         ShownProtocolTime(QStringLiteral("2026-12-17 19:41:26"))},
    };
    for (const Row& r : rows) {
      QVERIFY2(kRussianDate.match(r.date).hasMatch(),
               qPrintable(QString::fromLatin1(r.where) + ": " + r.date));
    }
    QCOMPARE(rows[0].date, today);
    QVERIFY(rows[1].date.startsWith(today));
    QVERIFY(rows[2].date.startsWith(today));
    QCOMPARE(rows[3].date, QStringLiteral("17.12.2026 19:41:26"));
  }
};

int main(int argc, char** argv) {
  // A machine with no locale but C: the dates must not fall back to "17 Dec 2026".
  qputenv("LC_ALL", "C");
  QApplication app(argc, argv);
  PlainTextTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "plain_text_test.moc"
