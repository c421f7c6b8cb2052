/*
 * Turns the bytes of a UART2 meter read into a decoded packet and three values, and turns the
 * records kept after a check into text lines. MeterKindOf collects from the device image the
 * packet kind and parameter numbers that DecodeMeterPacket hands to meter::KindValues.
 * DecodeMeterPacket checks length, address and CRC, in that order, before it unpacks anything.
 * GeneralFloatText formats in the C locale and then swaps in the caller's separator;
 * MeterListingLines uses it for its last line.
 */
#include "monitor/meter_decode.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "modbuslib/modbuslib.h"

MeterKind MeterKindOf(const DeviceImage& image) {
  MeterKind kind;
  kind.packet = image.packetUart2;
  kind.params[0] = image.num_parMI_forInput;
  kind.params[1] = image.num_parMI_forOutput1;
  kind.params[2] = image.num_parMI_forOutput2;
  return kind;
}

uint16_t DecodeMeterPacket(const LinkParams& link, const uint8_t* buffer, const MeterKind& kind,
                           meter::Packet& packet, float (&values)[3]) {
  // The checks run in order, so a short read reports 65535 even when its first byte also carries a
  // wrong address.
  const uint8_t n = link.rxCount;
  if (n < meter::kPacketSize) return 65535;
  if (buffer[0] != link.address) return 7;
  // Reached only after length and address pass; any nonzero CRC16n result gives 6 and leaves
  // packet and values as they were.
  if (CRC16n(buffer, kReceiveBufferSize - 1, n, 0) != 0) return 6;
  // On status 0 packet always holds the new bytes, even when the values are kept.
  meter::Unpack(buffer, packet);
  float decoded[3];
  // Kinds without values of their own keep the previous ones.
  if (meter::KindValues(packet, kind.packet, kind.params, decoded)) {
    // Going through decoded means values changes only when KindValues reports success.
    std::memcpy(values, decoded, sizeof values);
  }
  return 0;
}

namespace {

// printf in the C locale whatever the user's is; the only separator is then '.'.
std::string CFormat(const char* pattern, double value) {
  // Created on the first call and shared by all later ones; uselocale switches only the calling
  // thread, so other threads keep their locale.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const locale_t previous = uselocale(cLocale);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  // The thread's own locale is restored before returning.
  uselocale(previous);
  return buffer;
}

}  // namespace

std::string GeneralFloatText(double value, char decimalPoint) {
  std::string text;
  const double magnitude = std::fabs(value);
  // Example: 0.000025 prints as "0.0000250000000000000", and trimming the zeros leaves "0.000025";
  // a nonzero digit always remains in this range.
  if (magnitude >= 1e-5 && magnitude < 1e-4) {
    // Still fixed-point down to 0.00001; printf's %G switches a decade earlier.
    text = CFormat("%.19f", value);
    text.erase(text.find_last_not_of('0') + 1);
  } else {
    // Example: 1.5e-7 gives "1.5E-07", and 100 gives "100" with no exponent.
    text = CFormat("%.15G", value);
    const size_t e = text.find('E');
    if (e != std::string::npos) {
      // "1.5E-07" reads "1.5E-7", "1E+20" reads "1E20".
      std::string exponent = text.substr(e + 1);
      const bool negative = !exponent.empty() && exponent[0] == '-';
      if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
      // The last character is never erased, so "00" becomes "0" while "07" becomes "7".
      exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
      text = text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
    }
  }
  // In the C locale the only '.' is the decimal point, so this replaces only that.
  for (char& c : text) {
    if (c == '.') c = decimalPoint;
  }
  return text;
}

std::vector<std::string> MeterListingLines(const MonitorRecords& records, char decimalPoint) {
  const meter::Packet& p = records.MeterPacket;
  const float(&values)[3] = records.MeterValues;
  // Numbers joined by single blanks, starting with the word Wfirst.
  auto words = [&p](int first, int last) {
    std::string s;
    for (int k = first; k <= last; ++k) {
      if (k > first) s += ' ';
      s += std::to_string(p.W[k]);
    }
    return s;
  };
  std::vector<std::string> lines;
  lines.push_back("Uar: " + words(1, 3) + "  Iar: " + words(4, 6));
  lines.push_back("Pr: " + words(7, 10));
  lines.push_back("Qr:" + words(11, 14));
  lines.push_back("Sr:" + words(15, 18));
  lines.push_back("F:" + words(19, 19) + "  Uabr:" + words(20, 22));
  lines.push_back(words(23, 25));
  lines.push_back("Ur:" + words(26, 28));
  lines.push_back("cos:" + words(29, 32));
  lines.push_back("kI:" + words(33, 36));
  lines.push_back("cs=" + std::to_string(p.crc));
  // The last line gives the three values, separated by two blanks.
  lines.push_back(GeneralFloatText(values[0], decimalPoint) + "  " +
                  GeneralFloatText(values[1], decimalPoint) + "  " +
                  GeneralFloatText(values[2], decimalPoint));
  return lines;
}
