// Frames written as hex text in the tests.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "device/crc16.h"

// Splits the text on whitespace and reads each cell as base-16, so "11 03 00 6B" gives {0x11,
// 0x03, 0x00, 0x6B}.
inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::istringstream in(text);
  std::string cell;
  while (in >> cell) bytes.push_back(static_cast<uint8_t>(std::stoul(cell, nullptr, 16)));
  return bytes;
}

// Appends the CRC low byte first, as the frame is sent: the test's 11 03 00 6B 00 03 has CRC
// 0x8776 and ends "76 87".
inline std::vector<uint8_t> WithCrc(std::vector<uint8_t> frame) {
  const uint16_t crc = ModbusCrc16(frame.data(), frame.size());
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  return frame;
}

// Uppercase two-digit cells joined by single spaces; cell holds a space, two digits and the
// terminator.
inline std::string ToHex(const uint8_t* bytes, size_t count) {
  std::string out;
  char cell[4];
  for (size_t i = 0; i < count; ++i) {
    snprintf(cell, sizeof cell, "%s%.2X", i ? " " : "", bytes[i]);
    out += cell;
  }
  return out;
}
