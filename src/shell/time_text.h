// Times of the search log, in the date-time patterns of the log lines: h/hh hours,
// n/nn minutes, s/ss seconds, zzz milliseconds, text in double quotes copied as it
// stands, ':' replaced by the user's time separator.
#pragma once

#include <QString>
#include <cstdint>

// milliseconds: a time of day or a duration; a duration of a day or more shows its time
// within the day, as a date-time value would.
QString FormatTimeMs(const QString& pattern, int64_t milliseconds);
// The user's time separator (":" unless the regional settings say otherwise).
QString TimeSeparator();
// The time of day now, in the user's long time format.
QString TimeOfDayText();
