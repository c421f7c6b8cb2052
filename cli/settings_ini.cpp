#include "settings_ini.h"

#include <cstdlib>

namespace cli {
namespace {

// A decimal integer within int's range, as the window reads one; anything else is not taken.
bool Integer(const IniData& data, const std::string& section, const std::string& key, long* out) {
  int v = 0;
  if (!data.FindInteger(section, key, &v)) return false;
  *out = v;
  return true;
}

}  // namespace

bool ReadIniFile(const std::string& path, IniData* data) { return data->Load(path); }

std::string DefaultSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/r740tm.ini";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/r740tm.ini";
}

bool IniInteger(const IniData& data, const std::string& section, const std::string& key,
                long* value) {
  return Integer(data, section, key, value);
}

void LinkFromIni(const IniData& data, const std::string& section, LineSettings* settings) {
  const std::string* port = data.Find(section, "ПОРТ");
  if (port && !port->empty()) settings->port = *port;
  long v = 0;
  // Small values are held in 8 bits, as the window holds them.
  if (Integer(data, section, "НОМЕР", &v)) settings->address = static_cast<uint8_t>(v);
  if (Integer(data, section, "СКОРОСТЬ", &v)) settings->baud = static_cast<uint32_t>(v);
  if (Integer(data, section, "ПАРИТЕТ", &v)) settings->parity = static_cast<uint8_t>(v);
  if (Integer(data, section, "СТОПБИТ", &v)) settings->stopBits = static_cast<uint8_t>(v);
}

}  // namespace cli
