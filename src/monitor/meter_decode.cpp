#include "monitor/meter_decode.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lib/modbuslib/modbuslib.h"
#include "link/main_link.h"

uint8_t ReceiveBuffer[kReceiveBufferSize] = {};
uint32_t ReceivedCount = 0;
uint8_t Uart2DataReceived = 0;
float Uart2Value = 0.0f;
meter::Packet MeterPacket = [] {
  meter::Packet p;
  p.function = 0;
  p.byteCount = 0;
  return p;
}();
float MeterValues[3] = {0.0f, 0.0f, 0.0f};
uint32_t DisplayValue = 0;

MonitorRecords CurrentMonitorRecords() {
  MonitorRecords r;
  std::memcpy(r.buffer, ReceiveBuffer, sizeof r.buffer);
  r.receivedCount = ReceivedCount;
  r.dataReceived = Uart2DataReceived;
  r.value = Uart2Value;
  r.packet = MeterPacket;
  std::memcpy(r.values, MeterValues, sizeof r.values);
  r.displayValue = DisplayValue;
  return r;
}

void StoreMonitorRecords(const MonitorRecords& r) {
  std::memcpy(ReceiveBuffer, r.buffer, sizeof ReceiveBuffer);
  ReceivedCount = r.receivedCount;
  Uart2DataReceived = r.dataReceived;
  Uart2Value = r.value;
  MeterPacket = r.packet;
  std::memcpy(MeterValues, r.values, sizeof MeterValues);
  DisplayValue = r.displayValue;
}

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
  const uint8_t n = link.rxCount;
  if (n < meter::kPacketSize) return 65535;
  if (buffer[0] != link.address) return 7;
  if (CRC16n(buffer, kReceiveBufferSize - 1, n, 0) != 0) return 6;
  meter::Unpack(buffer, packet);
  float decoded[3];
  // Kinds without values of their own keep the previous ones.
  if (meter::KindValues(packet, kind.packet, kind.params, decoded)) {
    std::memcpy(values, decoded, sizeof values);
  }
  return 0;
}

uint16_t DecodeMeterPacket(const LinkParams& link, const uint8_t* buffer) {
  return DecodeMeterPacket(link, buffer, MeterKindOf(Image), MeterPacket, MeterValues);
}

float MeterValue(uint8_t selector) { return meter::MeterValue(MeterPacket, selector); }

void ResetMonitorRecords() {
  std::memset(ReceiveBuffer, 0, sizeof ReceiveBuffer);
  ReceivedCount = 0;
  Uart2DataReceived = 0;
  Uart2Value = 0.0f;
  MeterPacket = meter::Packet{};
  MeterPacket.function = 0;
  MeterPacket.byteCount = 0;
  std::memset(MeterValues, 0, sizeof MeterValues);
  DisplayValue = 0;
}

namespace {

// printf in the C locale whatever the user's is; the only separator is then '.'.
std::string CFormat(const char* pattern, double value) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const locale_t previous = uselocale(cLocale);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  uselocale(previous);
  return buffer;
}

}  // namespace

std::string GeneralFloatText(double value, char decimalPoint) {
  std::string text;
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-5 && magnitude < 1e-4) {
    // Still fixed-point down to 0.00001; printf's %G switches a decade earlier.
    text = CFormat("%.19f", value);
    text.erase(text.find_last_not_of('0') + 1);
  } else {
    text = CFormat("%.15G", value);
    const size_t e = text.find('E');
    if (e != std::string::npos) {
      // "1.5E-07" reads "1.5E-7", "1E+20" reads "1E20".
      std::string exponent = text.substr(e + 1);
      const bool negative = !exponent.empty() && exponent[0] == '-';
      if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
      exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
      text = text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
    }
  }
  for (char& c : text) {
    if (c == '.') c = decimalPoint;
  }
  return text;
}

std::vector<std::string> MeterListingLines(char decimalPoint) {
  const meter::Packet& p = MeterPacket;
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
  lines.push_back(GeneralFloatText(MeterValues[0], decimalPoint) + "  " +
                  GeneralFloatText(MeterValues[1], decimalPoint) + "  " +
                  GeneralFloatText(MeterValues[2], decimalPoint));
  return lines;
}
