#include "sim/registers.h"

#include <cstring>

#include "lib/device/register_map.h"

namespace sim {

// "R740ТМ" with the Cyrillic Т and М of Windows-1251.
const char kDeviceName[] = "R740\xD2\xCC";
const char kDeviceVersion[] = "SW1.3 HW2";

bool IsHoldingRegister(uint16_t reg) {
  return reg <= reg::HR_maxSCL + 1 || (reg >= reg::HR_fAverPWM && reg <= reg::HR_ResU) ||
         (reg >= reg::HR_int_sysnum && reg <= reg::HR_uart2_tUart);
}

bool IsInputRegister(uint16_t reg) {
  return reg <= reg::IR_izm_znSCL + 1 ||
         (reg >= reg::IR_name && reg < reg::IR_name + reg::kTextRegisters) ||
         (reg >= reg::IR_version && reg < reg::IR_version + reg::kTextRegisters);
}

namespace {
bool InRange(uint16_t value, uint16_t low, uint16_t high) { return value >= low && value <= high; }
}  // namespace

uint8_t CheckHoldingWrite(uint16_t reg, uint16_t value) {
  if (!IsHoldingRegister(reg)) return kIllegalAddress;
  bool ok = true;
  switch (reg) {
    case reg::HR_typ_transformer:
      ok = value <= 1;
      break;
    // The kind and the range are written one after the other, so each is checked alone.
    case reg::HR_inp_range:
      ok = value <= 11;
      break;
    case reg::HR_typ_output1:
    case reg::HR_typ_output2:
      ok = value <= 3;
      break;
    case reg::HR_varDiapFreq:
      ok = value <= 1;
      break;
    case reg::HR_st_main:
      ok = value <= 8;
      break;
    case reg::HR_eprom_cmd:
      ok = value == reg::kEepromStoreCommand;
      break;
    case reg::HR_varCalcFreq:
      ok = value <= 2;
      break;
    case reg::HR_vartFreqUpdate:
      ok = value <= 6;
      break;
    case reg::HR_enableUart2:
      ok = value <= 1;
      break;
    case reg::HR_kol_rejectbits:
      ok = value <= 10;
      break;
    case reg::HR_fAverPWM:
      ok = value <= 1;
      break;
    case reg::HR_Uart2Packet: {
      const uint16_t receiver = value >> 8, kind = value & 0xFF;
      ok = (receiver == 0 && kind <= 11) || (receiver == 1 && kind <= 4);
      break;
    }
    case reg::HR_num_parMI_forInput:
    case reg::HR_num_parMI_forOutput1:
    case reg::HR_num_parMI_forOutput2:
      ok = value <= 31;
      break;
    case reg::HR_int_sysnum:
    case reg::HR_uart2_sysnum:
      ok = InRange(value, 1, 247);
      break;
    case reg::HR_int_scor:
    case reg::HR_uart2_scor:
      ok = InRange(value, 1, 6);
      break;
    case reg::HR_int_parity:
    case reg::HR_uart2_parity:
      ok = value <= 2;
      break;
    case reg::HR_int_stopbit:
    case reg::HR_uart2_stopbit:
      ok = InRange(value, 1, 2);
      break;
    case reg::HR_uart2_tUart:
      ok = InRange(value, 500, 1000);
      break;
    default:
      break;  // nominal current, calibration, duties, scale, ratios: any value
  }
  return ok ? 0 : kIllegalValue;
}

uint16_t TextRegister(const char* text, int index) {
  const size_t length = std::strlen(text);
  const size_t at = static_cast<size_t>(index) * 2;
  const uint8_t high = at < length ? static_cast<uint8_t>(text[at]) : 0;
  const uint8_t low = at + 1 < length ? static_cast<uint8_t>(text[at + 1]) : 0;
  return static_cast<uint16_t>((high << 8) | low);
}

HoldingRegisters::HoldingRegisters(uint8_t address, uint8_t speedCode) {
  for (uint32_t r = 0; r <= reg::HR_uart2_tUart; ++r) {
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
  if (IsHoldingRegister(reg)) values_[reg] = value;
}

uint32_t HoldingRegisters::get32(uint16_t reg) const {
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
