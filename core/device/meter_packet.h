// The 77-byte packet that the transducer sends a meter on UART2, framed like a Modbus RTU
// reply: [0] address, [1] function, [2] byte count, then W1..W36 (unsigned 16-bit, high
// byte first, Wk in bytes 2k+1 and 2k+2), then the Modbus CRC, low byte first.
// W33..W36 are the coefficients K1..K4: KI = K1*K3, KU = K2*K4, KP = KI*KU.
// The simulator encodes with this header and the monitor decodes with it.
#pragma once

#include <cmath>
#include <cstdint>

#include "device/crc16.h"

namespace meter {

constexpr int kPacketSize = 77;
constexpr int kWords = 36;
constexpr uint8_t kFunction = 0x03;
constexpr uint8_t kByteCount = 2 * kWords;  // 72
constexpr int kPacketKinds = 5;
// Word numbers (1-based, as W1..W36) of the coefficients.
constexpr int kK1 = 33;
constexpr int kK2 = 34;
constexpr int kK3 = 35;
constexpr int kK4 = 36;

// Byte offset of the high byte of Wk (k = 1..36).
constexpr int WordOffset(int k) { return 2 * k + 1; }
constexpr int kCrcOffset = kPacketSize - 2;

struct Packet {
  uint8_t address = 0;
  uint8_t function = kFunction;
  uint8_t byteCount = kByteCount;
  uint16_t W[kWords + 1] = {};  // W[1]..W[36]; W[0] unused
  uint16_t crc = 0;             // byte 75 + 256 * byte 76

  uint16_t K(int n) const { return W[kK1 - 1 + n]; }  // n = 1..4
};

struct Coefficients {
  float KI = 0.0f;
  float KU = 0.0f;
  float KP = 0.0f;
};

inline Coefficients CoefficientsOf(const Packet& packet) {
  Coefficients c;
  const uint64_t ki = static_cast<uint64_t>(packet.K(1)) * packet.K(3);
  const uint64_t ku = static_cast<uint64_t>(packet.K(2)) * packet.K(4);
  c.KI = static_cast<float>(ki);
  c.KU = static_cast<float>(ku);
  c.KP = c.KI * c.KU;
  return c;
}

// Fills the CRC too.
inline void Encode(Packet& packet, uint8_t (&out)[kPacketSize]) {
  out[0] = packet.address;
  out[1] = packet.function;
  out[2] = packet.byteCount;
  for (int k = 1; k <= kWords; ++k) {
    out[WordOffset(k)] = static_cast<uint8_t>(packet.W[k] >> 8);
    out[WordOffset(k) + 1] = static_cast<uint8_t>(packet.W[k] & 0xFF);
  }
  AppendModbusCrc(out, kCrcOffset);
  packet.crc = static_cast<uint16_t>(out[kCrcOffset] | (out[kCrcOffset + 1] << 8));
}

// Unpacks the fields; checks nothing (the caller checks address, length and CRC first).
inline void Unpack(const uint8_t* in, Packet& packet) {
  packet.address = in[0];
  packet.function = in[1];
  packet.byteCount = in[2];
  for (int k = 1; k <= kWords; ++k) {
    packet.W[k] = static_cast<uint16_t>((in[WordOffset(k)] << 8) | in[WordOffset(k) + 1]);
  }
  packet.crc = static_cast<uint16_t>(in[kCrcOffset] | (in[kCrcOffset + 1] << 8));
}

// True for a whole packet whose CRC is good.
inline bool Decode(const uint8_t* in, int length, Packet& packet) {
  if (length != kPacketSize || ModbusCrc16(in, kPacketSize) != 0) return false;
  Unpack(in, packet);
  return true;
}

// How a field is scaled: value = W[word] * coefficient / divisor.
enum class Coef { None, KI, KU, KP, Raw };
struct Scale {
  int word;  // 1..36
  Coef coef;
  double divisor;
};

// The scaling of the meter's parameter number (selector); 22..24 and 36 and above read
// as selector 0, 32..35 are the coefficients themselves.
inline Scale ScaleOf(int selector) {
  if (selector >= 0 && selector <= 2) return {selector + 1, Coef::KU, 1000.0};
  if (selector >= 3 && selector <= 5) return {selector + 1, Coef::KI, 1000000.0};
  if (selector >= 6 && selector <= 17) return {selector + 1, Coef::KP, 100000.0};
  if (selector == 18) return {19, Coef::None, 1000.0};
  if (selector >= 19 && selector <= 21) return {selector + 1, Coef::KU, 1000.0};
  if (selector == 25) return {26, Coef::KU, 1000.0};
  if (selector == 26) return {27, Coef::KI, 1000000.0};
  if (selector == 27) return {28, Coef::KU, 1000.0};
  if (selector >= 28 && selector <= 31) return {selector + 1, Coef::None, 1000.0};
  if (selector >= 32 && selector <= 35) return {selector + 1, Coef::Raw, 1.0};
  return {1, Coef::KU, 1000.0};
}

inline double CoefValue(const Coefficients& c, Coef coef) {
  switch (coef) {
    case Coef::KI:
      return c.KI;
    case Coef::KU:
      return c.KU;
    case Coef::KP:
      return c.KP;
    default:
      return 1.0;
  }
}

// One field, scaled, computed in double and rounded to float at the end.
inline float ScaledWord(const Packet& packet, const Coefficients& c, int word, Coef coef,
                        double divisor) {
  return static_cast<float>(static_cast<double>(packet.W[word]) * CoefValue(c, coef) / divisor);
}

inline float MeterValue(const Packet& packet, int selector) {
  const Scale s = ScaleOf(selector);
  return ScaledWord(packet, CoefficientsOf(packet), s.word, s.coef, s.divisor);
}

// The three values a packet kind yields; false for a kind without values (5 and above).
// params are the meter's parameter numbers for the input, output 1 and output 2.
inline bool KindValues(const Packet& packet, int kind, const uint8_t (&params)[3],
                       float (&values)[3]) {
  const Coefficients c = CoefficientsOf(packet);
  switch (kind) {
    case 0:
      values[0] = ScaledWord(packet, c, 7, Coef::KP, 100000.0);
      values[1] = ScaledWord(packet, c, 11, Coef::KP, 100000.0);
      values[2] = ScaledWord(packet, c, 27, Coef::KI, 1000000.0);
      return true;
    case 1:
    case 2:
      values[0] = ScaledWord(packet, c, 1, Coef::KU, 1000.0);
      values[1] = ScaledWord(packet, c, 2, Coef::KU, 1000.0);
      values[2] = ScaledWord(packet, c, 3, Coef::KU, 1000.0);
      return true;
    case 3:
      // The current of this kind is divided by 1000, not by 1 000 000.
      values[0] = ScaledWord(packet, c, 1, Coef::KU, 1000.0);
      values[1] = ScaledWord(packet, c, 4, Coef::KI, 1000.0);
      values[2] = ScaledWord(packet, c, 7, Coef::KP, 100000.0);
      return true;
    case 4:
      for (int i = 0; i < 3; ++i) values[i] = MeterValue(packet, params[i]);
      return true;
    default:
      return false;
  }
}

// The word that carries value through a field scaled by coef/divisor: rounded, clamped to
// 0..65535 (the fields are unsigned); 0 when the coefficient is 0.
inline uint16_t WordFor(double value, double coefficient, double divisor) {
  if (!(coefficient > 0.0) || !std::isfinite(value)) return 0;
  const double w = std::round(value * divisor / coefficient);
  if (w <= 0.0) return 0;
  if (w >= 65535.0) return 65535;
  return static_cast<uint16_t>(w);
}

}  // namespace meter
