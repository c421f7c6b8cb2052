// Value texts as the window shows them: printf-like patterns with the user's decimal
// separator, upper-case hexadecimal.
#pragma once

#include <QString>
#include <cstdint>

// A "%W.Pf" pattern applied to value, with the system locale's decimal separator.
QString FormatFixed(const char* pattern, double value);
// The same with a given separator.
QString FormatFixed(const char* pattern, double value, const QString& decimalPoint);
// The value in decimal, then " (%.4Xh)": 255 gives "255 (00FFh)".
QString DecimalWithHex(uint16_t value);
