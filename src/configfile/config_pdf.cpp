/*
 * Turns configuration fields into display text: group titles, field titles with their units, and
 * shown values. The file dialog's table and the PDF both use this text. ConfigurationPdf writes an
 * HTML page with a header of device, version, address, port and time, then every field in
 * ConfigFields order under group headings. It prints that page through QTextDocument into an
 * in-memory A4 PDF and returns the bytes.
 */
#include "configfile/config_pdf.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }
QString U(const std::string& s) { return QString::fromStdString(s); }

// Wraps each cell in the given tag without escaping, so callers escape text that needs it.
QString Row(const QStringList& cells, const char* tag = "td") {
  QString row = "<tr>";
  for (const QString& c : cells) row += QStringLiteral("<%1>%2</%1>").arg(tag, c);
  return row + "</tr>";
}

}  // namespace

QString FieldGroupTitle(config::FieldGroup group) {
  // Calibration and Duties share one title. Any group not listed here falls to the RS-485 line
  // title.
  switch (group) {
    case config::FieldGroup::Input:
      return U("конфигурация");
    case config::FieldGroup::Calibration:
    case config::FieldGroup::Duties:
      return U("калибровка (у каждого прибора своя)");
    case config::FieldGroup::Forwarding:
      return U("пересылка по UART2");
    case config::FieldGroup::Mode:
      return U("режим работы");
    case config::FieldGroup::Uart2Line:
      return U("линия UART2");
    default:
      return U("линия RS-485");
  }
}

QString FieldTitle(const config::ConfigField& field) {
  QString title = U(field.label);
  // The unit is appended only when its text is non-empty, giving the label, a comma and the unit.
  if (*field.unit) title += U(", ") + U(field.unit);
  return title;
}

QString FieldShown(const config::ConfigField& field, uint32_t value) {
  const std::string meaning = config::FieldMeaning(field, value);
  // A field's meaning is shown when there is one; otherwise its number is shown.
  return U(meaning.empty() ? config::FieldNumber(field, value) : meaning);
}

QByteArray ConfigurationPdf(const config::Configuration& device, const LineSettings& line,
                            const QDateTime& when) {
  QString html = "<html><body style='font-family: DejaVu Sans; font-size: 9pt'>";
  html += U("<h2>Конфигурация преобразователя R740ТМ</h2>");
  html += "<table cellspacing='0' cellpadding='2'>";
  const QStringList head[] = {
      {U("прибор"), U(device.name).toHtmlEscaped()},
      {U("версия программы"), U(device.version).toHtmlEscaped()},
      {U("адрес, порт"), QString::number(line.address) + ", " + U(line.port).toHtmlEscaped()},
      {U("дата и время"), when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))},
  };
  // Each header row puts its name in bold and its value beside it.
  for (const QStringList& r : head) html += Row({"<b>" + r[0] + "</b>", r[1]});
  html += "</table><br/>";
  html += "<table border='1' cellspacing='0' cellpadding='3'>";
  html += Row({U("параметр"), U("значение"), U("что значит"), U("единица"), U("регистр")}, "th");
  QString group;
  for (const config::ConfigField& field : config::ConfigFields()) {
    const QString title = FieldGroupTitle(field.group);
    if (title != group) {
      group = title;
      // A heading row spans all five columns whenever the group title changes.
      html += "<tr><td colspan='5'><b>" + title + "</b></td></tr>";
    }
    const auto found = device.values.find(field.key);
    // A field missing from the device's values prints as 0 instead of failing.
    const uint32_t v = found == device.values.end() ? 0 : found->second;
    QString meaning = U(config::FieldMeaning(field, v));
    if (device.flagged.count(field.key)) {
      meaning += U(" (прибор такое не принимает: ") + U(device.flagged.at(field.key)) + ")";
    }
    // The number and its meaning both appear. The label and meaning are escaped, while the unit
    // and register name go in as they are.
    html += Row({U(field.label).toHtmlEscaped(), U(config::FieldNumber(field, v)),
                 meaning.toHtmlEscaped(), U(field.unit), U(config::RegisterName(field))});
  }
  html += "</table><br/>";
  html += U("<br/><p>Подпись: ____________________</p></body></html>");

  QByteArray pdf;
  QTextDocument text;
  text.setHtml(html);
  QBuffer buffer(&pdf);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setTitle(U("Конфигурация преобразователя"));
  writer.setCreator(QStringLiteral("r740tm"));
  // 300 dots per inch on A4 portrait with 15 mm margins on every side.
  writer.setResolution(300);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
  text.print(&writer);
  // The buffer is closed after printing, and pdf then holds the whole document.
  buffer.close();
  return pdf;
}
