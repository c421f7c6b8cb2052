/*
 * Holds the simulated device's holding registers in a map keyed by address, accepting only
 * addresses that belong to a register table field, and supplies the identity texts and address
 * checks. The constructor seeds each holding register up to HR_uart2_tUart with 0 and then sets
 * defaults, taking the bus address and speed code from the caller. get32 and set32 keep the high
 * word at reg and the low word at reg + 1; getFloat and setFloat reuse them on a float's bit
 * pattern.
 */
#include "sim/registers.h"

#include <cstring>

#include "device/register_map.h"
#include "device/register_table.h"

namespace sim {

// "R740ТМ" with the Cyrillic Т and М of Windows-1251.
const char kDeviceName[] = "R740\xD2\xCC";
const char kDeviceVersion[] = "SW1.3 HW2";

// Every holding register belongs to a field of the table.
bool IsHoldingRegister(uint16_t reg) { return regtable::FieldForRegister(reg) != nullptr; }

// Everything from 0 up to IR_izm_znSCL + 1 counts, including registers that read 0, plus the name
// and version blocks.
bool IsInputRegister(uint16_t reg) {
  return reg <= reg::IR_izm_znSCL + 1 ||
         (reg >= reg::IR_name && reg < reg::IR_name + reg::kTextRegisters) ||
         (reg >= reg::IR_version && reg < reg::IR_version + reg::kTextRegisters);
}

// The kind and the range are written one after the other, so each is checked alone; a pair
// of registers takes any words.
uint8_t CheckHoldingWrite(uint16_t reg, uint16_t value) {
  // 0 means accepted; an unknown address and a rejected value give different exception codes.
  const regtable::Field* field = regtable::FieldForRegister(reg);
  if (!field) return kIllegalAddress;
  return regtable::Accepts(*field, reg, value) ? 0 : kIllegalValue;
}

uint16_t TextRegister(const char* text, int index) {
  // Two characters per register, the first in the high byte, zeros past the end: "SW1.3 HW2" at
  // index 4 gives '2' << 8 with a zero low byte.
  const size_t length = std::strlen(text);
  const size_t at = static_cast<size_t>(index) * 2;
  const uint8_t high = at < length ? static_cast<uint8_t>(text[at]) : 0;
  const uint8_t low = at + 1 < length ? static_cast<uint8_t>(text[at + 1]) : 0;
  return static_cast<uint16_t>((high << 8) | low);
}

HoldingRegisters::HoldingRegisters(uint8_t address, uint8_t speedCode) {
  for (uint32_t r = 0; r <= reg::HR_uart2_tUart; ++r) {
    // Registers past HR_uart2_tUart are not seeded; get returns 0 for any absent register.
    if (IsHoldingRegister(static_cast<uint16_t>(r))) values_[static_cast<uint16_t>(r)] = 0;
  }
  set(reg::HR_typ_transformer, 0);
  set(reg::HR_inp_range, 3);    // 0...100 V
  set(reg::HR_typ_output1, 2);  // 4...20 mA
  set(reg::HR_typ_output2, 1);  // 0...20 mA
  set(reg::HR_nominalI_for75mB, 100);
  set(reg::HR_varCalcFreq, 1);
  set(reg::HR_kol_rejectbits, 3);
  set32(reg::HR_MinFreq, 250000);
  set32(reg::HR_MaxFreq, 750000);
  // Stored duties a little off the output stage's ideal points, so calibration has a job.
  const uint16_t duties[12] = {812, 300, 1600, 3018, 2300, 3600, 784, 300, 1600, 2969, 2300, 3600};
  // Twelve words from HR_PWML1 on, six per output, matching the 6 * c stride Measure reads.
  for (int i = 0; i < 12; ++i) set(static_cast<uint16_t>(reg::HR_PWML1 + i), duties[i]);
  setFloat(reg::HR_minSCL, 0.0f);
  setFloat(reg::HR_maxSCL, 100.0f);
  set(reg::HR_num_parMI_forInput, 0);
  set(reg::HR_num_parMI_forOutput1, 4);
  set(reg::HR_num_parMI_forOutput2, 5);
  set(reg::HR_kTransI, 100);
  set(reg::HR_kTransU, 1);
  set(reg::HR_ResI, 1);
  set(reg::HR_ResU, 2);
  set(reg::HR_int_sysnum, address);
  set(reg::HR_int_scor, speedCode);
  set(reg::HR_int_parity, 0);
  set(reg::HR_int_stopbit, 1);
  set(reg::HR_uart2_sysnum, 1);
  set(reg::HR_uart2_scor, 2);
  set(reg::HR_uart2_parity, 0);
  set(reg::HR_uart2_stopbit, 1);
  set(reg::HR_uart2_tUart, 500);
}

uint16_t HoldingRegisters::get(uint16_t reg) const {
  auto it = values_.find(reg);
  return it == values_.end() ? 0 : it->second;
}

void HoldingRegisters::set(uint16_t reg, uint16_t value) {
  // Writes to an address outside the table are ignored.
  if (IsHoldingRegister(reg)) values_[reg] = value;
}

uint32_t HoldingRegisters::get32(uint16_t reg) const {
  // Words 0x0003 and 0xD090 give 0x3D090 = 250000.
  return (static_cast<uint32_t>(get(reg)) << 16) | get(static_cast<uint16_t>(reg + 1));
}

void HoldingRegisters::set32(uint16_t reg, uint32_t value) {
  set(reg, static_cast<uint16_t>(value >> 16));
  set(static_cast<uint16_t>(reg + 1), static_cast<uint16_t>(value & 0xFFFF));
}

float HoldingRegisters::getFloat(uint16_t reg) const {
  const uint32_t bits = get32(reg);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void HoldingRegisters::setFloat(uint16_t reg, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  set32(reg, bits);
}

}  // namespace sim
