#include "accuracy/protocol_pdf.h"

#include <QBuffer>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

namespace {

QString Esc(const QJsonValue& v) {
  if (v.isDouble()) return QString::number(v.toDouble(), 'g', 8);
  if (v.isNull() || v.isUndefined()) return QString();
  return v.toString().toHtmlEscaped();
}

QString VerdictText(const QString& v) {
  if (v == "pass") return QString::fromUtf8("годен");
  if (v == "fail") return QString::fromUtf8("не годен");
  if (v == "unstable") return QString::fromUtf8("нестабильно");
  return QString::fromUtf8("не измерено");
}

QString Row(const QStringList& cells, const char* tag = "td") {
  QString row = "<tr>";
  for (const QString& c : cells) row += QStringLiteral("<%1>%2</%1>").arg(tag, c);
  return row + "</tr>";
}

}  // namespace

QString ShownProtocolTime(const QString& time) {
  const QDateTime t = QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : time;
}

bool ProtocolPdf(const QByteArray& json, QByteArray* pdf, QString* error) {
  QJsonParseError parse;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
  const QJsonObject p = doc.object();
  if (doc.isNull() || p.value("kind").toString() != "r740tm-accuracy-protocol") {
    *error = parse.error != QJsonParseError::NoError ? QString::fromUtf8("не JSON")
                                                     : QString::fromUtf8("не протокол проверки");
    return false;
  }
  const QJsonObject device = p.value("device").toObject();
  const QJsonObject config = p.value("configuration").toObject();
  const QJsonObject cal = p.value("calibration").toObject();
  auto u = [](const char* s) { return QString::fromUtf8(s); };

  QString html = "<html><body style='font-family: DejaVu Sans; font-size: 9pt'>";
  html += u("<h2>Протокол проверки точности R740ТМ</h2>");
  html += "<table cellspacing='0' cellpadding='2'>";
  const QStringList head[] = {
      {u("прибор"), Esc(device.value("name")) + " " + Esc(device.value("version"))},
      {u("адрес, порт"), Esc(device.value("address")) + ", " + Esc(device.value("port"))},
      {u("дата и время"), ShownProtocolTime(p.value("time").toString()).toHtmlEscaped()},
      {u("поверитель"), Esc(p.value("engineer"))},
      {u("условия"), Esc(p.value("ambient"))},
      {u("вход"), Esc(config.value("input_range_text"))},
      {u("выход 1, выход 2"),
       Esc(config.value("output1_text")) + ", " + Esc(config.value("output2_text"))},
      {u("заказанный диапазон"),
       Esc(config.value("scale_min")) + " ... " + Esc(config.value("scale_max"))},
      {u("калибровка входа, Гц"),
       "0 %: " + Esc(cal.value("freq_0")) + ", 100 %: " + Esc(cal.value("freq_100"))},
      {u("ШИМ1, ШИМ2"), Esc(cal.value("pwm1_low")) + " / " + Esc(cal.value("pwm1_high")) + ", " +
                            Esc(cal.value("pwm2_low")) + " / " + Esc(cal.value("pwm2_high"))},
      {u("класс точности"), Esc(p.value("limit_percent")) + " %"},
      {u("отсчёты"), Esc(p.value("reads")) + u(" за ") + Esc(p.value("settle_ms")) + u(" мс")},
  };
  for (const QStringList& r : head) html += Row({"<b>" + r[0] + "</b>", r[1]});
  html += "</table><br/>";
  html += "<table border='1' cellspacing='0' cellpadding='3'>";
  html += Row({"%", u("уровень"), u("канал"), u("ожидается"), u("прибор"), u("разброс"),
               u("эталон"), u("погрешность, %"), u("итог")},
              "th");
  const char* channels[3] = {"input", "output1", "output2"};
  const QString names[3] = {u("вход, %"), u("выход 1"), u("выход 2")};
  for (const QJsonValue& v : p.value("points").toArray()) {
    const QJsonObject pt = v.toObject();
    const QString level = Esc(pt.value("level")) + " " + Esc(pt.value("unit"));
    if (!pt.value("measured").toBool()) {
      html += Row({Esc(pt.value("percent")), level, "", "", "", "", "", "", VerdictText("")});
      continue;
    }
    const QJsonObject chs = pt.value("channels").toObject();
    for (int c = 0; c < 3; ++c) {
      const QJsonObject ch = chs.value(channels[c]).toObject();
      html += Row({c == 0 ? Esc(pt.value("percent")) : QString(), c == 0 ? level : QString(),
                   names[c], Esc(ch.value("expected")), Esc(ch.value("device_mean")),
                   Esc(ch.value("device_spread")), Esc(ch.value("reference")),
                   Esc(ch.value("error_percent")), VerdictText(ch.value("verdict").toString())});
    }
  }
  html += "</table><br/>";
  const QString verdict = p.value("verdict").toString();
  html += u("<p><b>Итог: ") +
          (verdict == "pass"   ? u("соответствует классу точности")
           : verdict == "fail" ? u("не соответствует классу точности")
                               : u("проверка не завершена")) +
          "</b></p>";
  if (!p.value("stopped").toString().isEmpty())
    html += u("<p>Проверка прервана: ") + Esc(p.value("stopped")) + "</p>";
  html +=
      u("<p>Значение \"прибор\" - показание самого прибора; где эталон не указан, "
        "погрешность рассчитана по показанию прибора.</p>");
  html += u("<br/><p>Подпись поверителя: ____________________</p></body></html>");

  QTextDocument text;
  text.setHtml(html);
  QBuffer buffer(pdf);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setTitle(u("Протокол проверки точности"));
  writer.setCreator(QStringLiteral("r740tm"));
  writer.setResolution(300);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                   QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
  text.print(&writer);
  return true;
}
