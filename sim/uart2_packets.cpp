#include "sim/uart2_packets.h"

#include "device/register_map.h"
#include "device/tablo_packet.h"

namespace sim {

float DisplayBoardValue(const Measurement& m, int kind) {
  switch (kind % 6) {
    case 0:
      return m.voltage;
    case 1:
      return m.current;
    case 2:
      return m.output[0];
    case 3:
      return m.output[1];
    case 4:
      return m.scaled;
    default:
      return static_cast<float>(m.level);
  }
}

namespace {

void Put(meter::Packet& p, const meter::Coefficients& c, int selector, double value) {
  const meter::Scale s = meter::ScaleOf(selector);
  if (s.coef == meter::Coef::Raw) return;  // the coefficients carry themselves
  p.W[s.word] = meter::WordFor(value, meter::CoefValue(c, s.coef), s.divisor);
}

}  // namespace

meter::Packet MeterPacketFor(const HoldingRegisters& hr, const Measurement& m) {
  meter::Packet p;
  p.address = static_cast<uint8_t>(hr.get(reg::HR_uart2_sysnum));
  p.W[meter::kK1] = hr.get(reg::HR_kTransI);
  p.W[meter::kK2] = hr.get(reg::HR_kTransU);
  p.W[meter::kK3] = hr.get(reg::HR_ResI);
  p.W[meter::kK4] = hr.get(reg::HR_ResU);
  const meter::Coefficients c = meter::CoefficientsOf(p);

  const double u = m.volts, i = m.amperes;
  const double out1 = m.output[0] / 1000.0, out2 = m.output[1] / 1000.0;
  // One DC input: the three phases alike, active power the ordered-range value,
  // no reactive power, power factor 1.
  for (int s = 0; s <= 2; ++s) Put(p, c, s, u);           // W1..W3  Ua Ub Uc
  Put(p, c, 3, i);                                        // W4      I
  Put(p, c, 4, out1);                                     // W5      output 1, A
  Put(p, c, 5, out2);                                     // W6      output 2, A
  for (int s = 6; s <= 9; ++s) Put(p, c, s, m.scaled);    // W7..W10  P
  for (int s = 14; s <= 17; ++s) Put(p, c, s, m.scaled);  // W15..W18 S (W11..W14 Q = 0)
  Put(p, c, 18, 50.0);                                    // W19     F, Hz
  p.W[23] = static_cast<uint16_t>(meter::WordFor(m.inputSignal, 1.0, 1.0));  // listed only
  p.W[24] = m.ocr[0];
  p.W[25] = m.ocr[1];
  Put(p, c, 25, u);                                  // W26
  Put(p, c, 26, i);                                  // W27
  Put(p, c, 27, u);                                  // W28
  for (int s = 28; s <= 31; ++s) Put(p, c, s, 1.0);  // W29..W32 cos
  // The universal kind: the input and both outputs where the meter's parameter numbers say.
  if ((hr.get(reg::HR_Uart2Packet) & 0xFF) == 4) {
    Put(p, c, hr.get(reg::HR_num_parMI_forInput), m.currentInput ? i : u);
    Put(p, c, hr.get(reg::HR_num_parMI_forOutput1), out1);
    Put(p, c, hr.get(reg::HR_num_parMI_forOutput2), out2);
  }
  return p;
}

std::vector<uint8_t> Uart2Packet(const HoldingRegisters& hr, const Measurement& m) {
  const uint16_t setting = hr.get(reg::HR_Uart2Packet);
  if ((setting >> 8) == 0) {
    tablo::Packet packet;
    packet.address = static_cast<uint8_t>(hr.get(reg::HR_uart2_sysnum));
    packet.kind = static_cast<uint8_t>(setting & 0xFF);
    packet.value = DisplayBoardValue(m, packet.kind);
    packet.second = m.inputSignal;
    uint8_t bytes[tablo::kPacketSize];
    tablo::Encode(packet, bytes);
    return std::vector<uint8_t>(bytes, bytes + tablo::kPacketSize);
  }
  meter::Packet packet = MeterPacketFor(hr, m);
  uint8_t bytes[meter::kPacketSize];
  meter::Encode(packet, bytes);
  return std::vector<uint8_t>(bytes, bytes + meter::kPacketSize);
}

}  // namespace sim
