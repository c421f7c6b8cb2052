// Bringing a device to a configuration: the writes of what differs, under the safety rules
// (each unit's calibration and the line kept unless asked, the RS-485 line moved last and
// every new line probed free before it is used), each confirmed and read back, and the
// truthful state when the device stops answering mid-way. The CLI's restore and the window
// run the same engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/configuration.h"

namespace config {

// One write; a null field is the store command (HR 7 = 85) that follows the PWM duties.
struct Write {
  const ConfigField* field = nullptr;
  uint32_t from = 0;
  uint32_t to = 0;
};

// "0.1" or "3 (4-20 мА)".
std::string Shown(const ConfigField& field, uint32_t value);
// "HR 10-11 (заказанный диапазон, min): 0 -> 4".
std::string WriteText(const Write& write);
// "адрес 5, 9600 бод, паритет нет, стопбит 1 (порт /dev/ttyUSB0)".
std::string LineText(const LineSettings& line);

// Why a differing field stays as the device has it.
enum class KeptBy {
  Flagged,      // the file holds a value the device would refuse
  Line,         // the RS-485 line, kept unless asked
  Calibration,  // HR 12-27, the unit's own, kept unless asked
};

struct Kept {
  const ConfigField* field = nullptr;
  uint32_t from = 0;
  uint32_t to = 0;
  KeptBy by = KeptBy::Line;
  std::string flag;  // why the file's value is flagged
};

struct WriteRules {
  bool withCalibration = false;
  bool keepLine = false;
};

struct Plan {
  std::vector<Write> writes;  // in the order they are sent
  std::vector<Kept> kept;     // differences left alone, in field order
};

// The writes that bring device to target. Refused (kRefused) when a value to be written is
// one the device does not take; plan then holds what was planned up to that field.
Failure PlanWrites(const Configuration& device, const Configuration& target,
                   const WriteRules& rules, Plan* plan);

// The line a device is on after it took an RS-485 setting.
LineSettings Moved(LineSettings line, const ConfigField& field, uint32_t value);
// Every line the device passes through on another address or speed than line's: each must
// be free, as two devices answering at one address garble each other's replies.
std::vector<LineSettings> LinesToProbe(const LineSettings& line, const Plan& plan);
// Probes one line. A port failure fails; taken says who answers there (empty: free).
Failure ProbeLine(const LineSettings& line, std::string* taken);

// What the writes have done so far, for the summary that ends every run.
struct Account {
  int planned = 0;
  int done = 0;
  bool dutiesChanged = false;  // a duty was written (or may have been)
  bool stored = false;         // the store command was confirmed
  bool storeUnknown = false;
  std::string unknown;  // the write whose state is unknown, with what the read-back found
  std::string lineNow;  // empty: the link's settings
};

// The summary's lines: writes made, unknown state, the PWM duties, the line.
std::vector<std::string> SummaryLines(const Account& account, const Link& link);

enum class WriteState { Confirmed, Unknown };

struct WriteHooks {
  // Asked before each write; a failure stops there (a signal, the user's stop).
  std::function<Failure(const Write&)> stopBefore;
  // After each write: its state and the line for the user ("записан …").
  std::function<void(const Write&, WriteState, const std::string&)> report;
};

// Opens the link and sends the writes in order, each confirmed and read back; the link
// follows the device to each new line. On a failure account says truly what was made.
Failure ApplyWrites(Link& link, const std::vector<Write>& writes, const WriteHooks& hooks,
                    Account* account);

}  // namespace config
