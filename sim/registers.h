// The device's own registers: the holding registers with their defaults and the checks a
// write must pass, the map of input registers, and the name and version texts.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace sim {

// Modbus exception codes.
constexpr uint8_t kIllegalFunction = 1;
constexpr uint8_t kIllegalAddress = 2;
constexpr uint8_t kIllegalValue = 3;

constexpr uint16_t kTimerTop = 4000;  // ICR1 of the PWM timer

bool IsHoldingRegister(uint16_t reg);
bool IsInputRegister(uint16_t reg);
// 0 when the device accepts value in reg, else the exception code (3).
uint8_t CheckHoldingWrite(uint16_t reg, uint16_t value);

// Name and version texts, Windows-1251, ten bytes each, high byte of a register first.
extern const char kDeviceName[];
extern const char kDeviceVersion[];
uint16_t TextRegister(const char* text, int index);  // index 0..4

class HoldingRegisters {
 public:
  // Defaults of a device at address with speed code.
  HoldingRegisters(uint8_t address, uint8_t speedCode);

  uint16_t get(uint16_t reg) const;
  void set(uint16_t reg, uint16_t value);  // no check
  uint32_t get32(uint16_t reg) const;      // reg holds the high word
  void set32(uint16_t reg, uint32_t value);
  float getFloat(uint16_t reg) const;
  void setFloat(uint16_t reg, float value);

 private:
  std::map<uint16_t, uint16_t> values_;
};

}  // namespace sim
