/*
 * Holds a table of the device's configuration fields and the helpers that read, format, decode and
 * range-check one field. Each field has a key, register, kind, group, allowed range, label and
 * unit. FieldValue finds a field's bytes in a DeviceImage by matching the field's key against
 * kOffsets, whose keys are the image's member names. FieldMeaning turns codes into display texts
 * through kItems, which it matches by register, except for baud codes and the Receiver kind. The
 * Receiver kind packs two bytes into one value: the receiver in the high byte and the packet in
 * the low byte. ConfigFields builds the table once and returns it by reference, so pointers from
 * FindField stay valid.
 */
#include "config_fields.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/device/register_map.h"
#include "lib/device/speed_table.h"

namespace cli {
namespace {

using K = FieldKind;
using G = FieldGroup;
// Upper bounds for one-register Word fields and two-register Long fields in the table below.
constexpr uint32_t kU16 = 0xFFFF;
constexpr uint32_t kU32 = 0xFFFFFFFF;

// Display texts for code fields, indexed by the code the register holds; a code at or past the
// array's length gets an empty meaning.
const char* const kInputKinds[] = {"напряжение", "ток"};
// Twelve texts, codes 0..11, the same span the inp_range entry allows.
const char* const kRanges[] = {"-75...+75мВ", "0...75мВ", "0...60В",  "0...100В",
                               "0...150В",    "0...250В", "0...500В", "0...1000В",
                               "0...5мА",     "0...20мА", "4...20мА", "-5...+5мА"};
// Shared by both output registers; codes 0..3 match their table range.
const char* const kOutputs[] = {"0...5мА", "0...20мА", "4...20мА", "-5...+5мА"};
const char* const kDiapFreq[] = {"250-500-750", "500-750кГц"};
const char* const kModes[] = {"рабочий режим", "ШИМ1  0%", "ШИМ1  100%", "ШИМ2  0%", "ШИМ2  100%",
                              "0,125",         "0,25",     "0,5",        "0,75"};
const char* const kCalcFreq[] = {"грубо", "с усреднением", "с фильтром шумов"};
// Seven texts for codes 0..6, matching vartFreqUpdate's range.
const char* const kPeriods[] = {"100мс", "200мс", "250мс", "500мс", "20", "40", "50"};
const char* const kEnable[] = {"запрещена", "разрешена"};
const char* const kAverPwm[] = {"текущ", "усред"};
const char* const kReceivers[] = {"на Табло", "на МИ"};
// Packets for receiver 0; twelve entries, so packet 0..11 is the span FieldRangeError accepts.
const char* const kTabloPackets[] = {"Uвх. .. 2float", "I вх.",  "I вых1",        "I вых2",
                                     "заказПарам",     "%",      "Uвх. ..1float", "I вх.",
                                     "I вых1",         "I вых2", "заказПарам",    "%"};
// Packets for receiver 1; five entries, packet 0..4, which is 256..260 as a packed Receiver value.
const char* const kMeterPackets[] = {"ЗУВИ1.2 (P,Q,I)", "ЗУВИ2.х (UaUbUc)", "КЛ470.3  ...",
                                     "КЛ470.4  ...", "МИ (универсал)"};
// Shared by the RS-485 and UART2 parity registers, codes 0..2.
const char* const kParities[] = {"нет", "нечет", "чет"};

struct Items {
  uint16_t reg;
  const char* const* items;
  size_t count;
};
// The count is taken from the array's size, so adding a text widens the decodable codes with no
// other change; it must be given a real array, not a pointer.
#define ITEMS(r, a) \
  { r, a, sizeof a / sizeof a[0] }
// Searched in order by register and the first match wins; fields whose register is absent here,
// and that are not baud or Receiver fields, get no text meaning.
const Items kItems[] = {
    ITEMS(reg::HR_typ_transformer, kInputKinds), ITEMS(reg::HR_inp_range, kRanges),
    ITEMS(reg::HR_typ_output1, kOutputs),        ITEMS(reg::HR_typ_output2, kOutputs),
    ITEMS(reg::HR_varDiapFreq, kDiapFreq),       ITEMS(reg::HR_st_main, kModes),
    ITEMS(reg::HR_varCalcFreq, kCalcFreq),       ITEMS(reg::HR_vartFreqUpdate, kPeriods),
    ITEMS(reg::HR_enableUart2, kEnable),         ITEMS(reg::HR_fAverPWM, kAverPwm),
    ITEMS(reg::HR_int_parity, kParities),        ITEMS(reg::HR_uart2_parity, kParities),
};
#undef ITEMS

struct Offset {
  const char* key;
  size_t offset;
};
// The member name is stringized, so the key equals the DeviceImage member name, and it must equal
// the ConfigField key for OffsetOf to find it.
#define AT(f) \
  { #f, offsetof(DeviceImage, f) }
// Uart2Packet has no entry, because FieldValue reads Receiver fields from their two image members
// directly.
const Offset kOffsets[] = {
    AT(typ_transformer),
    AT(inp_range),
    AT(typ_output1),
    AT(typ_output2),
    AT(nominalI_for75mB),
    AT(varDiapFreq),
    AT(st_main),
    AT(varCalcFreq),
    AT(vartFreqUpdate),
    AT(enableUart2),
    AT(kol_rejectbits),
    AT(MinFreq),
    AT(MaxFreq),
    AT(PWML1),
    AT(minPWM1L),
    AT(maxPWM1L),
    AT(PWMH1),
    AT(minPWM1H),
    AT(maxPWM1H),
    AT(PWML2),
    AT(minPWM2L),
    AT(maxPWM2L),
    AT(PWMH2),
    AT(minPWM2H),
    AT(maxPWM2H),
    AT(minSCL),
    AT(maxSCL),
    AT(fAverPWM),
    AT(num_parMI_forInput),
    AT(num_parMI_forOutput1),
    AT(num_parMI_forOutput2),
    AT(kTransI),
    AT(kTransU),
    AT(ResI),
    AT(ResU),
    AT(int_scor),
    AT(int_sysnum),
    AT(int_parity),
    AT(int_stopbit),
    AT(uart2_sysnum),
    AT(uart2_scor),
    AT(uart2_parity),
    AT(uart2_stopbit),
    AT(uart2_tUart),
};
#undef AT

// Linear search by key; a key not in the table gives offset 0, the image's first byte.
size_t OffsetOf(const char* key) {
  for (const Offset& o : kOffsets) {
    if (std::string(o.key) == key) return o.offset;
  }
  return 0;
}

}  // namespace

// Each entry gives key, register, kind, group, min, max, label and unit; the order here is the
// order of the read-out's rows. Float and Receiver entries carry 0..0 because FieldRangeError
// checks those kinds by other rules.
const std::vector<ConfigField>& ConfigFields() {
  static const std::vector<ConfigField> fields = {
      {"typ_transformer", reg::HR_typ_transformer, K::Code, G::Input, 0, 1, "входной сигнал", ""},
      {"inp_range", reg::HR_inp_range, K::Code, G::Input, 0, 11, "диапазон входа", ""},
      {"typ_output1", reg::HR_typ_output1, K::Code, G::Input, 0, 3, "выход 1", ""},
      {"typ_output2", reg::HR_typ_output2, K::Code, G::Input, 0, 3, "выход 2", ""},
      {"nominalI_for75mB", reg::HR_nominalI_for75mB, K::Word, G::Input, 0, kU16,
       "номинальный ток (для 75мВ и -+75мВ)", ""},
      {"varDiapFreq", reg::HR_varDiapFreq, K::Code, G::Input, 0, 1, "расчетный диапазон частот",
       ""},
      {"varCalcFreq", reg::HR_varCalcFreq, K::Code, G::Input, 0, 2, "вариант подсчета частоты", ""},
      {"vartFreqUpdate", reg::HR_vartFreqUpdate, K::Code, G::Input, 0, 6, "подсчет за", ""},
      {"kol_rejectbits", reg::HR_kol_rejectbits, K::Code, G::Input, 0, 10,
       "число отбрасываемых (для варианта сглаживания)", ""},
      {"fAverPWM", reg::HR_fAverPWM, K::Code, G::Input, 0, 1, "значение ШИМ", ""},
      {"minSCL", reg::HR_minSCL, K::Float, G::Input, 0, 0, "заказанный диапазон, min", ""},
      {"maxSCL", reg::HR_maxSCL, K::Float, G::Input, 0, 0, "заказанный диапазон, max", ""},
      {"MinFreq", reg::HR_MinFreq, K::Long, G::Calibration, 0, kU32, "частота ПНЧ при 0%", "Гц"},
      {"MaxFreq", reg::HR_MaxFreq, K::Long, G::Calibration, 0, kU32, "частота ПНЧ при 100%", "Гц"},
      {"PWML1", reg::HR_PWML1, K::Word, G::Duties, 0, kU16, "ШИМ1, нижнее значение", "отсч."},
      {"minPWM1L", reg::HR_minPWM1L, K::Word, G::Duties, 0, kU16, "ШИМ1, нижнее: минимум", "отсч."},
      {"maxPWM1L", reg::HR_maxPWM1L, K::Word, G::Duties, 0, kU16, "ШИМ1, нижнее: максимум",
       "отсч."},
      {"PWMH1", reg::HR_PWMH1, K::Word, G::Duties, 0, kU16, "ШИМ1, верхнее значение", "отсч."},
      {"minPWM1H", reg::HR_minPWM1H, K::Word, G::Duties, 0, kU16, "ШИМ1, верхнее: минимум",
       "отсч."},
      {"maxPWM1H", reg::HR_maxPWM1H, K::Word, G::Duties, 0, kU16, "ШИМ1, верхнее: максимум",
       "отсч."},
      {"PWML2", reg::HR_PWML2, K::Word, G::Duties, 0, kU16, "ШИМ2, нижнее значение", "отсч."},
      {"minPWM2L", reg::HR_minPWM2L, K::Word, G::Duties, 0, kU16, "ШИМ2, нижнее: минимум", "отсч."},
      {"maxPWM2L", reg::HR_maxPWM2L, K::Word, G::Duties, 0, kU16, "ШИМ2, нижнее: максимум",
       "отсч."},
      {"PWMH2", reg::HR_PWMH2, K::Word, G::Duties, 0, kU16, "ШИМ2, верхнее значение", "отсч."},
      {"minPWM2H", reg::HR_minPWM2H, K::Word, G::Duties, 0, kU16, "ШИМ2, верхнее: минимум",
       "отсч."},
      {"maxPWM2H", reg::HR_maxPWM2H, K::Word, G::Duties, 0, kU16, "ШИМ2, верхнее: максимум",
       "отсч."},
      {"enableUart2", reg::HR_enableUart2, K::Code, G::Forwarding, 0, 1, "передача по UART2", ""},
      {"Uart2Packet", reg::HR_Uart2Packet, K::Receiver, G::Forwarding, 0, 0,
       "передача пакета по UART2", ""},
      {"num_parMI_forInput", reg::HR_num_parMI_forInput, K::Code, G::Forwarding, 0, 31,
       "№ параметра в МИ для входа", ""},
      {"num_parMI_forOutput1", reg::HR_num_parMI_forOutput1, K::Code, G::Forwarding, 0, 31,
       "№ параметра в МИ для выхода1", ""},
      {"num_parMI_forOutput2", reg::HR_num_parMI_forOutput2, K::Code, G::Forwarding, 0, 31,
       "№ параметра в МИ для выхода2", ""},
      {"kTransI", reg::HR_kTransI, K::Word, G::Forwarding, 0, kU16, "коэф. трансформации по току",
       ""},
      {"kTransU", reg::HR_kTransU, K::Word, G::Forwarding, 0, kU16,
       "коэф. трансформации по напряжению", ""},
      {"ResI", reg::HR_ResI, K::Word, G::Forwarding, 0, kU16, "разрешение по току", ""},
      {"ResU", reg::HR_ResU, K::Word, G::Forwarding, 0, kU16, "разрешение по напряжению", ""},
      {"st_main", reg::HR_st_main, K::Code, G::Mode, 0, 8, "режим работы", ""},
      {"uart2_sysnum", reg::HR_uart2_sysnum, K::Code, G::Uart2Line, 1, 247, "UART2: адрес", ""},
      {"uart2_scor", reg::HR_uart2_scor, K::Code, G::Uart2Line, 1, 6, "UART2: скорость", ""},
      {"uart2_parity", reg::HR_uart2_parity, K::Code, G::Uart2Line, 0, 2, "UART2: паритет", ""},
      {"uart2_stopbit", reg::HR_uart2_stopbit, K::Code, G::Uart2Line, 1, 2, "UART2: стопбит", ""},
      {"uart2_tUart", reg::HR_uart2_tUart, K::Word, G::Uart2Line, 500, 1000,
       "UART2: пауза между посылками", "мс"},
      {"int_parity", reg::HR_int_parity, K::Code, G::Rs485Line, 0, 2, "RS-485: паритет", ""},
      {"int_stopbit", reg::HR_int_stopbit, K::Code, G::Rs485Line, 1, 2, "RS-485: стопбит", ""},
      {"int_sysnum", reg::HR_int_sysnum, K::Code, G::Rs485Line, 1, 247, "RS-485: адрес", ""},
      {"int_scor", reg::HR_int_scor, K::Code, G::Rs485Line, 1, 6, "RS-485: скорость", ""},
  };
  return fields;
}

// Exact key match; the pointer refers into the static table, and an unknown key gives nullptr.
const ConfigField* FindField(const std::string& key) {
  for (const ConfigField& f : ConfigFields()) {
    if (key == f.key) return &f;
  }
  return nullptr;
}

// For a Receiver field, deviceUart2 = 1 and packetUart2 = 3 give 1 * 256 + 3 = 259.
uint32_t FieldValue(const DeviceImage& image, const ConfigField& field) {
  if (field.kind == K::Receiver) {
    return static_cast<uint32_t>(image.deviceUart2) * 256 + image.packetUart2;
  }
  const auto* base = reinterpret_cast<const uint8_t*>(&image) + OffsetOf(field.key);
  switch (field.kind) {
    // A code field takes only the first byte at its offset.
    case K::Code:
      return base[0];
    // memcpy avoids an unaligned read; the two bytes keep host byte order.
    case K::Word: {
      uint16_t v;
      std::memcpy(&v, base, sizeof v);
      return v;
    }
    // Long and Float fields take four bytes; a Float is returned as its bit pattern, not its
    // value.
    default: {
      uint32_t v;
      std::memcpy(&v, base, sizeof v);
      return v;
    }
  }
}

std::string FieldNumber(const ConfigField& field, uint32_t value) {
  if (field.kind != K::Float) return std::to_string(value);
  const float f = BitsToFloat(value);
  // These spellings are among those NonFinite in the read-out recognises.
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  char text[32];
  // Nine significant digits always read back as the same float, so this text is kept as the
  // fallback.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
  // The shortest text that reads back as the same float.
  for (int digits = 1; digits <= 9; ++digits) {
    char shorter[32];
    std::snprintf(shorter, sizeof shorter, "%.*g", digits, static_cast<double>(f));
    if (std::strtof(shorter, nullptr) == f && std::strchr(shorter, 'e') == nullptr) return shorter;
  }
  return text;
}

// A packed Receiver value of 259 splits into receiver 1 and packet 3, giving the receiver 1 text
// and kMeterPackets[3].
std::string FieldMeaning(const ConfigField& field, uint32_t value) {
  if (field.kind == K::Receiver) {
    const uint32_t receiver = value >> 8, packet = value & 0xFF;
    if (receiver == 0 && packet < 12)
      return std::string(kReceivers[0]) + ", " + kTabloPackets[packet];
    if (receiver == 1 && packet < 5)
      return std::string(kReceivers[1]) + ", " + kMeterPackets[packet];
    return "";
  }
  // Baud codes go through the speed table; a code it does not know returns 0 and so an empty
  // meaning.
  if (field.reg == reg::HR_int_scor || field.reg == reg::HR_uart2_scor) {
    const uint32_t baud = BaudOfCode(value);
    return baud ? std::to_string(baud) + " бод" : "";
  }
  for (const Items& i : kItems) {
    if (i.reg == field.reg) return value < i.count ? i.items[value] : "";
  }
  return "";
}

// An empty result means the value is acceptable. The default case is inclusive, so uart2_tUart 499
// gives "вне 500..1000" while 500 passes.
std::string FieldRangeError(const ConfigField& field, uint32_t value) {
  switch (field.kind) {
    case K::Float:
      return std::isfinite(BitsToFloat(value)) ? "" : "не конечное число";
    case K::Receiver: {
      const uint32_t receiver = value >> 8, packet = value & 0xFF;
      if (receiver == 0 && packet <= 11) return "";
      if (receiver == 1 && packet <= 4) return "";
      return "не приёмник и пакет (0..11 для табло, 256..260 для МИ)";
    }
    default:
      if (value < field.min || value > field.max) {
        return "вне " + std::to_string(field.min) + ".." + std::to_string(field.max);
      }
      return "";
  }
}

// Long and Float values span two 16-bit holding registers; every other kind spans one.
int FieldRegisterCount(const ConfigField& field) {
  return field.kind == K::Long || field.kind == K::Float ? 2 : 1;
}

bool IsDutyField(const ConfigField& field) { return field.group == G::Duties; }

// Duty limits count as calibration too, so a calibration test also takes the Duties group.
bool IsCalibrationField(const ConfigField& field) {
  return field.group == G::Calibration || field.group == G::Duties;
}

// A two-register field at register 40 is named "HR 40-41"; a one-register field is just "HR 40".
std::string RegisterName(const ConfigField& field) {
  std::string name = "HR " + std::to_string(field.reg);
  if (FieldRegisterCount(field) == 2) name += "-" + std::to_string(field.reg + 1);
  return name;
}

}  // namespace cli
