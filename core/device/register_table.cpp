/*
 * Holds the transducer's holding-register fields and input-register fields as constant arrays,
 * with lookups over them and the register reads that fill the device image. A field is found by
 * key or by any register it covers, so the low word of a pair leads to the same field. Accepts
 * checks one written word against its field's bounds or item list, and OfferMin/OfferMax narrow
 * the span the window's adjuster offers. Input fields point into DeviceImage by offset; the
 * voltage and current take their unit from the input range item that the HR 1 code selects. There
 * is no state beyond the arrays, and each lookup scans in array order, so the first match wins.
 */
#include "device/register_table.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "device/device_image.h"

namespace regtable {
namespace {

using K = FieldKind;
using G = FieldGroup;
// Upper bounds for Word and Long fields, which take any 16-bit or 32-bit value.
constexpr uint32_t kU16 = 0xFFFF;
constexpr uint32_t kU32 = 0xFFFFFFFF;

// Builds a List over a whole array, so its count always follows the array's length when entries
// are added.
template <typename T, size_t N>
constexpr List<T> L(const T (&a)[N]) {
  return {a, N};
}

constexpr Item kInputKinds[] = {{0, "напряжение"}, {1, "ток"}};
constexpr Unit kMillivolts = Unit::Millivolts;
constexpr Unit kVolts = Unit::Volts;
constexpr Unit kMilliamperes = Unit::Milliamperes;
constexpr Unit kNoUnit = Unit::None;
// The 75 mV ranges measure a shunt: the voltage in mV and the current through it in A (HR 4
// gives its nominal current).
constexpr Item kRanges[] = {
    {0, "-75...+75мВ", -75, 75, kMillivolts, kMillivolts, Unit::Amperes},
    {1, "0...75мВ", 0, 75, kMillivolts, kMillivolts, Unit::Amperes},
    {2, "0...60В", 0, 60, kVolts, kVolts, kNoUnit},
    {3, "0...100В", 0, 100, kVolts, kVolts, kNoUnit},
    {4, "0...150В", 0, 150, kVolts, kVolts, kNoUnit},
    {5, "0...250В", 0, 250, kVolts, kVolts, kNoUnit},
    {6, "0...500В", 0, 500, kVolts, kVolts, kNoUnit},
    {7, "0...1000В", 0, 1000, kVolts, kVolts, kNoUnit},
    {8, "0...5мА", 0, 5, kMilliamperes, kNoUnit, kMilliamperes},
    {9, "0...20мА", 0, 20, kMilliamperes, kNoUnit, kMilliamperes},
    {10, "4...20мА", 4, 20, kMilliamperes, kNoUnit, kMilliamperes},
    {11, "-5...+5мА", -5, 5, kMilliamperes, kNoUnit, kMilliamperes},
};
// Output kinds carry only their ends' unit; they name no voltage or current unit because they
// measure nothing.
constexpr Item kOutputs[] = {{0, "0...5мА", 0, 5, kMilliamperes},
                             {1, "0...20мА", 0, 20, kMilliamperes},
                             {2, "4...20мА", 4, 20, kMilliamperes},
                             {3, "-5...+5мА", -5, 5, kMilliamperes}};
constexpr Item kDiapFreq[] = {{0, "250-500-750"}, {1, "500-750кГц"}};
constexpr Item kModes[] = {{0, "рабочий режим"}, {1, "ШИМ1  0% "},  {2, "ШИМ1  100%"},
                           {3, "ШИМ2  0%"},      {4, "ШИМ2  100%"}, {5, "0,125"},
                           {6, "0,25"},          {7, "0,5"},        {8, "0,75"}};
constexpr Item kCalcFreq[] = {{0, "грубо"}, {1, "с усреднением"}, {2, "с фильтром шумов"}};
constexpr Item kPeriods[] = {{0, "100мс"}, {1, "200мс"}, {2, "250мс"}, {3, "500мс"},
                             {4, "20"},    {5, "40"},    {6, "50"}};
constexpr Item kEnable[] = {{0, "запрещена"}, {1, "разрешена"}};
constexpr Item kAverPwm[] = {{0, "текущ"}, {1, "усред"}};
constexpr Item kReceivers[] = {{kReceiverTablo, "на Табло "}, {kReceiverMeter, "на МИ"}};
// Packet kinds: the display board's first, then the meter's (value = receiver * 256 + kind).
constexpr size_t kTabloPackets = 12;
// The first kTabloPackets entries have high byte 0 (kReceiverTablo), the rest high byte 1.
// Uart2Packets splits the array at that count, so a new display-board packet must go before the
// 256 entries and raise kTabloPackets. FindItem on the Receiver field searches the whole array, so
// Accepts takes 257 (receiver 1, packet 1) but not 12.
constexpr Item kPackets[] = {
    {0, "Uвх. .. 2float"},
    {1, "I вх.  "},
    {2, "I вых1 "},
    {3, "I вых2"},
    {4, "заказПарам"},
    {5, "%"},
    {6, "Uвх. ..1float"},
    {7, "I вх."},
    {8, "I вых1"},
    {9, "I вых2"},
    {10, "заказПарам"},
    {11, "%"},
    {256, "ЗУВИ1.2 (P,Q,I) "},
    {257, "ЗУВИ2.х (UaUbUc)"},
    {258, "КЛ470.3  ..."},
    {259, "КЛ470.4  ..."},
    {260, "МИ (универсал)"},
};
// Copies the selector spelling from kParities so each code has one source. It relies on kParities
// keeping codes 0..2 at indexes 0..2.
constexpr Item kParityItems[] = {{kParities[0].value, kParities[0].itemText},
                                 {kParities[1].value, kParities[1].itemText},
                                 {kParities[2].value, kParities[2].itemText}};
constexpr Item kStopBits[] = {{1, "1"}, {2, "2"}};

// An empty list: begin and end are both nullptr, so loops over it run zero times and FindItem
// returns nullptr.
constexpr List<Item> kNone{};

// The adjusters of the PWM calibration keep near the output stage's working points.
constexpr uint32_t kLowDutyMin = 50, kLowDutyMax = 1900;
// Fields with offerMin equal to offerMax (here 0, 0) offer their full min..max instead.
constexpr uint32_t kHighDutyMin = 2100, kHighDutyMax = 3900;

// A field's key is its name in the device image, its register the HR_ constant of that name.
#define AT(name) offsetof(DeviceImage, name)
// F(PWML1) expands to "PWML1", reg::HR_PWML1 (16), offsetof(DeviceImage, PWML1). Every F entry
// therefore needs an HR_ constant and an image member of the same name. Uart2Packet is spelt out
// because its image member is deviceUart2.
#define F(name) #name, reg::HR_##name, AT(name)

// The order matters twice: Fields() returns it as the restore order, and FieldForRegister returns
// the first field covering a register. Float and Receiver fields keep min and max at 0 because
// Accepts never checks those bounds for them. eprom_cmd takes only 85. uart2_tUart offers
// 500..1000 in steps of 50.
constexpr Field kFields[] = {
    {F(typ_transformer), K::Code, G::Input, 0, 1, "входной сигнал", "", L(kInputKinds), 0, 0, 1},
    {F(inp_range), K::Code, G::Input, 0, 11, "диапазон входа", "", L(kRanges), 0, 0, 1},
    {F(typ_output1), K::Code, G::Input, 0, 3, "выход 1", "", L(kOutputs), 0, 0, 1},
    {F(typ_output2), K::Code, G::Input, 0, 3, "выход 2", "", L(kOutputs), 0, 0, 1},
    {F(nominalI_for75mB), K::Word, G::Input, 0, kU16, "номинальный ток (для 75мВ и -+75мВ)", "",
     kNone, 0, 0, 1},
    {F(varDiapFreq), K::Code, G::Input, 0, 1, "расчетный диапазон частот", "", L(kDiapFreq), 0, 0,
     1},
    {F(varCalcFreq), K::Code, G::Input, 0, 2, "вариант подсчета частоты", "", L(kCalcFreq), 0, 0,
     1},
    {F(vartFreqUpdate), K::Code, G::Input, 0, 6, "подсчет за", "", L(kPeriods), 0, 0, 1},
    {F(kol_rejectbits), K::Code, G::Input, 0, 10, "число отбрасываемых (для варианта сглаживания)",
     "", kNone, 0, 0, 1},
    {F(fAverPWM), K::Code, G::Input, 0, 1, "значение ШИМ", "", L(kAverPwm), 0, 0, 1},
    {F(minSCL), K::Float, G::Input, 0, 0, "заказанный диапазон, min", "", kNone, 0, 0, 1},
    {F(maxSCL), K::Float, G::Input, 0, 0, "заказанный диапазон, max", "", kNone, 0, 0, 1},
    {F(MinFreq), K::Long, G::Calibration, 0, kU32, "частота ПНЧ при 0%", "Гц", kNone, 0, 0, 1},
    {F(MaxFreq), K::Long, G::Calibration, 0, kU32, "частота ПНЧ при 100%", "Гц", kNone, 0, 0, 1},
    {F(PWML1), K::Word, G::Duties, 0, kU16, "ШИМ1, нижнее значение", "отсч.", kNone, kLowDutyMin,
     kLowDutyMax, 1},
    {F(minPWM1L), K::Word, G::Duties, 0, kU16, "ШИМ1, нижнее: минимум", "отсч.", kNone, 0, 0, 1},
    {F(maxPWM1L), K::Word, G::Duties, 0, kU16, "ШИМ1, нижнее: максимум", "отсч.", kNone, 0, 0, 1},
    {F(PWMH1), K::Word, G::Duties, 0, kU16, "ШИМ1, верхнее значение", "отсч.", kNone, kHighDutyMin,
     kHighDutyMax, 1},
    {F(minPWM1H), K::Word, G::Duties, 0, kU16, "ШИМ1, верхнее: минимум", "отсч.", kNone, 0, 0, 1},
    {F(maxPWM1H), K::Word, G::Duties, 0, kU16, "ШИМ1, верхнее: максимум", "отсч.", kNone, 0, 0, 1},
    {F(PWML2), K::Word, G::Duties, 0, kU16, "ШИМ2, нижнее значение", "отсч.", kNone, kLowDutyMin,
     kLowDutyMax, 1},
    {F(minPWM2L), K::Word, G::Duties, 0, kU16, "ШИМ2, нижнее: минимум", "отсч.", kNone, 0, 0, 1},
    {F(maxPWM2L), K::Word, G::Duties, 0, kU16, "ШИМ2, нижнее: максимум", "отсч.", kNone, 0, 0, 1},
    {F(PWMH2), K::Word, G::Duties, 0, kU16, "ШИМ2, верхнее значение", "отсч.", kNone, kHighDutyMin,
     kHighDutyMax, 1},
    {F(minPWM2H), K::Word, G::Duties, 0, kU16, "ШИМ2, верхнее: минимум", "отсч.", kNone, 0, 0, 1},
    {F(maxPWM2H), K::Word, G::Duties, 0, kU16, "ШИМ2, верхнее: максимум", "отсч.", kNone, 0, 0, 1},
    {F(enableUart2), K::Code, G::Forwarding, 0, 1, "передача по UART2", "", L(kEnable), 0, 0, 1},
    {"Uart2Packet", reg::HR_Uart2Packet, AT(deviceUart2), K::Receiver, G::Forwarding, 0, 0,
     "передача пакета по UART2", "", L(kPackets), 0, 0, 1},
    {F(num_parMI_forInput), K::Code, G::Forwarding, 0, 31, "№ параметра в МИ для входа", "", kNone,
     0, 0, 1},
    {F(num_parMI_forOutput1), K::Code, G::Forwarding, 0, 31, "№ параметра в МИ для выхода1", "",
     kNone, 0, 0, 1},
    {F(num_parMI_forOutput2), K::Code, G::Forwarding, 0, 31, "№ параметра в МИ для выхода2", "",
     kNone, 0, 0, 1},
    {F(kTransI), K::Word, G::Forwarding, 0, kU16, "коэф. трансформации по току", "", kNone, 0, 0,
     1},
    {F(kTransU), K::Word, G::Forwarding, 0, kU16, "коэф. трансформации по напряжению", "", kNone, 0,
     0, 1},
    {F(ResI), K::Word, G::Forwarding, 0, kU16, "разрешение по току", "", kNone, 0, 0, 1},
    {F(ResU), K::Word, G::Forwarding, 0, kU16, "разрешение по напряжению", "", kNone, 0, 0, 1},
    {F(st_main), K::Code, G::Mode, 0, 8, "режим работы", "", L(kModes), 0, 0, 1},
    {F(uart2_sysnum), K::Code, G::Uart2Line, kFirstAddress, kLastAddress, "UART2: адрес", "", kNone,
     0, 0, 1},
    // Speed codes are shown as their baud (speed_table.h).
    {F(uart2_scor), K::Code, G::Uart2Line, 1, 6, "UART2: скорость", "", kNone, 0, 0, 1},
    {F(uart2_parity), K::Code, G::Uart2Line, 0, 2, "UART2: паритет", "", L(kParityItems), 0, 0, 1},
    {F(uart2_stopbit), K::Code, G::Uart2Line, 1, 2, "UART2: стопбит", "", L(kStopBits), 0, 0, 1},
    {F(uart2_tUart), K::Word, G::Uart2Line, 500, 1000, "UART2: пауза между посылками", "мс", kNone,
     0, 0, 50},
    {F(int_parity), K::Code, G::Rs485Line, 0, 2, "RS-485: паритет", "", L(kParityItems), 0, 0, 1},
    {F(int_stopbit), K::Code, G::Rs485Line, 1, 2, "RS-485: стопбит", "", L(kStopBits), 0, 0, 1},
    {F(int_sysnum), K::Code, G::Rs485Line, kFirstAddress, kLastAddress, "RS-485: адрес", "", kNone,
     0, 0, 1},
    {F(int_scor), K::Code, G::Rs485Line, 1, 6, "RS-485: скорость", "", kNone, 0, 0, 1},
    {F(eprom_cmd), K::Code, G::Command, reg::kEepromStoreCommand, reg::kEepromStoreCommand,
     "сохранить ШИМ в EEPROM", "", kNone, 0, 0, 1},
};

#undef F

// The reserved pairs between the first values are kept in the image too, as the device
// gives them.
using IK = InputKind;
// Kept in register order. Entries with nullptr labels stay in the image but are left out of the
// read-out. kFreq_proc has scale 100, so a raw 5000 reads as 50 %. freqCounts spans 14 registers,
// which is seven pairs.
constexpr InputField kInputFields[] = {
    {"izm_imp", reg::IR_izm_imp, 2, IK::Long, AT(izm_imp), "", 1, 0, "импульсов за 100мс",
     "измерено импульсов"},
    {"freq", reg::IR_freq, 2, IK::Float, AT(freq), "Гц", 1, 1, "частота (ПНЧ)", "частота(ПНЧ)"},
    {"reserved148", 4, 2, IK::Long, AT(reserved148), "", 1, 0, nullptr, nullptr},
    {"voltage", reg::IR_voltage, 2, IK::Float, AT(voltage), "", 1, 3, "напряжение", "Напряжение",
     UnitSource::RangeVoltage},
    {"reserved156", 8, 2, IK::Long, AT(reserved156), "", 1, 0, nullptr, nullptr},
    {"current", reg::IR_current, 2, IK::Float, AT(current), "", 1, 3, "ток", "Ток",
     UnitSource::RangeCurrent},
    {"reserved164", 12, 2, IK::Long, AT(reserved164), "", 1, 0, nullptr, nullptr},
    {"OCR1A", reg::IR_OCR1A, 1, IK::Word, AT(OCR1A), "", 1, 0, "регистр ШИМ OCR1A", "OCR1A"},
    {"OCR1B", reg::IR_OCR1B, 1, IK::Word, AT(OCR1B), "", 1, 0, "регистр ШИМ OCR1B", "OCR1B"},
    {"ICR1", reg::IR_ICR1, 1, IK::Word, AT(ICR1), "", 1, 0, "регистр ШИМ ICR1", "ICR1"},
    {"outputI_1", reg::IR_outputI_1, 2, IK::Float, AT(outputI_1), "мА", 1, 4, "выходной ток 1",
     "Выходной ток 1"},
    {"outputI_2", reg::IR_outputI_2, 2, IK::Float, AT(outputI_2), "мА", 1, 4, "выходной ток 2",
     "Выходной ток 2"},
    {"kFreq_proc", reg::IR_kFreq_proc, 2, IK::Float, AT(kFreq_proc), "%", kSignalUnitsPerPercent, 6,
     "входной сигнал", "Входной сигнал (0.01%) "},
    {"freqCounts", reg::IR_freqCounts, 14, IK::Long, AT(freqCounts), "", 1, 0, nullptr, nullptr},
    {"izm_znSCL", reg::IR_izm_znSCL, 2, IK::Float, AT(izm_znSCL), "", 1, 4,
     "значение в заказанном диапазоне", "(заказДиапазон)"},
    {"name", reg::IR_name, reg::kTextRegisters, IK::Text, AT(name), "", 1, 0, nullptr, nullptr},
    {"version", reg::IR_version, reg::kTextRegisters, IK::Text, AT(version), "", 1, 0, nullptr,
     nullptr},
};

#undef AT

// HR 7 is a command and is never read.
constexpr Block kConfigBlocks[] = {
    {reg::kReadHolding, reg::HR_typ_transformer, 5},
    {reg::kReadHolding, reg::HR_varDiapFreq, 2},
    {reg::kReadHolding, reg::HR_varCalcFreq, 4},
    {reg::kReadHolding, reg::HR_MinFreq, 4},
    {reg::kReadHolding, reg::HR_PWML1, 12},
    {reg::kReadHolding, reg::HR_minSCL, 4},
    {reg::kReadHolding, reg::HR_fAverPWM, 1},
    {reg::kReadHolding, reg::HR_Uart2Packet, 4},
    {reg::kReadHolding, reg::HR_kTransI, 4},
    {reg::kReadHolding, reg::HR_int_sysnum, 4},
    {reg::kReadHolding, reg::HR_uart2_sysnum, 5},
    {reg::kReadInput, reg::IR_name, reg::kTextRegisters},
    {reg::kReadInput, reg::IR_version, reg::kTextRegisters},
};

// Each block covers several fields at once. IR 0 with a count of 4 takes izm_imp and freq. IR 6
// with 8 takes voltage, reserved156, current and reserved164. IR 14 with 3 takes OCR1A, OCR1B and
// ICR1. freqCounts, name and version are not part of this read.
constexpr Block kMeasuredBlocks[] = {
    {reg::kReadInput, reg::IR_izm_imp, 4},   {reg::kReadInput, reg::IR_voltage, 8},
    {reg::kReadInput, reg::IR_OCR1A, 3},     {reg::kReadInput, reg::IR_outputI_1, 2},
    {reg::kReadInput, reg::IR_outputI_2, 2}, {reg::kReadInput, reg::IR_kFreq_proc, 2},
    {reg::kReadInput, reg::IR_izm_znSCL, 2},
};

}  // namespace

List<Field> Fields() { return L(kFields); }

// A linear scan with strcmp, so key must be a valid string. It returns nullptr for an unknown key.
const Field* FindField(const char* key) {
  for (const Field& f : kFields) {
    if (std::strcmp(f.key, key) == 0) return &f;
  }
  return nullptr;
}

const Field* FieldForRegister(uint16_t reg) {
  for (const Field& f : kFields) {
    if (reg >= f.reg && reg < f.reg + RegisterCount(f)) return &f;
  }
  return nullptr;
}

// Dereferences without a check, so it is only for registers that kFields covers; RangeItem uses it
// for HR 1.
const Field& FieldOf(uint16_t reg) { return *FieldForRegister(reg); }

// Receiver, Code and Word occupy one register each; only Long and Float occupy two.
int RegisterCount(const Field& field) {
  return field.kind == K::Long || field.kind == K::Float ? 2 : 1;
}

bool IsSigned(const Field& field) { return field.kind == K::Float; }

// A register outside the field gives false. Either word of a Long or Float pair is taken as is,
// since half a value can't be range-checked. A Receiver value must match a listed packet. Code and
// Word are checked against min..max, so uart2_tUart rejects 499 and takes 500 and 510 alike,
// because step is not checked here.
bool Accepts(const Field& field, uint16_t reg, uint16_t value) {
  if (reg < field.reg || reg >= field.reg + RegisterCount(field)) return false;
  switch (field.kind) {
    case K::Long:
    case K::Float:
      return true;
    case K::Receiver:
      return FindItem(field, value) != nullptr;
    default:
      return value >= field.min && value <= field.max;
  }
}

// Returns the first item with a matching value, comparing the full 32-bit value.
const Item* FindItem(const Field& field, uint32_t value) {
  for (const Item& i : field.items) {
    if (i.value == value) return &i;
  }
  return nullptr;
}

// Equal ends mean no narrower span: PWML1 offers 50..1900, while minPWM1L (0, 0) offers 0..65535.
uint32_t OfferMin(const Field& field) {
  return field.offerMin == field.offerMax ? field.min : field.offerMin;
}

uint32_t OfferMax(const Field& field) {
  return field.offerMin == field.offerMax ? field.max : field.offerMax;
}

List<Item> Uart2Receivers() { return L(kReceivers); }

// Tablo gives the first 12 items (values 0..11), Meter gives the remaining 5 (256..260), and any
// other receiver gives an empty list.
List<Item> Uart2Packets(uint16_t receiver) {
  if (receiver == kReceiverTablo) return {kPackets, kTabloPackets};
  if (receiver == kReceiverMeter) {
    return {kPackets + kTabloPackets, sizeof kPackets / sizeof kPackets[0] - kTabloPackets};
  }
  return {};
}

const char* UnitText(Unit unit) {
  switch (unit) {
    case Unit::Millivolts:
      return "мВ";
    case Unit::Volts:
      return "В";
    case Unit::Milliamperes:
      return "мА";
    case Unit::Amperes:
      return "А";
    case Unit::None:
      break;
  }
  return "";
}

List<InputField> InputFields() { return L(kInputFields); }

// Uses each field's own count, so reg 30 falls in freqCounts (28..41) and reg 18 in no field.
const InputField* InputFieldForRegister(uint16_t reg) {
  for (const InputField& f : kInputFields) {
    if (reg >= f.reg && reg < f.reg + f.count) return &f;
  }
  return nullptr;
}

const InputField& InputFieldOf(uint16_t reg) { return *InputFieldForRegister(reg); }

// A scale of 1 returns the unit unchanged. Otherwise 1/scale is printed with %g in front:
// kFreq_proc gives 1/100, so "0.01" followed by "%".
std::string DeviceUnit(const InputField& field) {
  if (field.scale == 1) return field.unit;
  char text[32];
  std::snprintf(text, sizeof text, "%g", 1 / field.scale);
  return text + std::string(field.unit);
}

namespace {
// Codes outside 0..65535 are turned away before the cast to uint32_t; codes 12 and up find no HR 1
// item and also give nullptr.
const Item* RangeItem(int inputRange) {
  if (inputRange < 0 || inputRange > 0xFFFF) return nullptr;
  return FindItem(FieldOf(reg::HR_inp_range), static_cast<uint32_t>(inputRange));
}
}  // namespace

// Own fields keep their scaled unit. Range-based fields take the item's voltage or current unit:
// under range 0 the voltage is in "мВ" and the current in "А", while under range 8 the voltage
// unit is None, which gives "".
std::string ValueUnit(const InputField& field, int inputRange) {
  if (field.unitSource == UnitSource::Own) return DeviceUnit(field);
  const Item* range = RangeItem(inputRange);
  if (!range) return "";
  return UnitText(field.unitSource == UnitSource::RangeVoltage ? range->voltage : range->current);
}

// For Own fields this is the bare unit without the scale prefix (kFreq_proc: "%", not "0.01%").
// The range-based fields have scale 1, so they match ValueUnit.
std::string ScaledUnit(const InputField& field, int inputRange) {
  return field.unitSource == UnitSource::Own ? field.unit : ValueUnit(field, inputRange);
}

// A single register gets no span: OCR1A gives "IR 14", freqCounts gives "IR 28-41".
std::string InputRegisterName(const InputField& field) {
  std::string name = "IR " + std::to_string(field.reg);
  if (field.count > 1) name += "-" + std::to_string(field.reg + field.count - 1);
  return name;
}

// These blocks skip HR 7 and HR 32..46. Splitting at HR 7 keeps 5..6 and 8..11 as separate reads.
List<Block> ConfigBlocks() { return L(kConfigBlocks); }
List<Block> MeasuredBlocks() { return L(kMeasuredBlocks); }

}  // namespace regtable
