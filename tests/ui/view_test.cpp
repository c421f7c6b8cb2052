// The trend and exchange-journal windows against the simulated transducer, and their stores.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>

#include "device/register_map.h"
#include "frame/device_write.h"
#include "frame/tfmsg.h"
#include "frame/value_text.h"
#include "modbuslib/modbuslib.h"
#include "shell/search.h"
#include "view/exchange_journal.h"
#include "view/journal_window.h"
#include "view/trend_store.h"
#include "view/trend_window.h"
#include "window_fixture.h"

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

struct Row {
  int address, function, start, count, status;
  bool operator==(const Row& o) const {
    return std::tie(address, function, start, count, status) ==
           std::tie(o.address, o.function, o.start, o.count, o.status);
  }
};

std::vector<Row> JournalRows(ExchangeJournal& j) {
  j.flush();
  std::vector<Row> out;
  for (int i = 0; i < j.rowCount(); ++i) {
    const ExchangeRecord& r = j.record(i);
    out.push_back({r.address, r.function, r.start, r.count, r.status});
  }
  return out;
}

// The simulator's log with the statuses that each request should have drawn.
std::vector<Row> WireRows(const sim::Simulator& s, std::function<int(size_t)> status) {
  std::vector<Row> out;
  size_t i = 0;
  for (const sim::RequestRecord& r : s.requests()) {
    out.push_back({r.address, r.function, r.start, r.count, status(i++)});
  }
  return out;
}

QStringList FileLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

ExchangeRecord Record(uint8_t function, uint16_t status, uint8_t rx, int64_t roundTripUs) {
  ExchangeRecord r;
  r.address = 1;
  r.function = function;
  r.status = status;
  r.txCount = 8;
  r.rxCount = rx;
  r.roundTripUs = roundTripUs;
  return r;
}

}  // namespace

class ViewTest : public QObject {
  Q_OBJECT

 private slots:
  // The menu after "НАСТРОЙКИ" opens each window once and raises it again later.
  void menuOpensWindows() {
    WindowFixture f;
    TFmain& w = f.createWindow();
    QCOMPARE(w.N_view->title(), U("вид"));
    QCOMPARE(w.N_trends->text(), U("графики"));
    QCOMPARE(w.N_journal->text(), U("журнал обмена"));
    w.N_trends->trigger();
    w.N_journal->trigger();
    TrendWindow* trends = w.TrendsWindow;
    JournalWindow* journal = w.JournalView;
    QVERIFY(trends && trends->isVisible() && journal && journal->isVisible());
    trends->close();
    w.N_trends->trigger();
    w.N_journal->trigger();
    QCOMPARE(w.TrendsWindow, trends);
    QCOMPARE(w.JournalView, journal);
    QVERIFY(trends->isVisible());
    QCOMPARE(trends->Capacity->text(), U("хранятся последние 100 000 точек"));
    QCOMPARE(journal->Capacity->text(), U("хранятся последние 100 000 записей"));
  }

  // A read-out's rows are the requests the device saw, in order, with their statuses; the
  // wire log is the same with the journal recording as without any watcher.
  void readoutRowsAreTheWireLog() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.N_trendsClick();
    w.N_journalClick();
    w.Journal->clear();
    w.BzaprosClick();
    const std::vector<Req> watched = f.requests(19);
    QCOMPARE(watched, FullReadout());
    QVERIFY(JournalRows(*w.Journal) == WireRows(f.simulator(), [](size_t) { return 0; }));
    for (int i = 0; i < w.Journal->rowCount(); ++i) {
      const ExchangeRecord& r = w.Journal->record(i);
      QCOMPARE(int(r.txCount), 8);
      QCOMPARE(int(r.rxCount), 5 + 2 * r.count);
      QVERIFY(r.roundTripUs > 0);
    }

    // A write is journalled as the function 16 the master sends.
    f.simulator().clearRequests();
    QVERIFY(WriteRegister(w, reg::HR_fAverPWM, 1).confirmed());
    w.Journal->flush();
    const ExchangeRecord& write = w.Journal->record(w.Journal->rowCount() - 1);
    QCOMPARE(f.requests(1), (std::vector<Req>{{16, reg::HR_fAverPWM, 1}}));
    QCOMPARE((std::vector<int>{write.function, write.start, write.count, write.status,
                               write.txCount, write.rxCount}),
             (std::vector<int>{16, reg::HR_fAverPWM, 1, 0, 11, 8}));

    w.connection().SetExchangeObserver(nullptr, nullptr);
    const ExchangeTimes timesBefore = LastExchangeTimes();
    f.simulator().clearRequests();
    w.BzaprosClick();
    QCOMPARE(f.requests(19), watched);
    // Without a watcher the master measures nothing.
    QCOMPARE(LastExchangeTimes().sentUs, timesBefore.sentUs);
    QCOMPARE(LastExchangeTimes().doneUs, timesBefore.doneUs);
    w.Journal->flush();
    QCOMPARE(w.Journal->rowCount(), 20);  // nothing recorded without the watcher
  }

  // A fault limited to one request: its row carries the status and its text, the other
  // rows succeed, and the statistics count it.
  void faultedExchange_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("received");
    QTest::newRow("silent") << "silent times=1" << 65535 << 0;
    QTest::newRow("bad crc") << "badcrc times=1" << 6 << 13;
    QTest::newRow("exception") << "exception:3 times=1" << 3 << 5;
  }
  void faultedExchange() {
    QFETCH(QString, rule);
    QFETCH(int, status);
    QFETCH(int, received);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.N_journalClick();
    w.Journal->clear();
    std::string error;
    QVERIFY2(f.simulator().addFault(rule.toStdString(), &error), error.c_str());
    w.LEizm_impClick();  // the seven reads of the measured values
    f.requests(7);
    const std::vector<Row> rows = JournalRows(*w.Journal);
    QVERIFY(rows == WireRows(f.simulator(), [status](size_t i) { return i == 0 ? status : 0; }));
    const ExchangeRecord& failed = w.Journal->record(0);
    QCOMPARE(int(failed.rxCount), received);
    // A silent exchange lasted at least its reply time-out.
    if (received == 0)
      QVERIFY(failed.roundTripUs >= 1000 * int64_t{w.connection().MainLink.timeouts.RTTC});
    QCOMPARE(w.Journal->data(w.Journal->index(0, ExchangeJournal::Text)).toString(),
             ExchangeStatusText(uint16_t(status)));
    QVERIFY(!ExchangeStatusText(uint16_t(status)).isEmpty());

    const JournalStats s = w.Journal->stats();
    QCOMPARE(s.exchanges, size_t{7});
    QCOMPARE(s.failures, size_t{1});
    QCOMPARE(s.byStatus, (std::map<uint16_t, size_t>{{uint16_t(status), 1}}));
    w.JournalView->refreshStats();
    QVERIFY(w.JournalView->Stats->text().startsWith(U("обменов: 7, ошибок: 1 (%1 «").arg(status)));
    // The wait the searches take from the line's answers: above the device's pause at 9600.
    QVERIFY(s.learnedMs >= 4.0);
    QVERIFY(w.JournalView->Stats->text().contains(
        U("ответ начинается не позже, мс (по принятым ответам, для поиска): ")));
    w.JournalView->FailuresOnly->setChecked(true);
    QCOMPARE(w.Journal->rowCount(), 1);
  }

  // Each row carries the request and reply as hex frames and the port they went through;
  // the CSV carries them too.
  void rowsCarryFramesAndPort() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.N_journalClick();
    w.Journal->clear();
    w.BzaprosClick();
    QCOMPARE(f.requests(19), FullReadout());
    w.Journal->flush();
    QCOMPARE(w.Journal->rowCount(), 19);
    const QString port = QString::fromStdString(f.simulator().rs485Name());
    const auto hex = [](std::initializer_list<int> bytes) {
      QStringList parts;
      for (int b : bytes) parts << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
      return parts.join(QLatin1Char(' '));
    };
    for (int i = 0; i < w.Journal->rowCount(); ++i) {
      const ExchangeRecord& r = w.Journal->record(i);
      const auto cell = [&](int column) {
        return w.Journal->data(w.Journal->index(i, column)).toString();
      };
      QCOMPARE(cell(ExchangeJournal::Port), port);
      const QString request = cell(ExchangeJournal::Request);
      QVERIFY2(request.startsWith(hex({r.address, r.function, r.start >> 8, r.start & 0xFF,
                                       r.count >> 8, r.count & 0xFF})),
               qPrintable(request));
      QCOMPARE(request.split(QLatin1Char(' ')).size(), int(r.txCount));
      const QString reply = cell(ExchangeJournal::Reply);
      QVERIFY2(reply.startsWith(hex({r.address, r.function, 2 * r.count})), qPrintable(reply));
      QCOMPARE(reply.split(QLatin1Char(' ')).size(), int(r.rxCount));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.csv"));
    QVERIFY(w.JournalView->saveCsv(path));
    const QStringList lines = FileLines(path);
    QCOMPARE(lines.size(), 20);
    const QStringList first = lines[1].split(QLatin1Char(';'));
    QCOMPARE(first.size(), int(ExchangeJournal::kColumns));
    QCOMPARE(first[ExchangeJournal::Port], QLatin1Char('"') + port + QLatin1Char('"'));
    QCOMPARE(first[ExchangeJournal::Request],
             w.Journal->data(w.Journal->index(0, ExchangeJournal::Request)).toString());
    QCOMPARE(first[ExchangeJournal::Reply],
             w.Journal->data(w.Journal->index(0, ExchangeJournal::Reply)).toString());
  }

  // A gateway that refuses the connection: the row names the gateway and the status text
  // says why.
  void gatewayFailureCarriesItsReason() {
    WindowFixture f;
    // A port nobody listens on: bound, then closed.
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    QVERIFY(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    QVERIFY(getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
    const int closed = ntohs(addr.sin_port);
    ::close(sock);
    const QString gateway = QStringLiteral("rtu+tcp://127.0.0.1:%1").arg(closed);
    f.writeSettings(QStringLiteral("[связь]\nПОРТ=%1\n").arg(gateway));
    TFmain& w = f.createWindow();
    w.Journal->clear();
    w.BzaprosClick();
    w.Journal->flush();
    QVERIFY(w.Journal->rowCount() > 0);
    const ExchangeRecord& r = w.Journal->record(0);
    QVERIFY(r.status != 0);
    QCOMPARE(w.Journal->data(w.Journal->index(0, ExchangeJournal::Port)).toString(), gateway);
    const QString text = w.Journal->data(w.Journal->index(0, ExchangeJournal::Text)).toString();
    QVERIFY2(text.startsWith(ExchangeStatusText(r.status) + QStringLiteral(": ")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("127.0.0.1")), qPrintable(text));
    QCOMPARE(w.Journal->data(w.Journal->index(0, ExchangeJournal::Reply)).toString(), QString());
  }

  // A short address search: one row per probe, silent addresses with 65535.
  void searchProbes() {
    WindowFixture f;
    sim::Simulator::Options options;
    options.devices = {{5, 9600}};
    f.startSimulator(options);
    f.writeSettingsForSimulator();
    TFmain& w = f.createWindow();
    TFmsg wait(&w);
    Fmsg = &wait;
    SetSearchLastAddress(7);
    f.simulator().clearRequests();
    w.Journal->clear();
    w.N_poisk_numClick();
    SetSearchLastAddress(247);
    Fmsg = nullptr;
    const std::vector<Row> rows = JournalRows(*w.Journal);
    QVERIFY(!rows.empty());
    QVERIFY(rows == WireRows(f.simulator(), [&f](size_t i) {
              return f.simulator().requests()[i].address == 5 ? 0 : 65535;
            }));
    QVERIFY(std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.address == 5; }));
    // The probes are counted apart: the silent addresses are no errors.
    const JournalStats s = w.Journal->stats();
    QCOMPARE(s.probes, rows.size());
    QCOMPARE(s.probesAnswered, size_t{1});
    QCOMPARE(s.failures, size_t{0});
    QVERIFY(s.byStatus.empty());
    w.N_journalClick();
    w.JournalView->refreshStats();
    QVERIFY2(w.JournalView->Stats->text().startsWith(
                 U("обменов: %1, опросов адресов при поиске: %1 (ответили: 1), ошибок: 0\n")
                     .arg(rows.size())),
             qPrintable(w.JournalView->Stats->text()));
  }

  // Trend points come from successful reads only and carry the values the page shows.
  void trendPointsFromSuccessfulReads() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    QVERIFY(!w.Trends->samples().empty());  // the start-up read-out
    w.Trends->clear();
    w.BzaprosClick();
    QCOMPARE(w.Trends->samples().size(), size_t{1});
    const MeasuredSample a = w.Trends->samples().back();
    QCOMPARE(a.valid, (1u << MeasuredSample::kCount) - 1);
    QCOMPARE(FormatFixed("%10.6f", a.value[MeasuredSample::InputSignal]),
             w.config->LEkFreq_proc->text());
    QCOMPARE(FormatFixed("%8.3f", a.value[MeasuredSample::Voltage]), w.config->LEvoltage->text());
    QCOMPARE(FormatFixed("%8.3f", a.value[MeasuredSample::Current]), w.config->LEcurrent->text());
    QCOMPARE(FormatFixed("%10.4f", a.value[MeasuredSample::Output1]),
             w.config->LEoutputI_1->text());
    QCOMPARE(FormatFixed("%10.4f", a.value[MeasuredSample::Output2]),
             w.config->LEoutputI_2->text());
    QCOMPARE(FormatFixed("%10.1f", a.value[MeasuredSample::Frequency]), w.config->LEfreq->text());

    // A poll tick adds one point.
    w.Timer_oprosTimer();
    QCOMPARE(w.Trends->samples().size(), size_t{2});

    // The voltage-and-current read fails once: those two curves get no point.
    f.simulator().addFault("silent 6-13 times=1", nullptr);
    w.LEizm_impClick();
    QCOMPARE(w.Trends->samples().size(), size_t{3});
    const MeasuredSample& b = w.Trends->samples().back();
    QVERIFY(!b.has(MeasuredSample::Voltage) && !b.has(MeasuredSample::Current));
    QVERIFY(b.has(MeasuredSample::Frequency) && b.has(MeasuredSample::Output2));

    // Every read fails: no point at all.
    f.simulator().addFault("silent", nullptr);
    w.LEizm_impClick();
    QCOMPARE(w.Trends->samples().size(), size_t{3});
    f.simulator().clearFaults();

    // The chart draws them; a hidden curve leaves the export.
    w.N_trendsClick();
    w.TrendsWindow->refresh();
    QCOMPARE(w.TrendsWindow->pointCount(MeasuredSample::Frequency), 3);
    QCOMPARE(w.TrendsWindow->pointCount(MeasuredSample::Voltage), 2);
    w.TrendsWindow->setCurveVisible(MeasuredSample::Current, false);
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("t.csv"));
    QVERIFY(w.TrendsWindow->saveCsv(csv));
    const QStringList lines = FileLines(csv);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], U("время;входной сигнал, %;напряжение;выходной ток 1;выходной ток 2;"
                         "частота ПНЧ, Гц"));
    const QStringList first = lines[1].split(QLatin1Char(';'));
    QCOMPARE(first.size(), 6);
    QCOMPARE(first[1].toDouble(), a.value[MeasuredSample::InputSignal] / 100);
    QCOMPARE(first[2].toDouble(), a.value[MeasuredSample::Voltage]);
    QCOMPARE(first[5].toDouble(), a.value[MeasuredSample::Frequency]);
    QCOMPARE(lines[3].split(QLatin1Char(';'))[2], QString());  // the failed voltage read
    const QString png = dir.filePath(QStringLiteral("t.png"));
    QVERIFY(w.TrendsWindow->savePng(png));
    QVERIFY(QImage(png).width() > 0);
  }

  // No line crosses a read-out that failed: against the simulator, the curves of a failed
  // read break there, and a read-out where every read failed breaks them all.
  void trendGapsAtFailedReads() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.Trends->clear();
    w.LEizm_impClick();
    w.LEizm_impClick();
    f.simulator().addFault("silent 6-13 times=1", nullptr);  // voltage and current
    w.LEizm_impClick();
    w.LEizm_impClick();
    f.simulator().addFault("silent", nullptr);
    w.LEizm_impClick();
    f.simulator().clearFaults();
    w.LEizm_impClick();
    QCOMPARE(w.Trends->samples().size(), size_t{5});
    w.N_trendsClick();
    w.TrendsWindow->refresh();
    struct Curve {
      int value, points, pieces;
    };
    for (const Curve& c :
         {Curve{MeasuredSample::Frequency, 5, 2}, Curve{MeasuredSample::Voltage, 4, 3},
          Curve{MeasuredSample::Current, 4, 3}}) {
      QCOMPARE(w.TrendsWindow->pointCount(c.value), c.points);
      QCOMPARE(w.TrendsWindow->pieceCount(c.value), c.pieces);
    }
  }

  // Each measured box shows its unit from the register table: the voltage's and the
  // current's follow the input range the device holds.
  void measuredUnitsFollowTheInputRange_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("range");
    QTest::addColumn<QString>("voltage");
    QTest::addColumn<QString>("current");
    QTest::newRow("0...100В") << 0 << 3 << U("В") << QString();
    QTest::newRow("0...75мВ") << 0 << 1 << U("мВ") << U("А");
    QTest::newRow("4...20мА") << 1 << 10 << QString() << U("мА");
  }
  void measuredUnitsFollowTheInputRange() {
    QFETCH(int, kind);
    QFETCH(int, range);
    QFETCH(QString, voltage);
    QFETCH(QString, current);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    QVERIFY(f.simulator().setRegister(1, reg::HR_typ_transformer, uint16_t(kind)));
    QVERIFY(f.simulator().setRegister(1, reg::HR_inp_range, uint16_t(range)));
    w.BzaprosClick();
    QCOMPARE(f.requests(19), FullReadout());
    QCOMPARE(int(w.connection().Image.inp_range), range);
    const auto unitOf = [&w](const char* box) {
      auto* label = w.findChild<QLabel*>(QString::fromLatin1(box) + U("_unit"));
      return label ? label->text() : U("(none)");
    };
    QCOMPARE(unitOf("LEvoltage"), voltage);
    QCOMPARE(unitOf("LEcurrent"), current);
    QCOMPARE(unitOf("LEoutputI_1"), U("мА"));
    QCOMPARE(unitOf("LEoutputI_2"), U("мА"));
    QCOMPARE(unitOf("LEfreq"), U("Гц"));
    QCOMPARE(unitOf("LEkFreq_proc"), U("0.01%"));
    // The boxes keep the number alone, in its format.
    QCOMPARE(w.config->LEvoltage->text(), FormatFixed("%8.3f", w.connection().Image.voltage));

    // The trends: one axis per unit, its title ending in the unit.
    w.N_trendsClick();
    w.TrendsWindow->refresh();
    const QStringList titles = w.TrendsWindow->axisTitles();
    QSet<QString> units;
    for (int v = 0; v < MeasuredSample::kCount; ++v) units << w.TrendsWindow->curveUnit(v);
    QCOMPARE(titles.size(), units.size());
    QCOMPARE(w.TrendsWindow->curveUnit(MeasuredSample::Voltage), voltage);
    QCOMPARE(w.TrendsWindow->curveUnit(MeasuredSample::Current), current);
    QCOMPARE(w.TrendsWindow->curveUnit(MeasuredSample::InputSignal), U("%"));
    for (const QString& unit : units) {
      if (unit.isEmpty()) continue;
      QCOMPARE(titles
                   .filter(QRegularExpression(U(", ") + QRegularExpression::escape(unit) +
                                              QLatin1Char('$')))
                   .size(),
               1);
    }
    QVERIFY(titles.contains(U("выходной ток 1, выходной ток 2, мА")) ||
            titles.contains(U("ток, выходной ток 1, выходной ток 2, мА")));
  }

  // The mouse over the plot reads out the time and each curve's value with its unit.
  void trendCursorReadout() {
    WindowFixture f;
    TFmain& w = ConnectedWindow(f);
    w.Trends->clear();
    w.LEizm_impClick();
    w.LEizm_impClick();
    w.N_trendsClick();
    QVERIFY(QTest::qWaitForWindowExposed(w.TrendsWindow));
    w.TrendsWindow->refresh();
    const MeasuredSample s = w.Trends->samples().back();
    const QString text = w.TrendsWindow->readoutAt(s.wallMs);
    QVERIFY2(text.startsWith(QDateTime::fromMSecsSinceEpoch(s.wallMs).toString(U("hh:mm:ss.zzz"))),
             qPrintable(text));
    QVERIFY2(
        text.contains(
            U("; напряжение %1 В;").arg(QString::number(s.value[MeasuredSample::Voltage], 'g', 7))),
        qPrintable(text));
    QVERIFY2(text.contains(U("; частота ПНЧ %1 Гц")
                               .arg(QString::number(s.value[MeasuredSample::Frequency], 'g', 7))),
             qPrintable(text));
    QVERIFY(text.contains(U(" мА;")));

    // Over the middle of the plot the read-out shows one of the samples; outside it, none.
    QChart* chart = w.TrendsWindow->View->chart();
    const QPointF middle = chart->plotArea().center();
    const QPoint at = w.TrendsWindow->View->mapFromScene(chart->mapToScene(middle));
    QTest::mouseMove(w.TrendsWindow->View->viewport(), at);
    QVERIFY2(w.TrendsWindow->Readout->text().contains(U(" В; ")),
             qPrintable(w.TrendsWindow->Readout->text()));
    QTest::mouseMove(w.TrendsWindow->View->viewport(), QPoint(1, 1));
    QCOMPARE(w.TrendsWindow->Readout->text(), QString());
  }

  // Reads far apart (polling stopped) break the curves; a hidden curve gives its axis to the
  // curves left on it; the curves are told apart by their dashes as well as their colours.
  void trendPausesAndHiddenCurves() {
    TrendStore store;
    TrendWindow window(store);
    window.Span->setCurrentIndex(window.Span->count() - 1);  // everything held
    const int64_t t0 = 1700000000000;
    for (int i = 0; i < 12; ++i) {
      MeasuredSample s;
      s.wallMs = t0 + i * 1000 + (i >= 6 ? 60000 : 0);  // a minute without reads after 6
      s.value[MeasuredSample::Output1] = 4 + i * 0.01;
      s.value[MeasuredSample::Output2] = 18 + i * 0.01;
      s.valid = 1u << MeasuredSample::Output1 | 1u << MeasuredSample::Output2;
      store.add(s);
    }
    window.refresh();
    QCOMPARE(window.pointCount(MeasuredSample::Output1), 12);
    QCOMPARE(window.pieceCount(MeasuredSample::Output1), 2);
    QVERIFY(window.axisRange(MeasuredSample::Output1).second > 18);

    // A click on the legend entry of the second output hides it and rescales the axis, also
    // while the chart is paused.
    window.Pause->setChecked(true);
    for (QLegendMarker* marker : window.View->chart()->legend()->markers()) {
      if (marker->label() == TrendStore::name(MeasuredSample::Output2)) emit marker->clicked();
    }
    const QPair<double, double> range = window.axisRange(MeasuredSample::Output1);
    QVERIFY2(range.first > 3 && range.second < 5,
             qPrintable(QStringLiteral("%1..%2").arg(range.first).arg(range.second)));

    QList<Qt::PenStyle> named;
    for (QLegendMarker* marker : window.View->chart()->legend()->markers()) {
      if (marker->label().isEmpty()) continue;  // a later piece of a curve
      named << static_cast<QLineSeries*>(marker->series())->pen().style();
    }
    QCOMPARE(named.size(), int(MeasuredSample::kCount));
    QCOMPARE(QSet<Qt::PenStyle>(named.begin(), named.end()).size(), int(MeasuredSample::kCount));
  }

  // Both stores keep the newest 100 000 entries; the counts follow what leaves.
  void ringBound() {
    QCOMPARE(GroupedThousands(100000), std::string("100 000"));
    QCOMPARE(GroupedThousands(999), std::string("999"));
    QCOMPARE(GroupedThousands(1234567), std::string("1 234 567"));
    RingBuffer<int> ring(kViewHistory);
    for (int i = 0; i < 250000; ++i) ring.push(i);
    QCOMPARE(ring.size(), kViewHistory);
    QCOMPARE(ring.at(0), 150000);
    QCOMPARE(ring.back(), 249999);

    Link link;
    ExchangeJournal journal(link, nullptr, kViewHistory);
    link.setObserver(nullptr, nullptr);
    // Every third row fails; 5 more than the bound, in two batches.
    for (size_t i = 0; i < kViewHistory + 5; ++i) {
      ExchangeRecord r = Record(3, i % 3 == 0 ? 6 : 0, 9, 1000);
      r.start = static_cast<uint16_t>(i);
      journal.add(r);
      if (i == 1000) journal.flush();
    }
    journal.flush();
    QCOMPARE(journal.rowCount(), int(kViewHistory));
    QCOMPARE(int(journal.record(0).start), 5);
    size_t failures = 0;
    for (int i = 0; i < journal.rowCount(); ++i) failures += journal.record(i).status != 0;
    QCOMPARE(journal.stats().failures, failures);
  }

  // With a filter on, old rows leave and new ones come in batches; the table's rows stay the
  // held rows that pass, and the model's signals stay consistent.
  void filteredRowsFollowTheBound() {
    Link link;
    ExchangeJournal journal(link, nullptr, 10);
    journal.setRecording(false);
    QAbstractItemModelTester tester(&journal,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    journal.setFailuresOnly(true);
    int next = 0;
    for (int batch : {3, 1, 7, 12, 2, 10}) {
      for (int i = 0; i < batch; ++i, ++next) {
        ExchangeRecord r = Record(next % 4 == 0 ? 4 : 3, next % 3 == 0 ? 6 : 0, 9, 1000);
        r.start = static_cast<uint16_t>(next);
        journal.add(r);
      }
      journal.flush();
      std::vector<int> expected;
      for (int n = std::max(0, next - 10); n < next; ++n) {
        if (n % 3 == 0) expected.push_back(n);
      }
      std::vector<int> shown;
      for (int row = 0; row < journal.rowCount(); ++row) shown.push_back(journal.record(row).start);
      QCOMPARE(shown, expected);
    }
    journal.setFunction(4);
    for (int row = 0; row < journal.rowCount(); ++row) {
      QCOMPARE(int(journal.record(row).function), 4);
      QCOMPARE(int(journal.record(row).status), 6);
    }
  }

  // Statistics, filters and the CSV on a known set of rows.
  void statisticsFiltersAndCsv() {
    Link link;
    ExchangeJournal journal(link);
    link.setObserver(nullptr, nullptr);
    journal.add(Record(3, 0, 7, 4000));
    journal.add(Record(4, 0, 9, 1000));
    journal.add(Record(4, 65535, 0, 30000));  // no reply: no response time
    journal.add(Record(3, 0, 7, 3000));
    journal.add(Record(16, 3, 5, 2000));
    journal.flush();
    const JournalStats s = journal.stats();
    QCOMPARE(s.exchanges, size_t{5});
    QCOMPARE(s.failures, size_t{2});
    QCOMPARE(s.byStatus, (std::map<uint16_t, size_t>{{3, 1}, {65535, 1}}));
    QCOMPARE(s.timed, size_t{4});
    QCOMPARE(s.minMs, 1.0);
    QCOMPARE(s.medianMs, 2.5);
    QCOMPARE(s.maxMs, 4.0);

    JournalWindow window(journal);
    QCOMPARE(journal.rowCount(), 5);
    window.FunctionFilter->setCurrentIndex(window.FunctionFilter->findData(4));
    QCOMPARE(journal.rowCount(), 2);
    window.FailuresOnly->setChecked(true);
    QCOMPARE(journal.rowCount(), 1);
    window.FunctionFilter->setCurrentIndex(0);
    QCOMPARE(journal.rowCount(), 2);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.csv"));
    QVERIFY(window.saveCsv(path));
    const QStringList lines = FileLines(path);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], ExchangeJournal::csvHeader());
    const QStringList silent = lines[1].split(QLatin1Char(';'));
    QCOMPARE(silent.mid(1),
             (QStringList{"1", "4", "0", "0", "65535",
                          QLatin1Char('"') + ExchangeStatusText(65535) + QLatin1Char('"'), "8", "0",
                          "30.0", "\"\"", "00 00 00 00 00 00 00 00", ""}));
    QVERIFY(lines[2].contains(QStringLiteral(";16;")));

    window.Clear->click();
    QCOMPARE(journal.rowCount(), 0);
    QCOMPARE(journal.stats().failures, size_t{0});
  }
};

QTEST_MAIN(ViewTest)
#include "view_test.moc"
