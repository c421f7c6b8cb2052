// The 13-byte packet that the transducer sends a display board on UART2:
//   [0] address, [1] function byte, [2] packet kind,
//   [3..6] value (IEEE-754 float, high byte first), [7..10] second float (same form),
//   [11..12] Modbus CRC, low byte first.
// The value is the one that the packet kind names; the second float is the input signal.
#pragma once

#include <cstdint>
#include <cstring>

#include "device/crc16.h"

namespace tablo {

constexpr int kPacketSize = 13;
constexpr uint8_t kFunction = 0x10;
constexpr int kPacketKinds = 12;

struct Packet {
  uint8_t address = 0;
  uint8_t function = kFunction;
  uint8_t kind = 0;
  float value = 0.0f;
  float second = 0.0f;
};

inline void PutFloat(uint8_t* out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  out[0] = static_cast<uint8_t>(bits >> 24);
  out[1] = static_cast<uint8_t>(bits >> 16);
  out[2] = static_cast<uint8_t>(bits >> 8);
  out[3] = static_cast<uint8_t>(bits);
}

inline float GetFloat(const uint8_t* in) {
  const uint32_t bits = (static_cast<uint32_t>(in[0]) << 24) |
                        (static_cast<uint32_t>(in[1]) << 16) | (static_cast<uint32_t>(in[2]) << 8) |
                        in[3];
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline void Encode(const Packet& packet, uint8_t (&out)[kPacketSize]) {
  out[0] = packet.address;
  out[1] = packet.function;
  out[2] = packet.kind;
  PutFloat(out + 3, packet.value);
  PutFloat(out + 7, packet.second);
  AppendModbusCrc(out, kPacketSize - 2);
}

// True when the bytes are a whole packet with a good CRC.
inline bool Decode(const uint8_t* in, int length, Packet& packet) {
  if (length != kPacketSize || ModbusCrc16(in, kPacketSize) != 0) return false;
  packet.address = in[0];
  packet.function = in[1];
  packet.kind = in[2];
  packet.value = GetFloat(in + 3);
  packet.second = GetFloat(in + 7);
  return true;
}

}  // namespace tablo
