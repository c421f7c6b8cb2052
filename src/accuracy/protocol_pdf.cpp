/*
 * Turns a stored accuracy protocol (JSON) into a PDF or into a picture of its first page. Lay
 * checks the JSON's kind, builds HTML with Format1Html for older protocols or Format2Html for
 * certificates, and lays it out in a QTextDocument sized for the target given by Pages. Print then
 * paints the document slice by slice, one slice per page, and adds a foot line to each. For
 * certificates, Lay lays the document out again with a growing carry until the signature table
 * ends on the same page as the last results table. ProtocolPdf and ProtocolPicture only differ in
 * the Pages they build: a QPdfWriter that can add pages, or a single QImage.
 */
#include "accuracy/protocol_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextFrame>
#include <cmath>
#include <functional>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Numbers get up to 8 significant digits, and null or missing values give an empty cell. Anything
// else goes through toString and is HTML-escaped, so a bool or object value also shows as empty.
QString Esc(const QJsonValue& v) {
  if (v.isDouble()) return QString::number(v.toDouble(), 'g', 8);
  if (v.isNull() || v.isUndefined()) return QString();
  return v.toString().toHtmlEscaped();
}

// Cells are inserted as they are, not escaped: callers escape values first and may pass markup
// such as bold labels.
QString Row(const QStringList& cells, const char* tag = "td") {
  QString row = "<tr>";
  for (const QString& c : cells) row += QStringLiteral("<%1>%2</%1>").arg(tag, c);
  return row + "</tr>";
}

// --- Numbers as a certificate shows them: fixed decimals per quantity, a decimal comma.

QString Fixed(double value, int decimals) {
  // NaN and infinities give an empty cell rather than text like "nan".
  if (!std::isfinite(value)) return QString();
  QString text = QString::number(value, 'f', decimals);
  // A value that rounds to zero is shown without a sign.
  bool zero = true;
  // The text counts as zero only when it holds nothing but signs, zeros and the point. For
  // example, -0.0004 at 3 places gives "-0.000", which is shown as "0,000".
  for (QChar c : text) zero = zero && (c == '-' || c == '0' || c == '.');
  // The decimal point becomes a comma last, so the zero test above still looks for '.'.
  if (zero && text.startsWith('-')) text.remove(0, 1);
  return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

QString Fixed(const QJsonValue& v, int decimals) {
  // A missing, null or string value gives an empty cell, not "0".
  return v.isDouble() ? Fixed(v.toDouble(), decimals) : QString();
}

// A setting (a class, a tolerance) with no more places than it was given: "0,5", "2".
QString Short(const QJsonValue& v) {
  // Non-numbers fall back to Esc. With 'g' and 6 digits, 0.5 gives "0,5" and 2.0 gives "2", with
  // no trailing zeros.
  if (!v.isDouble()) return Esc(v);
  return QString::number(v.toDouble(), 'g', 6).replace(QLatin1Char('.'), QLatin1Char(','));
}

// The register names its ranges in Latin units; the document speaks Russian.
QString UnitShown(const QString& unit) {
  if (unit == "mA") return u("мА");
  if (unit == "mV") return u("мВ");
  if (unit == "V") return u("В");
  if (unit == "A") return u("А");
  // Units not listed, such as "%", pass through unchanged.
  return unit;
}

// Places per quantity: per cent of a range 2, millivolts 2, milliamperes and volts 3 (a
// thousandth of the unit, the meters' usual last digit).
int Decimals(const QString& unit) {
  // The test runs on the shown form, so both "mV" and an already shown unit get 2 places. "mA",
  // "V" and any unknown unit get 3.
  const QString shown = UnitShown(unit);
  if (shown == "%" || shown == u("мВ")) return 2;
  return 3;
}
constexpr int kErrorDecimals = 2;  // reduced errors and uncertainties, % of the span

// "2027-12-17" -> "17.12.2027".
QString ShownDate(const QString& date) {
  const QDate d = QDate::fromString(date, Qt::ISODate);
  // A string that is not an ISO date is shown as it is, but escaped.
  return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : date.toHtmlEscaped();
}

QString VerdictText(const QString& v) {
  if (v == "pass") return u("годен");
  if (v == "fail") return u("не годен");
  if (v == "unstable") return u("нестабильно");
  if (v == "undetermined") return u("не определено");
  if (v == "not_applied") return u("уровень не подан");
  if (v == "no_reference") return u("без эталона");
  if (v == "self_check") return u("самоконтроль: без заключения о соответствии");
  // Any other string, including "" and "missing", reads as not measured. Callers pass those on
  // purpose for points that were never measured.
  return u("не измерено");
}

// A run's or the document's verdict as a conclusion.
QString Conclusion(const QString& v, const QString& limit) {
  // limit is already formatted by Short, for example "0,5", and the per cent sign follows it.
  if (v == "pass") return u("соответствует классу точности ") + limit + " %";
  if (v == "fail") return u("не соответствует классу точности ") + limit + " %";
  if (v == "undetermined")
    return u("соответствие не определено: погрешность в пределах неопределённости от предела");
  if (v == "unstable") return u("показания нестабильны, соответствие не установлено");
  if (v == "not_applied") return u("уровень подан не во всех точках, соответствие не установлено");
  if (v == "self_check") return VerdictText(v);
  // Any unknown or empty verdict reads as an unfinished check.
  return u("проверка не завершена");
}

// --- The earlier protocols (format 1): one table as they were always laid out.

QString Format1Html(const QJsonObject& p) {
  // A missing section becomes an empty object, so its fields print as empty text rather than
  // failing.
  const QJsonObject device = p.value("device").toObject();
  const QJsonObject config = p.value("configuration").toObject();
  const QJsonObject cal = p.value("calibration").toObject();
  QString html = "<html><body style='font-family: DejaVu Sans; font-size: 9pt'>";
  html += u("<h2>Протокол проверки точности R740ТМ</h2>");
  html += u("<p>Протокол прежнего вида: без эталонов, неопределённости и правила решения.</p>");
  html += "<table cellspacing='0' cellpadding='2'>";
  // Label and value pairs for the two-column heading table. Each value is escaped here.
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
  // The order of these keys matches the order of the names below, so channel c gets the label
  // names[c].
  const char* channels[3] = {"input", "output1", "output2"};
  const QString names[3] = {u("вход, %"), u("выход 1"), u("выход 2")};
  for (const QJsonValue& v : p.value("points").toArray()) {
    const QJsonObject pt = v.toObject();
    const QString level = Esc(pt.value("level")) + " " + Esc(pt.value("unit"));
    // A point that was not measured gets a single row: its percent and level, blank figures, and
    // the not-measured verdict.
    if (!pt.value("measured").toBool()) {
      html += Row({Esc(pt.value("percent")), level, "", "", "", "", "", "", VerdictText("")});
      continue;
    }
    const QJsonObject chs = pt.value("channels").toObject();
    // A measured point gets three rows, one per channel. The percent and level appear only on the
    // first row, so they are not repeated.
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
  // The format-1 summary tells apart only pass and fail. Any other verdict reads as an unfinished
  // check.
  html += u("<p><b>Итог: ") +
          (verdict == "pass"   ? u("соответствует классу точности")
           : verdict == "fail" ? u("не соответствует классу точности")
                               : u("проверка не завершена")) +
          "</b></p>";
  // A non-empty "stopped" value holds the reason the run was broken off.
  if (!p.value("stopped").toString().isEmpty())
    html += u("<p>Проверка прервана: ") + Esc(p.value("stopped")) + "</p>";
  html +=
      u("<p>Значение \"прибор\" - показание самого прибора; где эталон не указан, "
        "погрешность рассчитана по показанию прибора.</p>");
  html += u("<br/><p>Подпись поверителя: ____________________</p></body></html>");
  return html;
}

// --- The calibration certificate (format 2).

const char* const kChannels[3] = {"input", "output1", "output2"};

// The unit of a channel: its own key, else what its range's text ends with.
QString ChannelUnit(const QJsonObject& p, int c) {
  // The first non-empty unit found in any run's points wins, searching runs and points in order.
  for (const QJsonValue& run : p.value("runs").toArray()) {
    for (const QJsonValue& pt : run.toObject().value("points").toArray()) {
      const QString unit = pt.toObject()
                               .value("channels")
                               .toObject()
                               .value(kChannels[c])
                               .toObject()
                               .value("unit")
                               .toString();
      if (!unit.isEmpty()) return UnitShown(unit);
    }
  }
  // Without a stored unit, the input is in per cent of range. An output takes the trailing letters
  // of its range text, so "4-20mA" gives "mA", which is not translated here.
  if (c == 0) return "%";
  const QString text = p.value("configuration")
                           .toObject()
                           .value(c == 1 ? "output1_text" : "output2_text")
                           .toString();
  // The scan walks back over letters only. A range text that ends in a digit or a space gives an
  // empty unit.
  int at = text.size();
  while (at > 0 && text[at - 1].isLetter()) --at;
  return text.mid(at);
}

// The unit the levels are applied in ("мВ").
QString LevelUnit(const QJsonObject& p) {
  // The first non-empty unit of any point's level, or empty when no point has one.
  for (const QJsonValue& run : p.value("runs").toArray()) {
    for (const QJsonValue& pt : run.toObject().value("points").toArray()) {
      const QString unit = pt.toObject().value("unit").toString();
      if (!unit.isEmpty()) return UnitShown(unit);
    }
  }
  return QString();
}

QString StageName(const QString& stage) {
  // Any stage other than "as_found", including a missing one, is shown as after adjustment.
  return stage == "as_found" ? u("до настройки") : u("после настройки");
}

QString Capitalized(QString text) {
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

// Column facts shared by every results table of one certificate, gathered once in Format2Html.
struct Layout {
  bool source = false;  // a reference source applied the levels
  QString unit[3];      // per channel
  QString levelUnit;
  // These are already escaped and are inserted raw into the group headings.
  QString range[3];  // the channels' ranges as the device names them
};

// Shares of the table's width: the point and its level, each figure, each verdict.
constexpr double kPointWidth = 4.0, kLevelWidth = 4.5, kFigureWidth = 4.2;
// There are 17 figure columns: 5 for the input and 6 for each output (the output norm is the extra
// one). The three verdict columns share the rest: (100 − 4 − 4.5 − 71.4) / 3 = 6.7 per cent each.
constexpr double kVerdictWidth = (100 - kPointWidth - kLevelWidth - 17 * kFigureWidth) / 3;

// The width is a percentage of the table. The text is inserted raw, because callers pass line
// breaks and entities.
QString Th(const QString& text, double width) {
  return QStringLiteral(
             "<th width='%1%' style='font-size: 6.5pt; font-weight: normal; white-space: "
             "nowrap'>%2</th>")
      .arg(width)
      .arg(text);
}

// The two heading rows: the channel groups, then each column with its unit.
QString ResultsHead(const Layout& l) {
  QString html = "<thead><tr>";
  // The rowspan is put in by rewriting the tag's opening, so the point and level cells cover both
  // heading rows.
  html += Th(u("точка,<br/>%"), kPointWidth).replace("<th ", "<th rowspan='2' ");
  html += Th(u("уровень,<br/>") + l.levelUnit.toHtmlEscaped(), kLevelWidth)
              .replace("<th ", "<th rowspan='2' ");
  const QString groups[3] = {u("вход, % диапазона (") + l.range[0] + ")",
                             u("выход 1, ") + l.unit[1] + " (" + l.range[1] + ")",
                             u("выход 2, ") + l.unit[2] + " (" + l.range[2] + ")"};
  for (int c = 0; c < 3; ++c) {
    // The input group spans 6 columns because it has no norm, and each output spans 7. The 20
    // columns in all match the colspan that ResultsRow uses for points that were not measured.
    html += QStringLiteral("<th colspan='%1'>%2</th>").arg(c == 0 ? 6 : 7).arg(groups[c]);
  }
  html += "</tr><tr>";
  for (int c = 0; c < 3; ++c) {
    const QString unit = "<br/>" + l.unit[c].toHtmlEscaped();
    // Only outputs have a norm column, the value a working device should give. The input's
    // expected value is the point itself.
    if (c != 0) html += Th(u("норма,") + unit, kFigureWidth);
    html += Th(u("прибор,") + unit, kFigureWidth) + Th(u("СКО,") + unit, kFigureWidth) +
            Th(u("эталон,") + unit, kFigureWidth) + Th(u("погр.,<br/>%"), kFigureWidth) +
            Th(u("U (k&nbsp;=&nbsp;2),<br/>%"), kFigureWidth) + Th(u("итог"), kVerdictWidth);
  }
  return html + "</tr></thead>";
}

// One row per point: its level, then each channel's figures.
QString ResultsRow(const Layout& l, const QJsonObject& pt) {
  // Cells never wrap: a row of one line is never split over two pages.
  QString html = "<tr><td align='right' style='white-space: nowrap'>" +
                 Fixed(pt.value("percent"), 2) + "</td>" +
                 "<td align='right' style='white-space: nowrap'>" +
                 Fixed(pt.value("level"), Decimals(l.levelUnit)) + "</td>";
  // The 20 channel columns merge into one cell. "missing" falls through to the not-measured text.
  if (!pt.value("measured").toBool()) {
    return html + "<td colspan='20' align='center'>" + VerdictText("missing") + "</td></tr>";
  }
  const QString pointVerdict = pt.value("verdict").toString();
  const QJsonObject chs = pt.value("channels").toObject();
  for (int c = 0; c < 3; ++c) {
    const QJsonObject ch = chs.value(kChannels[c]).toObject();
    // Places follow the channel's unit. The SD gets one place more, so mA readings show it to 4
    // places.
    const int places = Decimals(l.unit[c]);
    auto cell = [&](const QString& text) {
      html += "<td align='right' style='white-space: nowrap'>" + text + "</td>";
    };
    if (c != 0) cell(Fixed(ch.value("expected"), places));
    cell(Fixed(ch.value("device_mean"), places));
    // The deviation of the reads is a tenth of the reading's last place or finer.
    cell(Fixed(ch.value("device_sd"), places + 1));
    // The input's reference is the level the reference source applied.
    const bool applied = c == 0 && l.source && ch.value("reference").isNull() &&
                         ch.value("verdict").toString() != "no_reference";
    cell(applied ? Fixed(pt.value("percent"), places) : Fixed(ch.value("reference"), places));
    cell(Fixed(ch.value("error_percent"), kErrorDecimals));
    cell(Fixed(ch.value("uncertainty_percent"), kErrorDecimals));
    QString verdict = ch.value("verdict").toString();
    // A channel with no verdict of its own shows the point's verdict.
    if (verdict.isEmpty()) verdict = pointVerdict;
    html += "<td style='white-space: nowrap; font-size: 6.5pt'>" + VerdictText(verdict) + "</td>";
  }
  return html + "</tr>";
}

QString ReferencesHtml(const QJsonObject& p) {
  const QJsonArray refs = p.value("references").toArray();
  // With no references, the certificate says so in one sentence instead of an empty table.
  if (refs.isEmpty()) {
    return u(
        "<p><b>Эталоны:</b> не применялись; погрешности рассчитаны по показаниям самого "
        "прибора.</p>");
  }
  QString html = u("<p><b>Эталоны</b></p>");
  html += "<table border='1' cellspacing='0' cellpadding='2' width='100%'>";
  html += Row({u("назначение"), u("тип"), u("заводской номер"), u("свидетельство о поверке"),
               u("действительно до"), u("единица"), u("U (k&nbsp;=&nbsp;2)"), u("разрешение")},
              "th");
  for (const QJsonValue& v : refs) {
    const QJsonObject r = v.toObject();
    const QString unit = UnitShown(r.value("unit").toString());
    // Uncertainty and resolution get one place more than readings in that unit: mA gives 4 and mV
    // gives 3.
    const int places = Decimals(unit) + 1;
    html += Row(
        {r.value("role").toString() == "source" ? u("источник сигнала") : u("измеритель выходов"),
         Esc(r.value("type")), Esc(r.value("serial")), Esc(r.value("certificate")),
         ShownDate(r.value("valid_until").toString()), unit.toHtmlEscaped(),
         Fixed(r.value("uncertainty"), places) + " " + unit.toHtmlEscaped(),
         Fixed(r.value("resolution"), places) + " " + unit.toHtmlEscaped()});
  }
  return html + "</table>";
}

QString RuleHtml(const QJsonObject& p, const QString& limit) {
  const QString tolerance = Short(p.value("level_tolerance_percent"));
  QString html = u("<p><b>Правило принятия решения:</b> ");
  // Only "guard_band" selects the guard-band wording. Any other value, or none, is described as
  // simple acceptance.
  if (p.value("decision_rule").toString() == "guard_band") {
    html += u("с защитной полосой, равной расширенной неопределённости U: «годен», если "
              "|погр.| ≤ ") +
            limit + u(" % − U; «не годен», если |погр.| &gt; ") + limit +
            u(" % + U; иначе «не определено».");
  } else {
    html += u("простое принятие: «годен», если |погр.| ≤ ") + limit +
            u(" %, иначе «не годен»; неопределённость указана, но в решении не учитывается.");
  }
  html += u(" «Нестабильно» — разброс отсчётов больше предела. «Уровень не подан» — показание "
            "входа прибора отличается от заданного уровня более чем на ") +
          tolerance +
          u(" % диапазона; точка не оценивается. «Без эталона» — нет показания эталона; "
            "погрешность рассчитана по показанию прибора, заключение не даётся.</p>");
  // settle_ms is turned into seconds to one place, so 2500 is shown as "2,5" s. A missing value
  // gives 0.
  html += u("<p><b>Обозначения:</b> точка — уровень входного сигнала, % диапазона входа; "
            "уровень — он же в единицах входа; норма — значение, которое должен выдать исправный "
            "прибор; прибор — среднее ") +
          Esc(p.value("reads")) + u(" отсчётов прибора за ") +
          Fixed(p.value("settle_ms").toDouble() / 1000.0, 1) +
          u(" с выдержки; СКО — среднее квадратическое отклонение отсчётов прибора; эталон — "
            "показание эталона (для входа — уровень эталонного источника); "
            "погр. — приведённая погрешность, % от диапазона канала; "
            "U (k = 2) — расширенная неопределённость приведённой погрешности, % от диапазона, "
            "коэффициент охвата 2 (эталон, разрешение отсчёта, повторяемость).</p>");
  return html;
}

// The whole certificate; carry rows of the last table begin a page of their own, so that
// the signatures stay with the end of the results.
QString Format2Html(const QJsonObject& p, int carry) {
  // A self-check changes the title, leaves out the next due date and adds a note that no
  // conformity statement is given.
  const bool selfCheck = p.value("document").toString() == "self_check";
  const QJsonObject device = p.value("device").toObject();
  const QJsonObject unit = p.value("unit").toObject();
  const QJsonObject config = p.value("configuration").toObject();
  const QJsonObject cal = p.value("calibration").toObject();
  const QString limit = Short(p.value("limit_percent"));
  Layout l;
  // Units, the level unit, the source flag and the ranges are worked out once, and every run's
  // table shares them.
  for (int c = 0; c < 3; ++c) l.unit[c] = ChannelUnit(p, c);
  l.levelUnit = LevelUnit(p);
  // The source flag is set when any listed reference has the role "source".
  for (const QJsonValue& r : p.value("references").toArray())
    l.source = l.source || r.toObject().value("role").toString() == "source";
  // The ranges are escaped here because ResultsHead inserts them raw.
  l.range[0] = Esc(config.value("input_range_text"));
  l.range[1] = Esc(config.value("output1_text"));
  l.range[2] = Esc(config.value("output2_text"));

  QString html = "<html><body>";
  html += "<p><span style='font-size: 13pt'><b>" +
          (selfCheck ? u("Протокол самоконтроля прибора") : u("Протокол калибровки")) + u(" № ") +
          Esc(p.value("number")) +
          u("</b></span>&nbsp;&nbsp;&nbsp;измерительный преобразователь ") +
          Esc(device.value("name")) + u(", заводской № ") + Esc(unit.value("serial")) + "</p>";
  // The item, when and how: three pairs of name and value to a line.
  const QString nextDue = p.value("next_due").toString();
  // Each row holds three label and value pairs. The last row is padded with empty strings so that
  // r[4] and r[5] exist for every row.
  const QStringList facts[] = {
      {u("заводской номер"), Esc(unit.value("serial")), u("позиция"), Esc(unit.value("tag")),
       u("дата"), ShownProtocolTime(p.value("time").toString()).toHtmlEscaped()},
      {u("прибор, версия"), Esc(device.value("name")) + ", " + Esc(device.value("version")),
       u("адрес, порт"), Esc(device.value("address")) + ", " + Esc(device.value("port")),
       u("следующая калибровка"), selfCheck || nextDue.isEmpty() ? u("—") : ShownDate(nextDue)},
      {u("вход"), l.range[0], u("выходы"), "1: " + l.range[1] + "; 2: " + l.range[2], u("условия"),
       Esc(p.value("ambient"))},
      {u("калибровка входа, Гц"),
       "0 %: " + Esc(cal.value("freq_0")) + "; 100 %: " + Esc(cal.value("freq_100")),
       u("ШИМ выходов 1 и 2"),
       Esc(cal.value("pwm1_low")) + " / " + Esc(cal.value("pwm1_high")) + "; " +
           Esc(cal.value("pwm2_low")) + " / " + Esc(cal.value("pwm2_high")),
       u("программа"), u("r740tm, версия ") + Esc(p.value("tool_version"))},
      {u("класс точности"), limit + u(" % от диапазона"), u("допуск уровня"),
       Short(p.value("level_tolerance_percent")) + u(" % диапазона входа"), QString(), QString()},
  };
  html += "<table cellspacing='0' cellpadding='1' width='100%'>";
  for (const QStringList& r : facts) {
    html += Row(
        {"<b>" + r[0] + "</b>", r[1], "<b>" + r[2] + "</b>", r[3], "<b>" + r[4] + "</b>", r[5]});
  }
  html += "</table>";
  html += ReferencesHtml(p);
  // The method's figures take the decimal comma as the tables do.
  QString method = Esc(p.value("method"));
  // Only a point between two digits becomes a comma, so "0.5" gives "0,5" while a full stop at the
  // end of a sentence stays. This runs on text that is already escaped.
  method.replace(QRegularExpression(QStringLiteral("(\\d)\\.(\\d)")), QStringLiteral("\\1,\\2"));
  html += u("<p><b>Методика:</b> ") + method + "</p>";
  html += RuleHtml(p, limit);
  if (selfCheck) {
    html +=
        u("<p><b>Самоконтроль прибора:</b> показания эталона получены не во всех точках и "
          "не по всем выходам, поэтому заключение о соответствии классу точности не "
          "даётся.</p>");
  }

  const QJsonArray runs = p.value("runs").toArray();
  // A certificate with no runs still gets its header, references, rule, summary and signatures.
  if (runs.isEmpty()) html += u("<p>Измерений нет.</p>");
  for (int r = 0; r < runs.size(); ++r) {
    const QJsonObject run = runs[r].toObject();
    const QString stage = StageName(run.value("stage").toString());
    const QJsonArray points = run.value("points").toArray();
    const bool last = r + 1 == runs.size();
    // Only the last run's table is split: its last carry rows start a new page. For example, 11
    // points with carry 3 give split 8. If carry reaches the number of points, split is 0 and the
    // whole table moves.
    const int split = last ? std::max(0, static_cast<int>(points.size()) - carry) : points.size();
    // The whole last table goes over when its first row must.
    html += QString(split == 0 && carry > 0 ? "<p style='page-break-before: always'>" : "<p>") +
            "<b>" + Capitalized(stage) + "</b>, " +
            ShownProtocolTime(run.value("time").toString()).toHtmlEscaped() + "</p>";
    const QString open = "<table border='1' cellspacing='0' cellpadding='1' width='100%'" +
                         QStringLiteral(" style='font-size: 7pt'>") + ResultsHead(l);
    html += open;
    for (int i = 0; i < points.size(); ++i) {
      // A split at row 0 is handled by the page break on the stage heading above, so a table is
      // never opened twice here.
      if (i == split && i > 0) {
        // The continued table repeats the header. The page break is put into the table's style
        // attribute, which also carries its font size.
        html += "</table>" + QString(open).replace("style='", "style='page-break-before: always; ");
      }
      html += ResultsRow(l, points[i].toObject());
    }
    html += "</table>";
    QStringList missing;
    // Points that were left out of the run are listed by percent, two places each.
    for (const QJsonValue& m : run.value("missing_points").toArray()) missing << Fixed(m, 2);
    if (!missing.isEmpty()) html += u("<p>Не измерены точки: ") + missing.join("; ") + " %</p>";
    if (!run.value("stopped").toString().isEmpty())
      html += u("<p>Проверка прервана: ") + Esc(run.value("stopped")) + "</p>";
    html += "<p>" + Capitalized(stage) + ": " + Conclusion(run.value("verdict").toString(), limit) +
            ".</p>";
  }
  html += u("<p><b>Итог: ") + Conclusion(p.value("verdict").toString(), limit) + ".</b>";
  if (!selfCheck && !nextDue.isEmpty())
    html += u(" Следующая калибровка — до ") + ShownDate(nextDue) + ".";
  html += "</p>";
  // This takes the first 10 characters of the shown time, which is the day part when the time
  // parsed. Otherwise it takes them from the raw string.
  const QString date = ShownProtocolTime(p.value("time").toString()).left(10).toHtmlEscaped();
  html += "<table cellspacing='0' cellpadding='4'>";
  // This signature table must stay the document's last table. SignaturesWithResults treats the
  // last frame as the signatures and the one before it as the results.
  html += Row({u("поверитель"), "____________________", Esc(p.value("engineer")),
               u("&nbsp;&nbsp;утвердил"), "____________________", Esc(p.value("approver")),
               u("&nbsp;&nbsp;дата"), date});
  return html + "</table></body></html>";
}

// --- Pages: the document's own pagination, a foot line with "стр. X из Y" on each.

// Where the pages are painted: a PDF writer, or a picture of the first page.
struct Pages {
  // The paint device also serves as the layout's paint device, so text metrics follow its
  // resolution.
  QPaintDevice* device;
  std::function<void()> newPage;  // empty: only the first page is painted
  // Both this and the body are in device pixels. The body's own origin is ignored and only its
  // size is used.
  QPointF origin;                 // of the body, in the device's pixels
  QRectF body;
  qreal footer;  // height of the foot line
};

void Prepare(QTextDocument* doc, const Pages& pages, const QString& html) {
  // The paint device is set before the HTML is loaded, so the layout measures fonts at the
  // target's resolution.
  doc->documentLayout()->setPaintDevice(pages.device);
  doc->setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 7.5));
  doc->setDefaultStyleSheet(QStringLiteral("p { margin-top: 3px; margin-bottom: 1px; }"));
  doc->setHtml(html);
  // The page height leaves out the foot line, so document text never runs into the footer.
  doc->setPageSize(QSizeF(pages.body.width(), pages.body.height() - pages.footer));
}

int PageOf(const QTextDocument& doc, qreal y) {
  // The page is y divided by the page height and floored, with negative y treated as 0. For
  // example, 1.5 page heights gives page 1.
  return static_cast<int>(std::floor(std::max<qreal>(0, y) / doc.pageSize().height()));
}

// True when the signatures (the last table) begin and end on the page that ends the
// results (the table before them).
bool SignaturesWithResults(QTextDocument& doc) {
  const QList<QTextFrame*> frames = doc.rootFrame()->childFrames();
  // With fewer than two tables there is nothing to keep together.
  if (frames.size() < 2) return true;
  QAbstractTextDocumentLayout* layout = doc.documentLayout();
  const QRectF results = layout->frameBoundingRect(frames[frames.size() - 2]);
  const QRectF signatures = layout->frameBoundingRect(frames.back());
  // The bottom edge is moved up by one pixel, so a frame ending exactly on a page boundary counts
  // as ending on the earlier page.
  const int page = PageOf(doc, results.bottom() - 1);
  return PageOf(doc, signatures.top()) == page && PageOf(doc, signatures.bottom() - 1) == page;
}

void Print(QTextDocument& doc, const Pages& pages, const QString& foot) {
  QPainter painter(pages.device);
  painter.translate(pages.origin);
  // The page count comes from the whole layout, even when only the first page is painted.
  const int count = doc.pageCount();
  const qreal height = doc.pageSize().height();
  const QFont font(QStringLiteral("DejaVu Sans"), 7);
  for (int page = 0; page < count; ++page) {
    if (page > 0) {
      // Without a way to start a new page, as for a picture, painting stops after the first page.
      if (!pages.newPage) break;
      pages.newPage();
    }
    painter.save();
    const QRectF clip(0, page * height, pages.body.width(), height);
    // Shifting the document up by one page height per page and clipping to that slice paints only
    // the part that belongs on this page.
    painter.translate(0, -page * height);
    painter.setClipRect(clip);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    doc.documentLayout()->draw(&painter, context);
    painter.restore();
    // Building the font for the device makes its point size map to the device's resolution, not
    // the screen's.
    painter.setFont(QFont(font, pages.device));
    // The foot line sits in the band that Prepare kept clear at the bottom of the body.
    const QRectF line(0, pages.body.height() - pages.footer, pages.body.width(), pages.footer);
    const QString where = u("стр. %1 из %2").arg(page + 1).arg(count);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignBottom, foot);
    painter.drawText(line, Qt::AlignRight | Qt::AlignBottom, where);
  }
}

// The page's layout: A4 across, margins in mm.
QPageLayout PageLayout() {
  // A4 landscape with margins of 15 mm left and right, 10 mm at the top and 8 mm at the bottom.
  return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(15, 10, 15, 8),
                     QPageLayout::Millimeter);
}

bool Lay(const QByteArray& json, const Pages& pages, QString* error) {
  QJsonParseError parse;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
  const QJsonObject p = doc.object();
  // Valid JSON that is not an object, or that has another kind, is refused as not a protocol. Only
  // a parse error is reported as not JSON.
  if (doc.isNull() || p.value("kind").toString() != "r740tm-accuracy-protocol") {
    *error = parse.error != QJsonParseError::NoError ? u("не JSON") : u("не протокол проверки");
    return false;
  }
  const bool selfCheck = p.value("document").toString() == "self_check";
  QTextDocument text;
  QString foot;
  // A missing format reads as 0, so such a file is shown in the earlier layout.
  if (p.value("format").toInt() < 2) {
    Prepare(&text, pages, Format1Html(p));
    foot = u("Протокол проверки точности от ") + ShownProtocolTime(p.value("time").toString());
  } else {
    const QJsonArray runs = p.value("runs").toArray();
    const int lastRows =
        runs.isEmpty() ? 0 : runs.last().toObject().value("points").toArray().size();
    // Carry grows from 0 until the signatures share a page with the end of the results. If no
    // carry achieves that, the last layout tried, with the whole last table moved, is the one
    // printed.
    for (int carry = 0; carry <= lastRows; ++carry) {
      Prepare(&text, pages, Format2Html(p, carry));
      if (SignaturesWithResults(text)) break;
    }
    foot = (selfCheck ? u("Протокол самоконтроля прибора № ") : u("Протокол калибровки № ")) +
           p.value("number").toString() + u(", заводской № ") +
           p.value("unit").toObject().value("serial").toString();
  }
  Print(text, pages, foot);
  return true;
}

}  // namespace

QString ShownProtocolTime(const QString& time) {
  // A string that does not match the stored pattern is returned unchanged.
  const QDateTime t = QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : time;
}

bool ProtocolPdf(const QByteArray& json, QByteArray* pdf, QString* error) {
  // This parse only picks the title. Lay parses the JSON again and does the checks.
  const QJsonObject p = QJsonDocument::fromJson(json).object();
  const bool certificate = p.value("format").toInt() >= 2;
  const bool selfCheck = p.value("document").toString() == "self_check";
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setTitle(!certificate ? u("Протокол проверки точности")
                    : selfCheck  ? u("Протокол самоконтроля прибора")
                                 : u("Протокол калибровки"));
    writer.setCreator(QStringLiteral("r740tm"));
    writer.setResolution(300);
    writer.setPageLayout(PageLayout());
    const Pages pages{&writer, [&writer] { writer.newPage(); }, QPointF(),
                      writer.pageLayout().paintRectPixels(writer.resolution()),
                      writer.resolution() * 6 / 25.4};
    // On failure the writer is dropped and *pdf is left as it was.
    if (!Lay(json, pages, error)) return false;
  }
  *pdf = bytes;
  return true;
}

bool ProtocolPicture(const QByteArray& json, int dpi, QImage* picture, QString* error) {
  const QPageLayout layout = PageLayout();
  // The image covers the whole page, margins included. The body is then placed at its paint
  // rectangle's top-left corner.
  QImage image(layout.fullRectPixels(dpi).size(), QImage::Format_RGB32);
  // Dots per metre carry the dpi to the layout: dpi / 0.0254, so 300 dpi gives 11811.
  image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
  image.setDotsPerMeterY(image.dotsPerMeterX());
  image.fill(Qt::white);
  const QRect body = layout.paintRectPixels(dpi);
  // No page callback is given, so Print paints only the first page, while its footer still counts
  // all pages.
  const Pages pages{&image, {}, body.topLeft(), QRectF(QPointF(), body.size()), dpi * 6 / 25.4};
  if (!Lay(json, pages, error)) return false;
  *picture = image;
  return true;
}
