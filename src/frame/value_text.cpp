#include "frame/value_text.h"

#include <locale.h>

#include <QLocale>
#include <cstdio>

QString FormatFixed(const char* pattern, double value, const QString& decimalPoint) {
  // printf in the C locale, whatever the user's is: the text is ASCII and its only separator
  // is the '.' that is replaced below.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const locale_t previous = uselocale(cLocale);
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  uselocale(previous);
  QString text = QString::fromLatin1(buffer);
  if (decimalPoint != QLatin1String(".")) text.replace(QLatin1Char('.'), decimalPoint);
  return text;
}

QString FormatFixed(const char* pattern, double value) {
  return FormatFixed(pattern, value, QLocale::system().decimalPoint());
}

QString DecimalWithHex(uint16_t value) {
  const QString hex = QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
  return QString::number(value) + QStringLiteral(" (") + hex + QStringLiteral("h)");
}
