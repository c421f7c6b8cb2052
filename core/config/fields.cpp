/*
 * Looks up, reads, prints and checks the configuration fields that the register table describes.
 * ConfigFields filters the table once, dropping command-group entries, and FindField searches that
 * list. FieldValue pulls a field's raw value out of a DeviceImage, and FieldNumber, FieldMeaning
 * and FieldRangeError turn a raw value into text or a reason for refusal. Float fields travel as
 * their 32-bit pattern throughout.
 */
#include "config/fields.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/register_map.h"
#include "device/speed_table.h"

namespace config {
namespace {

using K = FieldKind;
using G = FieldGroup;

// The window's item texts, without the trailing blanks some of them carry.
std::string ItemText(const regtable::Item& item) {
  std::string text = item.text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// "0..11": the values of consecutive items.
std::string Span(regtable::List<regtable::Item> items) {
  // Shows only the first and last values; the list must not be empty, as items[0] is read.
  return std::to_string(items[0].value) + ".." + std::to_string(items[items.size() - 1].value);
}

}  // namespace

const std::vector<ConfigField>& ConfigFields() {
  // Built once on the first call and never changed afterwards, so pointers returned by FindField
  // stay valid; the table's order is kept.
  static const std::vector<ConfigField> fields = [] {
    std::vector<ConfigField> settings;
    for (const ConfigField& f : regtable::Fields()) {
      if (f.group != G::Command) settings.push_back(f);
    }
    return settings;
  }();
  return fields;
}

const ConfigField* FindField(const std::string& key) {
  for (const ConfigField& f : ConfigFields()) {
    if (key == f.key) return &f;
  }
  return nullptr;
}

uint32_t FieldValue(const DeviceImage& image, const ConfigField& field) {
  if (field.kind == K::Receiver) {
    return regtable::ReceiverValue(image.deviceUart2, image.packetUart2);
  }
  // The offset is a byte offset into the packed image; memcpy reads the two- or four-byte value
  // without needing alignment, in the host's byte order.
  const auto* base = reinterpret_cast<const uint8_t*>(&image) + field.offset;
  switch (field.kind) {
    case K::Code:
      return base[0];
    case K::Word: {
      uint16_t v;
      std::memcpy(&v, base, sizeof v);
      return v;
    }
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
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
  // The shortest text that reads back as the same float.
  for (int digits = 1; digits <= 9; ++digits) {
    char shorter[32];
    std::snprintf(shorter, sizeof shorter, "%.*g", digits, static_cast<double>(f));
    // The first digit count that reads back as the same float without an exponent wins: 0.1f gives
    // "0.1" at one digit. For 1e10f every try has an exponent, so the %.9g text "1e+10" is
    // returned.
    if (std::strtof(shorter, nullptr) == f && std::strchr(shorter, 'e') == nullptr) return shorter;
  }
  return text;
}

std::string FieldMeaning(const ConfigField& field, uint32_t value) {
  if (field.kind == K::Receiver) {
    const regtable::Item* packet = regtable::FindItem(field, value);
    if (!packet) return "";
    // The receiver's name comes from the high byte of value, and the packet text from the item
    // that FindItem matched.
    return ItemText(regtable::Uart2Receivers()[value >> 8]) + ", " + ItemText(*packet);
  }
  if (field.reg == reg::HR_int_scor || field.reg == reg::HR_uart2_scor) {
    const uint32_t baud = BaudOfCode(value);
    // Both speed registers are shown as baud; a code for which BaudOfCode returns 0 gives no
    // meaning.
    return baud ? std::to_string(baud) + " бод" : "";
  }
  const regtable::Item* item = regtable::FindItem(field, value);
  if (!item) return "";
  // An item that is the number itself (stop bits) says nothing more.
  const std::string text = ItemText(*item);
  return text == std::to_string(value) ? "" : text;
}

std::string FieldRangeError(const ConfigField& field, uint32_t value) {
  switch (field.kind) {
    case K::Float:
      return std::isfinite(BitsToFloat(value)) ? "" : "не конечное число";
    case K::Receiver: {
      if (regtable::FindItem(field, value)) return "";
      const regtable::List<regtable::Item> tablo = regtable::Uart2Packets(regtable::kReceiverTablo);
      const regtable::List<regtable::Item> meter = regtable::Uart2Packets(regtable::kReceiverMeter);
      return "не приёмник и пакет (" + Span(tablo) + " для табло, " + Span(meter) + " для МИ)";
    }
    default:
      // Bounds are inclusive: with min 0 and max 11, the value 11 passes and 12 gives "вне 0..11".
      if (value < field.min || value > field.max) {
        return "вне " + std::to_string(field.min) + ".." + std::to_string(field.max);
      }
      return "";
  }
}

int FieldRegisterCount(const ConfigField& field) { return regtable::RegisterCount(field); }

bool IsDutyField(const ConfigField& field) { return field.group == G::Duties; }

bool IsCalibrationField(const ConfigField& field) {
  // Duty fields count as calibration too, so every field that IsDutyField accepts is also accepted
  // here.
  return field.group == G::Calibration || field.group == G::Duties;
}

std::string RegisterName(const ConfigField& field) {
  std::string name = "HR " + std::to_string(field.reg);
  if (FieldRegisterCount(field) == 2) name += "-" + std::to_string(field.reg + 1);
  return name;
}

std::string FieldName(const ConfigField& field) {
  return std::string("«") + field.label + "» (" + RegisterName(field) + ")";
}

}  // namespace config
