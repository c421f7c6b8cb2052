/*
 * Formats the present local time with strftime into 64 bytes; text that does not fit, or empty
 * output, gives an empty string.
 */
#include "platform/local_time.h"

#include <ctime>

std::string LocalTimeText(const char* format) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  if (std::strftime(text, sizeof text, format, &local) == 0) return std::string();
  return text;
}
