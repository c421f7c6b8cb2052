#include "sim/state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

// A line of the file as an error message may show it: a hostile file must not send control
// sequences or megabytes to the user's terminal.
std::string Shown(const std::string& line) {
  constexpr size_t kLimit = 60;
  std::string out;
  for (size_t i = 0; i < line.size() && i < kLimit; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  if (line.size() > kLimit) out += "...";
  return out;
}

}  // namespace

bool LoadState(const std::string& path, StoredRegisters* stored, std::string* error) {
  stored->clear();
  std::ifstream in(path);
  if (!in) {
    if (errno == ENOENT) return true;
    if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  int device = -1;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word[0] == '#') continue;
    long a = -1, b = -1;
    bool ok = false;
    if (word == "device") {
      ok = static_cast<bool>(words >> a) && a >= 1 && a <= 255;
      if (ok) device = static_cast<int>(a - 1);
    } else if (word == "HR") {
      ok = device >= 0 && static_cast<bool>(words >> a >> b) && a >= kStoredFirst &&
           a <= kStoredLast && b >= 0 && b <= 65535;
      if (ok) (*stored)[device][static_cast<uint16_t>(a)] = static_cast<uint16_t>(b);
    }
    if (!ok) {
      if (error) *error = path + ":" + std::to_string(lineNo) + ": not understood: " + Shown(line);
      return false;
    }
  }
  return true;
}

bool SaveState(const std::string& path, const StoredRegisters& stored, std::string* error) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "# r740tm-sim: PWM calibration stored with HR 7 = 85\n";
    for (const auto& [device, registers] : stored) {
      out << "device " << device + 1 << "\n";
      for (const auto& [reg, value] : registers) out << "HR " << reg << " " << value << "\n";
    }
    out.flush();
    if (!out) {
      if (error) *error = "cannot write " + temporary + ": " + std::strerror(errno);
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    if (error) *error = "cannot replace " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace sim
