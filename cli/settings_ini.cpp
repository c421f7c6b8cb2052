#include "settings_ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "lib/device/cp1251.h"

namespace cli {
namespace {

// Strict, as the window's decoder judges it: no overlong forms, no surrogates, nothing past
// U+10FFFF. A Windows-1251 file must not pass for UTF-8.
bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size()) return false;
      const unsigned char b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < low || b > high) : (b >> 6) != 2) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string Trim(const std::string& s) {
  const char* const blanks = " \t\r\n\v\f";
  const size_t a = s.find_first_not_of(blanks);
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// Names compare without regard to case, as Windows and the window compare them: Latin and
// Cyrillic letters (all that Windows-1251 has) are folded to lower case.
std::string Folded(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c + 32);
      continue;
    }
    if ((c == 0xD0 || c == 0xD1 || c == 0xD2) && i + 1 < s.size()) {
      const unsigned char d = static_cast<unsigned char>(s[i + 1]);
      if ((d >> 6) == 2) {
        unsigned cp = ((c & 0x1Fu) << 6) | (d & 0x3Fu);
        if (cp >= 0x0400 && cp <= 0x040F) {
          cp += 0x50;
        } else if (cp >= 0x0410 && cp <= 0x042F) {
          cp += 0x20;
        } else if (cp == 0x0490) {
          cp = 0x0491;
        }
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

// A decimal integer within int's range, as the window reads one; anything else is not taken.
bool Integer(const std::map<std::string, std::string>& keys, const char* key, long* out) {
  const auto it = keys.find(Folded(key));
  if (it == keys.end()) return false;
  const std::string& text = it->second;
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
    return false;
  *out = v;
  return true;
}

}  // namespace

bool ReadIniFile(const std::string& path, IniData* data) {
  // Only a regular file: a named pipe would block before anything is shown.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20)) {
    ::close(fd);
    return false;
  }
  std::string text;
  char buffer[8192];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (ValidUtf8(text)) {
    // The window's decoder skips a byte-order mark and its parser one more.
    for (int i = 0; i < 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0; ++i) text.erase(0, 3);
  } else {
    text = Cp1251ToUtf8(text);
  }
  // Read as the window reads the file: a header is a whole line in brackets, the first
  // section of a name and the first key of a name count, lines before any header belong to
  // no section.
  std::istringstream lines(text);
  std::map<std::string, std::string>* keys = nullptr;
  for (std::string raw; std::getline(lines, raw);) {
    const std::string line = Trim(raw);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string name = Folded(Trim(line.substr(1, line.size() - 2)));
      keys = data->count(name) ? nullptr : &(*data)[name];
      continue;
    }
    const size_t eq = raw.find('=');
    if (!keys || line.empty() || line[0] == ';' || eq == std::string::npos || eq == 0) continue;
    const std::string key = Folded(Trim(raw.substr(0, eq)));
    if (!key.empty()) keys->emplace(key, Trim(raw.substr(eq + 1)));
  }
  return true;
}

std::string DefaultSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/r740tm.ini";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/r740tm.ini";
}

bool IniInteger(const IniData& data, const std::string& section, const std::string& key,
                long* value) {
  const auto found = data.find(Folded(Trim(section)));
  return found != data.end() && Integer(found->second, key.c_str(), value);
}

void LinkFromIni(const IniData& data, const std::string& section, LineSettings* settings) {
  const auto found = data.find(Folded(Trim(section)));
  if (found == data.end()) return;
  const auto& keys = found->second;
  const auto port = keys.find(Folded("ПОРТ"));
  if (port != keys.end() && !port->second.empty()) settings->port = port->second;
  long v = 0;
  // Small values are held in 8 bits, as the window holds them.
  if (Integer(keys, "НОМЕР", &v)) settings->address = static_cast<uint8_t>(v);
  if (Integer(keys, "СКОРОСТЬ", &v)) settings->baud = static_cast<uint32_t>(v);
  if (Integer(keys, "ПАРИТЕТ", &v)) settings->parity = static_cast<uint8_t>(v);
  if (Integer(keys, "СТОПБИТ", &v)) settings->stopBits = static_cast<uint8_t>(v);
}

}  // namespace cli
