// Each holding register field of the transducer in one place: its key, registers, width,
// range, unit and selector items. The simulator's checks, the CLI's fields and the window's
// selectors and bounds are all built from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/register_map.h"

namespace regtable {

enum class FieldKind {
  Code,     // one register, a small code or number the device image keeps in 8 bits
  Word,     // one register, unsigned 16-bit
  Long,     // two registers, unsigned 32-bit, high word first
  Float,    // two registers, IEEE-754 single, high word first
  Receiver  // HR 48: receiver kind * 256 + packet kind
};

enum class FieldGroup {
  Input,
  Calibration,
  Duties,
  Forwarding,
  Mode,
  Uart2Line,
  Rs485Line,
  Command
};

// The unit of a range's ends.
enum class Unit { None, Millivolts, Volts, Milliamperes, Amperes };
const char* UnitText(Unit unit);  // "мВ", "В", "мА", "А"; "" for None

// A selector item: the register value it stands for and its text exactly as the window
// shows it (UTF-8, trailing blanks included). The input ranges and output kinds also carry
// their ends as numbers and their unit; the other items have no unit. An input range also
// names the units the device gives the measured voltage and current in under it (None: the
// range measures no such quantity).
struct Item {
  uint16_t value;
  const char* text;
  double low = 0;
  double high = 0;
  Unit unit = Unit::None;
  Unit voltage = Unit::None;
  Unit current = Unit::None;
};

// A read of consecutive registers: function 3 (holding) or 4 (input).
struct Block {
  uint8_t function;
  uint16_t start;
  uint16_t count;
};

template <typename T>
struct List {
  const T* first = nullptr;
  size_t count = 0;
  const T* begin() const { return first; }
  const T* end() const { return count ? first + count : first; }  // no array behind an empty list
  size_t size() const { return count; }
  const T& operator[](size_t i) const { return first[i]; }
};

struct Field {
  const char* key;  // the device image's field name, also the CLI's and the JSON key
  uint16_t reg;     // the first (high-word) register of a pair
  size_t offset;    // where the device image keeps it (HR 48: its high byte, then the low)
  FieldKind kind;
  FieldGroup group;
  uint32_t min;  // the values the device takes; not used for Float and Receiver
  uint32_t max;
  const char* label;  // what it is, in the window's words
  const char* unit;   // empty when none
  List<Item> items;   // empty when the value is shown as a number
  // The span and step the window's adjuster offers, when narrower than min..max.
  uint32_t offerMin;
  uint32_t offerMax;
  uint32_t step;
};

// Every field, in the order a restore writes them: the configuration, the operating mode,
// the UART2 line, the RS-485 line (parity, stop bits, address, speed last), then the EEPROM
// store command, which is no setting.
List<Field> Fields();
const Field* FindField(const char* key);
// The field that holds reg, also as the low word of a pair; nullptr for none.
const Field* FieldForRegister(uint16_t reg);
// The field of reg, which must exist (a programming error otherwise).
const Field& FieldOf(uint16_t reg);

int RegisterCount(const Field& field);
bool IsSigned(const Field& field);  // only the floats carry a sign
// A register value the device takes for this field; each word of a pair stands alone.
bool Accepts(const Field& field, uint16_t reg, uint16_t value);
// The item of value, nullptr when none.
const Item* FindItem(const Field& field, uint32_t value);
// The span the window offers (min..max when the field names none).
uint32_t OfferMin(const Field& field);
uint32_t OfferMax(const Field& field);

// HR 48: the receiver kinds (value = the high byte) and the packet items of each.
constexpr uint16_t kReceiverTablo = 0;
constexpr uint16_t kReceiverMeter = 1;
List<Item> Uart2Receivers();
// The packet items of receiver, in the order of their packet number.
List<Item> Uart2Packets(uint16_t receiver);
// The HR 48 value of a receiver kind and one of its packet kinds.
constexpr uint16_t ReceiverValue(uint16_t receiver, uint16_t packet) {
  return static_cast<uint16_t>(receiver * 256 + packet);
}

// The addresses a device takes (HR 2048, HR 2052) and a master asks.
constexpr uint8_t kFirstAddress = 1;
constexpr uint8_t kLastAddress = 247;

// A parity code (HR 2050, HR 2054, the port's own setting) and its names: the CLI's word,
// the text of the port's messages, of the window's line boxes and of the register selectors.
// The selectors have always spelt them without "ё" and the line boxes with a blank after
// "нет"; each is kept as it is shown.
struct ParityName {
  uint8_t value;
  const char* option;
  const char* text;
  const char* lineText;
  const char* itemText;
};
inline constexpr ParityName kParities[] = {
    {0, "none", "нет", "нет ", "нет"},
    {1, "odd", "нечёт", "нечёт", "нечет"},
    {2, "even", "чёт", "чёт", "чет"},
};
constexpr size_t kParityCount = sizeof kParities / sizeof kParities[0];

// HR 1: the voltage ranges take codes 0..7, the current ranges 8..11.
constexpr uint16_t kFirstCurrentRange = 8;

// HR 28-31: the ordered range's ends lie within -kScaleLimit..kScaleLimit, where a single
// float still keeps two decimals; min must lie below max.
constexpr double kScaleLimit = 1000000.0;

// Input registers (function 4): what the device measures, its name and version.
enum class InputKind {
  Word,   // one register, unsigned 16-bit
  Long,   // two registers, unsigned 32-bit, high word first
  Float,  // two registers, IEEE-754 single, high word first
  Text    // a length byte and Windows-1251 text, two characters a register
};

// IR 25-26 give the input signal in units of 0.01 % of the range.
constexpr double kSignalUnitsPerPercent = 100.0;

// Whose unit an input register's value is in: its own, or that of the configured input range.
enum class UnitSource { Own, RangeVoltage, RangeCurrent };

struct InputField {
  const char* key;  // the device image's field name, also the CLI's and the JSON key
  uint16_t reg;     // the first register
  uint16_t count;   // registers, several values of the kind for an array
  InputKind kind;
  size_t offset;            // where the device image keeps it
  const char* unit;         // empty when none or when it follows the input range
  double scale;             // device units per unit: the value is what the device gives / scale
  int decimals;             // of a float in the CLI's read-out
  const char* label;        // what it is, in the read-out's words; nullptr: not in the read-out
  const char* windowLabel;  // the caption of its box in the window; nullptr for none
  UnitSource unitSource = UnitSource::Own;
};

// Every input register the device image keeps, in register order.
List<InputField> InputFields();
// The field that holds reg, also as a later word of it; nullptr for none.
const InputField* InputFieldForRegister(uint16_t reg);
// The field of reg, which must exist (a programming error otherwise).
const InputField& InputFieldOf(uint16_t reg);
// "0.01%": the unit of what the device gives, its scale included.
std::string DeviceUnit(const InputField& field);
// The unit of what the device gives under the input range code inputRange (HR 1): the
// field's own with its scale, or the range's for the measured voltage and current ("" for
// a range that measures no such quantity or an unknown code).
std::string ValueUnit(const InputField& field, int inputRange);
// The same for the value divided by its scale (the input signal in %).
std::string ScaledUnit(const InputField& field, int inputRange);
// "IR 25-26".
std::string InputRegisterName(const InputField& field);

// The configuration read of a backup: every setting, then the name and the version.
List<Block> ConfigBlocks();
// The measured values the read-out takes.
List<Block> MeasuredBlocks();

}  // namespace regtable
