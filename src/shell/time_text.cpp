/*
 * Formats times for display. FormatTimeMs splits a millisecond count into time-of-day fields and
 * expands a pattern token by token, replacing each ':' with the separator that TimeSeparator takes
 * from the system's long time format. TimeOfDayText formats the current time with that long
 * format, after stripping its time-zone part.
 */
#include "shell/time_text.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace {

// Counts how many times the character at i repeats.
int Run(const QString& s, int i) {
  int n = 1;
  while (i + n < s.size() && s[i + n].toLower() == s[i].toLower()) ++n;
  return n;
}

QString Padded(int64_t value, int width) {
  return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

}  // namespace

QString TimeSeparator() {
  const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
  // Captures the first character after the hours that is not a field letter, quote or space;
  // "HH.mm.ss" gives ".", and with no match the result is ":".
  static const QRegularExpression sep(QStringLiteral("[hH]+([^hHmsapAPt\\s'])"));
  const QRegularExpressionMatch m = sep.match(format);
  return m.hasMatch() ? m.captured(1) : QStringLiteral(":");
}

QString FormatTimeMs(const QString& pattern, int64_t milliseconds) {
  // Adding a day before the second modulo keeps negative values in range: -1000 gives 86399000,
  // which is 23:59:59.000.
  const int64_t inDay = ((milliseconds % 86400000) + 86400000) % 86400000;
  const int64_t hours = inDay / 3600000;
  const int64_t minutes = inDay / 60000 % 60;
  const int64_t seconds = inDay / 1000 % 60;
  const int64_t ms = inDay % 1000;
  const QString separator = TimeSeparator();
  QString out;
  for (int i = 0; i < pattern.size();) {
    const QChar c = pattern[i];
    if (c == QLatin1Char('"')) {
      const int end = pattern.indexOf(QLatin1Char('"'), i + 1);
      // A quote that is never closed copies the rest of the pattern.
      const int stop = end < 0 ? pattern.size() : end;
      out += pattern.mid(i + 1, stop - i - 1);
      i = stop + 1;
      continue;
    }
    const QChar lower = c.toLower();
    if (lower == QLatin1Char('h') || lower == QLatin1Char('n') || lower == QLatin1Char('s')) {
      const int n = Run(pattern, i);
      const int64_t value = lower == QLatin1Char('h')   ? hours
                            : lower == QLatin1Char('n') ? minutes
                                                        : seconds;
      // Runs longer than two are taken two letters at a time, so "hhh" at 9 hours gives "09" and
      // then "9", which reads "099".
      out += Padded(value, n >= 2 ? 2 : 1);
      i += n >= 2 ? 2 : 1;
      continue;
    }
    if (lower == QLatin1Char('z')) {
      const int n = Run(pattern, i);
      // "z" or "zz" print the milliseconds unpadded and consume one letter each, so "zz" at 7 ms
      // gives "77".
      out += n >= 3 ? Padded(ms, 3) : QString::number(ms);
      i += n >= 3 ? 3 : 1;
      continue;
    }
    out += c == QLatin1Char(':') ? separator : QString(c);
    ++i;
  }
  return out;
}

QString TimeOfDayText() {
  const QLocale locale = QLocale::system();
  // The long time format without the time zone, as the window's clock shows it.
  QString format = locale.timeFormat(QLocale::LongFormat);
  // Removes each run of "t" together with the whitespace before it, then trims the ends.
  format = format.remove(QRegularExpression(QStringLiteral("\\s*t+"))).trimmed();
  return locale.toString(QTime::currentTime(), format);
}
