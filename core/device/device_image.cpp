/*
 * Turns a device's length-prefixed Windows-1251 name or version field into UTF-8 text.
 */
#include "device/device_image.h"

#include "device/cp1251.h"

std::string DeviceText(const uint8_t (&field)[21]) {
  size_t length = field[0] < 20 ? field[0] : 20;
  std::string bytes;
  for (size_t i = 1; i <= length && field[i] != 0; ++i) bytes += static_cast<char>(field[i]);
  return Cp1251ToUtf8(bytes);
}
