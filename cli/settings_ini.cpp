#include "settings_ini.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "lib/device/cp1251.h"

namespace cli {
namespace {

bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) return false;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

bool Integer(const std::map<std::string, std::string>& keys, const char* key, long* out) {
  const auto it = keys.find(key);
  if (it == keys.end()) return false;
  char* end = nullptr;
  const long v = std::strtol(it->second.c_str(), &end, 10);
  if (end == it->second.c_str() || *end != '\0') return false;
  *out = v;
  return true;
}

}  // namespace

bool ReadIniFile(const std::string& path, IniData* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (!ValidUtf8(text)) text = Cp1251ToUtf8(text);
  std::istringstream lines(text);
  std::string section;
  for (std::string line; std::getline(lines, line);) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      section = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    (*data)[section][Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  return true;
}

std::string DefaultSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/r740tm.ini";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/r740tm.ini";
}

void LinkFromIni(const IniData& data, const std::string& section, LineSettings* settings) {
  const auto found = data.find(section);
  if (found == data.end()) return;
  const auto& keys = found->second;
  const auto port = keys.find("ПОРТ");
  if (port != keys.end() && !port->second.empty()) settings->port = port->second;
  long v = 0;
  // Small values are held in 8 bits, as the window holds them.
  if (Integer(keys, "НОМЕР", &v)) settings->address = static_cast<uint8_t>(v);
  if (Integer(keys, "СКОРОСТЬ", &v)) settings->baud = static_cast<uint32_t>(v);
  if (Integer(keys, "ПАРИТЕТ", &v)) settings->parity = static_cast<uint8_t>(v);
  if (Integer(keys, "СТОПБИТ", &v)) settings->stopBits = static_cast<uint8_t>(v);
}

}  // namespace cli
