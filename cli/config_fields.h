// The transducer's configuration: every holding register that the tool writes, with its
// meaning, its range and the order in which a restore writes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/device/device_image.h"

namespace cli {

enum class FieldKind {
  Code,     // one register, a small code or number held in 8 bits
  Word,     // one register, unsigned 16-bit
  Long,     // two registers, unsigned 32-bit, high word first
  Float,    // two registers, IEEE-754 single, high word first
  Receiver  // HR 48: receiver kind * 256 + packet kind
};

enum class FieldGroup { Input, Calibration, Duties, Forwarding, Mode, Uart2Line, Rs485Line };

struct ConfigField {
  const char* key;  // the device image's field name
  uint16_t reg;
  FieldKind kind;
  FieldGroup group;
  uint32_t min;
  uint32_t max;
  const char* label;  // what it is, in the window's words
  const char* unit;   // empty when none
};

// In the order a restore writes them: the configuration, the operating mode, the UART2
// line, then the RS-485 line (parity, stop bits, address, speed last).
const std::vector<ConfigField>& ConfigFields();
const ConfigField* FindField(const std::string& key);

// Float fields hold the IEEE-754 bit pattern.
uint32_t FieldValue(const DeviceImage& image, const ConfigField& field);
// The value as a number for a person or a file ("0.1" for a float, "259" for HR 48).
std::string FieldNumber(const ConfigField& field, uint32_t value);
// The value's meaning: the selector item, the baud of a speed code, "" when the number says it.
std::string FieldMeaning(const ConfigField& field, uint32_t value);
// Empty when the value is one the device takes, else the reason.
std::string FieldRangeError(const ConfigField& field, uint32_t value);
int FieldRegisterCount(const ConfigField& field);
bool IsDutyField(const ConfigField& field);
// HR 12-27: the input calibration points and the PWM duties, each unit's own.
bool IsCalibrationField(const ConfigField& field);

// A register's name as "HR 12-13".
std::string RegisterName(const ConfigField& field);

}  // namespace cli
