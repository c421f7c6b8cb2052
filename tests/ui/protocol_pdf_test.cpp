// The protocol's PDF read back with poppler's pdftotext: what an engineer signs is on the
// pages, numbered, with the table's heading on every page and the signatures on the page
// that ends the results.
#include "accuracy/protocol_pdf.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QJsonObject Sample() {
  QFile file(QStringLiteral(R740_PROTOCOL_SAMPLES "/three_points.json"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

// The PDF's text, one entry per page.
QStringList Pages(const QJsonObject& protocol) {
  QByteArray pdf;
  QString error;
  if (!ProtocolPdf(QJsonDocument(protocol).toJson(), &pdf, &error)) {
    qWarning() << error;
    return {};
  }
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("p.pdf")));
  if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) return {};
  file.close();
  QProcess text;
  text.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                           file.fileName(), QStringLiteral("-")});
  if (!text.waitForFinished(30000) || text.exitCode() != 0) return {};
  QStringList pages;
  for (const QString& page : QString::fromUtf8(text.readAllStandardOutput()).split('\f')) {
    // Lines broken where the layout broke them are one text.
    if (!page.trimmed().isEmpty()) pages << page.simplified();
  }
  return pages;
}

// A run of count points over the range, every one like the sample's 50 % point of the run;
// in a marked run the last one's output 1 reads 19.9969 mA, a figure no other row shows.
QJsonObject Run(const QJsonObject& like, int count, bool marked = false) {
  QJsonObject run = like;
  const QJsonObject middle = like.value("points").toArray()[1].toObject();
  QJsonArray points;
  for (int i = 0; i < count; ++i) {
    QJsonObject point = middle;
    const double percent = 100.0 * i / (count - 1);
    point["percent"] = percent;
    point["level"] = 0.75 * percent;
    if (marked && i + 1 == count) {
      QJsonObject channels = point["channels"].toObject();
      QJsonObject out = channels["output1"].toObject();
      out["device_mean"] = 19.9969;
      channels["output1"] = out;
      point["channels"] = channels;
    }
    points.append(point);
  }
  run["points"] = points;
  return run;
}

const QString kLastRow = QStringLiteral("19,997");
const QString kRow = QStringLiteral("12,077");  // the meter's reading on every row

QString u(const char* text) { return QString::fromUtf8(text); }

class ProtocolPdfTest : public QObject {
  Q_OBJECT

 private slots:
  // Three points in both stages on one page, with everything a certificate holds.
  void aThreePointCertificateOnOnePage() {
    const QJsonObject sample = Sample();
    QVERIFY(!sample.isEmpty());
    const QStringList pages = Pages(sample);
    QCOMPARE(pages.size(), 1);
    const QString text = pages[0];
    const char* const expected[] = {
        // number, pages, the item's identity
        "Протокол калибровки № 2026-000042", "стр. 1 из 1", "заводской № А123", "ЩР-3, ввод 1",
        "v1.07", "/dev/ttyUSB0",
        // the references with their certificates and validity
        "Fluke 707", "Agilent 34401A", "С-ГЧ/01-12-2026/123", "30.06.2027", "01.03.2027",
        "0,0020 мА",
        // method, conditions, the tool, the next due date
        "калибратора", "23 °C, 45 %", "r740tm, версия 1.2.3", "17.12.2027",
        // units in the headings, the rule and the meaning of the columns
        "уровень,", "мВ", "выход 1, мА (4...20мА)", "вход, % диапазона (0...75мВ)",
        "с защитной полосой", "приведённая погрешность, % от диапазона", "СКО", "(k = 2)",
        // both stages, the new verdicts, fixed decimals with a comma
        "До настройки", "После настройки", "не определено", "уровень не подан", "12,101", "50,03",
        "0,63", "0,0008", "37,50",
        // the signatures
        "поверитель", "утвердил", "____________________", "Иванов И.И.", "Петрова А.С."};
    for (const char* e : expected) QVERIFY2(text.contains(u(e)), e);
    // No figure with a decimal point (a date or a version is no figure).
    const QRegularExpression point(QStringLiteral("(?<![\\w.])\\d+\\.\\d+(?![\\w.])"));
    QVERIFY2(!point.match(text).hasMatch(), qPrintable(point.match(text).captured()));
    QVERIFY(!text.contains(u("самоконтроль")));
  }

  // However many rows the tables hold, every page with results carries the table's
  // heading and the signatures share the page with the last row of the results.
  void longChecksKeepHeadingAndSignatures() {
    const QJsonObject sample = Sample();
    const QJsonArray runs = sample.value("runs").toArray();
    int spread = 0;
    for (int count = 2; count <= 11; ++count) {
      QJsonObject protocol = sample;
      protocol["runs"] =
          QJsonArray{Run(runs[0].toObject(), count), Run(runs[1].toObject(), count, true)};
      const QStringList pages = Pages(protocol);
      QVERIFY(!pages.isEmpty());
      for (int i = 0; i < pages.size(); ++i) {
        QVERIFY2(pages[i].contains(u("стр. %1 из %2").arg(i + 1).arg(pages.size())),
                 qPrintable(QString::number(count)));
        if (pages[i].contains(kRow)) QVERIFY(pages[i].contains(u("норма,")));
      }
      const QString& end = pages.last();
      QVERIFY2(end.contains(kLastRow) && end.contains(u("поверитель")) &&
                   end.contains(u("утвердил")) && end.contains(u("После настройки: ")),
               qPrintable(QString::number(count)));
      QCOMPARE(end.count(kLastRow), 1);
      spread = std::max(spread, static_cast<int>(pages.size()));
    }
    // The longest ones do run over a page.
    QVERIFY(spread >= 2);
  }

  // Without reference readings the document is a self-check and gives no conformity.
  void aSelfCheckGivesNoConformity() {
    QJsonObject protocol = Sample();
    protocol["document"] = "self_check";
    protocol["verdict"] = "self_check";
    protocol["next_due"] = "";
    protocol["references"] = QJsonArray();
    QJsonArray runs = protocol["runs"].toArray();
    QJsonObject run = runs[1].toObject();
    run["verdict"] = "self_check";
    QJsonArray points = run["points"].toArray();
    QJsonObject point = points[0].toObject();
    QJsonObject channels = point["channels"].toObject();
    QJsonObject out = channels["output1"].toObject();
    out["reference"] = QJsonValue::Null;
    out["verdict"] = "no_reference";
    channels["output1"] = out;
    point["channels"] = channels;
    points[0] = point;
    run["points"] = points;
    runs = QJsonArray{run};
    protocol["runs"] = runs;
    const QStringList pages = Pages(protocol);
    QCOMPARE(pages.size(), 1);
    const QString& text = pages[0];
    QVERIFY(text.contains(u("Протокол самоконтроля прибора № 2026-000042")));
    QVERIFY(text.contains(u("Итог: самоконтроль: без заключения о соответствии")));
    QVERIFY(text.contains(u("без эталона")));
    QVERIFY(text.contains(u("не применялись")));
    QVERIFY(!text.contains(u("соответствует")));
    QVERIFY(!text.contains(u("Протокол калибровки")));
    QVERIFY(!text.contains(u("17.12.2027")));
  }

  // The guide's picture of the first page: an A4 sheet across, with print on it.
  void aPictureOfTheFirstPage() {
    QImage picture;
    QString error;
    QVERIFY(ProtocolPicture(QJsonDocument(Sample()).toJson(), 50, &picture, &error));
    QCOMPARE(picture.size(), QSize(585, 413));
    int dark = 0;
    for (int y = 0; y < picture.height(); y += 3) {
      for (int x = 0; x < picture.width(); x += 3) dark += qGray(picture.pixel(x, y)) < 128;
    }
    QVERIFY2(dark > 500, qPrintable(QString::number(dark)));
    QVERIFY(!ProtocolPicture("[]", 50, &picture, &error));
    QCOMPARE(error, u("не протокол проверки"));
  }

  // Earlier protocols still lay out; odd ones do not bring the program down.
  void earlierAndOddProtocols() {
    const QByteArray earlier = R"({"kind": "r740tm-accuracy-protocol", "format": 1,
        "device": {"name": "R740ТМ", "address": 3}, "time": "2026-12-01 10:00:00",
        "points": [{"percent": 50, "level": 30, "unit": "В", "measured": true,
                    "channels": {"input": {"verdict": "pass"}}, "verdict": "pass"}],
        "verdict": "pass"})";
    const QStringList pages = Pages(QJsonDocument::fromJson(earlier).object());
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages[0].contains(u("Протокол проверки точности")));
    QVERIFY(pages[0].contains(u("прежнего вида")));
    QVERIFY(pages[0].contains(u("стр. 1 из 1")));

    const char* const odd[] = {
        R"({"kind": "r740tm-accuracy-protocol", "format": 2})",
        R"({"kind": "r740tm-accuracy-protocol", "format": 2, "runs": [{"points": []}]})",
        R"({"kind": "r740tm-accuracy-protocol", "format": 2, "runs": 7, "references": "x"})",
        R"({"kind": "r740tm-accuracy-protocol", "format": 2,
            "runs": [{"points": [{"percent": "x", "measured": true, "channels": 3}]}]})",
    };
    for (const char* o : odd) {
      QByteArray pdf;
      QString error;
      QVERIFY2(ProtocolPdf(o, &pdf, &error) && pdf.startsWith("%PDF-"), o);
    }
    QByteArray pdf;
    QString error;
    QVERIFY(!ProtocolPdf("{\"kind\": \"other\"}", &pdf, &error));
    QCOMPARE(error, u("не протокол проверки"));
  }
};

}  // namespace

QTEST_MAIN(ProtocolPdfTest)
#include "protocol_pdf_test.moc"
