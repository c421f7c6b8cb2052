/*
 * Reads the window's settings file into the command line's link and check settings.
 * DefaultSettingsPath picks the file from the environment, ReadIniFile loads it into an IniData,
 * and LinkFromIni and CheckFromIni then copy values from it into the caller's structs. Integer
 * keys go through Integer, which relies on IniData::FindInteger, and decimal keys through Number,
 * which uses strtod. A value replaces what the struct held only when it parses; check keys must
 * also pass their schema key's Takes. Link keys are narrowed into their fields' types without a
 * range check.
 */
#include "settings_ini.h"

#include <cstdlib>

namespace cli {
namespace {

// A decimal integer within int's range, as the window reads one; anything else is not taken.
bool Integer(const IniData& data, const std::string& section, const std::string& key, long* out) {
  // FindInteger fills an int, so the value is widened into the caller's long; when it returns
  // false, *out is left as it was.
  int v = 0;
  if (!data.FindInteger(section, key, &v)) return false;
  *out = v;
  return true;
}

// A number key written with a full stop, taken when within the key's range.
void Number(const IniData& data, const std::string& section, const settings::Key& key,
            double* out) {
  // A missing key reads as empty text, and empty text is refused below, so *out keeps its value.
  const std::string text = data.ReadString(section, key.name, "");
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod must consume the whole text, so "0.5" is taken while "0,5" stops at the comma and is
  // refused; Takes then applies the key's range.
  if (!text.empty() && *end == '\0' && key.Takes(value)) *out = value;
}

}  // namespace

bool ReadIniFile(const std::string& path, IniData* data) { return data->Load(path); }

std::string DefaultSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/r740tm.ini";
  // With HOME unset the result is "/.config/r740tm.ini".
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/r740tm.ini";
}

bool IniInteger(const IniData& data, const std::string& section, const std::string& key,
                long* value) {
  return Integer(data, section, key, value);
}

void LinkFromIni(const IniData& data, const std::string& section, LineSettings* settings) {
  using settings::kLine;
  const std::string* port = data.Find(section, kLine.port.name);
  // An empty port value counts as missing, so the port set earlier stays.
  if (port && !port->empty()) settings->port = *port;
  long v = 0;
  // Small values are held in 8 bits, as the window holds them.
  if (Integer(data, section, kLine.address.name, &v)) settings->address = static_cast<uint8_t>(v);
  if (Integer(data, section, kLine.speed.name, &v)) settings->baud = static_cast<uint32_t>(v);
  if (Integer(data, section, kLine.parity.name, &v)) settings->parity = static_cast<uint8_t>(v);
  if (Integer(data, section, kLine.stopBits.name, &v)) {
    settings->stopBits = static_cast<uint8_t>(v);
  }
}

void CheckFromIni(const IniData& data, CheckSettings* check) {
  using settings::kCheck;
  const std::string section = settings::kCheckSection;
  long stored = 0;
  // stored is reused for every key; a field changes only when its key both parses as an integer
  // and passes the schema key's range.
  if (Integer(data, section, kCheck.points.name, &stored) && kCheck.points.Takes(stored)) {
    check->points = stored;
  }
  if (Integer(data, section, kCheck.settleMs.name, &stored) && kCheck.settleMs.Takes(stored)) {
    check->settleMs = stored;
  }
  if (Integer(data, section, kCheck.reads.name, &stored) && kCheck.reads.Takes(stored)) {
    check->reads = stored;
  }
  if (Integer(data, section, kCheck.rule.name, &stored) && kCheck.rule.Takes(stored)) {
    check->rule = stored;
  }
  if (Integer(data, section, kCheck.intervalMonths.name, &stored) &&
      kCheck.intervalMonths.Takes(stored)) {
    check->intervalMonths = stored;
  }
  // Number writes straight into the struct only on success, so an unparsable or out-of-range limit
  // leaves the schema default.
  Number(data, section, kCheck.limit, &check->limit);
  Number(data, section, kCheck.levelTolerance, &check->levelTolerance);
  // Passing the current text as the default keeps it when the key is absent.
  check->engineer = data.ReadString(section, kCheck.engineer.name, check->engineer);
  check->approver = data.ReadString(section, kCheck.approver.name, check->approver);
}

}  // namespace cli
