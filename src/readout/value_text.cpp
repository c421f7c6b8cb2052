/*
 * Turns numbers into field text. A printf pattern is applied to a double and its dot replaced by
 * the given or the system's decimal separator, and a 16-bit value is shown in decimal with four
 * upper-case hex digits.
 */
#include "readout/value_text.h"

#include <QLocale>
#include <cstdio>

QString FormatFixed(const char* pattern, double value, const QString& decimalPoint) {
  char buffer[512];
  // snprintf cuts anything longer than 511 characters, and the text is read as Latin-1.
  std::snprintf(buffer, sizeof buffer, pattern, value);
  QString text = QString::fromLatin1(buffer);
  if (decimalPoint != QLatin1String(".")) text.replace(QLatin1Char('.'), decimalPoint);
  return text;
}

QString FormatFixed(const char* pattern, double value) {
  return FormatFixed(pattern, value, QLocale::system().decimalPoint());
}

QString DecimalWithHex(uint16_t value) {
  // For 300 the hex part is 012C, giving "300 (012Ch)".
  const QString hex = QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
  return QString::number(value) + QStringLiteral(" (") + hex + QStringLiteral("h)");
}
