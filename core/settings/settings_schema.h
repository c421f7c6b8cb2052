// What r740tm.ini holds: its sections and keys as they are written, the value each key reads
// as when it is missing, and the values taken from the file. The window (through
// platform/ini_file) and r740tm-cli both name the file's contents only through this list.
#pragma once

#include <string>
#include <vector>

namespace settings {

enum class KeyKind { kText, kInteger, kNumber };

// One key. A value outside min..max (an integer or a number) is passed over and the
// default kept, never clamped.
struct Key {
  const char* name;  // as written; read without regard to case
  KeyKind kind;
  const char* text;  // the default of a text key
  double value;      // the default of an integer or a number key
  double min;
  double max;
  bool aboveMin;  // min itself is not taken

  constexpr int Integer() const { return static_cast<int>(value); }
  constexpr bool Takes(double v) const { return (aboveMin ? v > min : v >= min) && v <= max; }
  // A key of a numbered list, counted from 1 ("ИМЯ3").
  std::string Numbered(int number) const { return name + std::to_string(number); }
};

constexpr double kAnyInt = 2147483647.0;

constexpr Key TextKey(const char* name, const char* text) {
  return Key{name, KeyKind::kText, text, 0, 0, 0, false};
}
constexpr Key IntegerKey(const char* name, int value, double min = -kAnyInt - 1,
                         double max = kAnyInt) {
  return Key{name, KeyKind::kInteger, "", static_cast<double>(value), min, max, false};
}

// [связь] (the transducer's line) and [Uart2] (the UART2 monitor's line) hold the same keys.
// The window keeps the address, parity and stop bits in 8 bits: a larger number keeps its
// low byte.
inline constexpr const char* kLinkSection = "связь";
inline constexpr const char* kMonitorSection = "Uart2";
struct LineKeys {
  Key port, address, speed, parity, stopBits;
};
inline constexpr LineKeys kLine = {
    TextKey("ПОРТ", "COM1"),  IntegerKey("НОМЕР", 1),   IntegerKey("СКОРОСТЬ", 9600),
    IntegerKey("ПАРИТЕТ", 0), IntegerKey("СТОПБИТ", 1),
};
// [связь] only: the index in the window's list of polling periods.
inline constexpr Key kPollPeriod = IntegerKey("ПЕРИОД ОПРОСА", 2, 0, 7);

// The main link's five time-outs, written when the file is created and never read. The
// names begin with a space, as they always have.
inline constexpr const char* kTimeoutsSection = "таймауты";
inline constexpr Key kTimeouts[5] = {IntegerKey(" RIT", 0), IntegerKey(" RTTM", 0),
                                     IntegerKey(" RTTC", 0), IntegerKey(" WTTM", 0),
                                     IntegerKey(" WTTC", 0)};

// [шлюзы]: the count, then per gateway its numbered keys; entries past the count or past
// maxCount are not read.
inline constexpr const char* kGatewaysSection = "шлюзы";
struct GatewayKeys {
  Key count, name, host, port, kind;
  int maxCount;
  const char* rtuKind;  // RTU frames through a transparent gateway (read without regard to case)
  const char* tcpKind;  // Modbus TCP
};
inline constexpr GatewayKeys kGateway = {
    IntegerKey("ЧИСЛО", 0),
    TextKey("ИМЯ", ""),
    TextKey("УЗЕЛ", ""),
    IntegerKey("ПОРТ", 502, 1, 65535),
    TextKey("ВИД", "TCP"),
    100,
    "RTU",
    "TCP",
};

// [проверка]: the accuracy check's settings, shared by the window's check and
// r740tm-cli verify.
inline constexpr const char* kCheckSection = "проверка";
struct CheckKeys {
  Key engineer, points, limit, settleMs, reads;
  // The level tolerance in % of the input span, the decision rule (0 simple acceptance, 1
  // guard band), the months to the next check, who approves, and the serial numbers of the
  // source and the meter last picked from the register.
  Key levelTolerance, rule, intervalMonths, approver, source, meter;
};
inline constexpr CheckKeys kCheck = {
    TextKey("ПОВЕРИТЕЛЬ", ""),
    IntegerKey("ТОЧЕК", 5, 2, 11),
    // The accuracy class in %, written as the protocol writes numbers.
    Key{"КЛАСС", KeyKind::kNumber, "", 0.5, 0, 10, true},
    IntegerKey("ВЫДЕРЖКА_МС", 2000, 0, 60000),
    IntegerKey("ОТСЧЕТОВ", 5, 1, 100),
    Key{"ДОПУСК_УРОВНЯ", KeyKind::kNumber, "", 2.0, 0, 50, true},
    IntegerKey("ПРАВИЛО", 0, 0, 1),
    IntegerKey("ИНТЕРВАЛ_МЕС", 12, 1, 120),
    TextKey("УТВЕРДИЛ", ""),
    TextKey("ИСТОЧНИК", ""),
    TextKey("ИЗМЕРИТЕЛЬ", ""),
};

// [эталоны]: the register of reference instruments, the count, then per entry its numbered
// keys; entries past the count or past maxCount are not read. Per range (mA, V, mV) the
// expanded uncertainty (k = 2) and the resolution, in the range's unit; empty when the
// instrument has no such range.
inline constexpr const char* kReferencesSection = "эталоны";
struct ReferenceKeys {
  Key count, type, serial, certificate, validUntil;
  Key uncertainty[3], resolution[3];  // mA, V, mV
  int maxCount;
};
inline constexpr ReferenceKeys kReference = {
    IntegerKey("ЧИСЛО", 0, 0, 100),
    TextKey("ТИП", ""),
    TextKey("ЗАВОДСКОЙ_НОМЕР", ""),
    TextKey("СВИДЕТЕЛЬСТВО", ""),
    TextKey("ДЕЙСТВИТЕЛЕН_ДО", ""),
    {TextKey("НЕОПРЕДЕЛЕННОСТЬ_МА", ""), TextKey("НЕОПРЕДЕЛЕННОСТЬ_В", ""),
     TextKey("НЕОПРЕДЕЛЕННОСТЬ_МВ", "")},
    {TextKey("ДИСКРЕТНОСТЬ_МА", ""), TextKey("ДИСКРЕТНОСТЬ_В", ""), TextKey("ДИСКРЕТНОСТЬ_МВ", "")},
    100,
};

// Every key with its section, in the order the window writes them (a numbered key once,
// under its bare name).
struct SectionKeys {
  const char* section;
  std::vector<const Key*> keys;
};
const std::vector<SectionKeys>& AllSections();

}  // namespace settings
