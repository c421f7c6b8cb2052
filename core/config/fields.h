// The transducer's configuration: every holding register that the tool writes, with its
// meaning, its range and the order in which a restore writes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/device_image.h"
#include "device/register_table.h"

namespace config {

using FieldKind = regtable::FieldKind;
using FieldGroup = regtable::FieldGroup;
// key, reg, kind, group, min, max, label, unit and the selector items come from the table.
using ConfigField = regtable::Field;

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
// What a person reads for the field: "«заказанный диапазон, min» (HR 10)".
std::string FieldName(const ConfigField& field);

}  // namespace config
