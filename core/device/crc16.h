// Modbus CRC-16 (polynomial 0xA001 reflected, initial 0xFFFF). On the wire the low byte
// goes first; the CRC over a whole frame including its CRC bytes is 0.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint16_t ModbusCrc16(const uint8_t* data, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc =
          (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
  }
  return crc;
}

// Appends the CRC, low byte first, at data[length] and data[length + 1].
inline void AppendModbusCrc(uint8_t* data, size_t length) {
  const uint16_t crc = ModbusCrc16(data, length);
  data[length] = static_cast<uint8_t>(crc & 0xFF);
  data[length + 1] = static_cast<uint8_t>(crc >> 8);
}
