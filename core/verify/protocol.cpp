#include "verify/protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "device/latin_name.h"

namespace verify {
namespace {

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Cell(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// A reading that is no number (a float register holding NaN) is null in JSON, empty in CSV.
std::string Num(double v) { return std::isfinite(v) ? Number(v, 6) : "null"; }
std::string CsvNum(double v) { return std::isfinite(v) ? Number(v, 6) : ""; }

void SetupJson(std::ostream& o, const Setup& s) {
  o << "  \"configuration\": {\n"
    << "    \"input_kind\": " << s.inputKind << ",\n"
    << "    \"input_range\": " << s.inputRange << ",\n"
    << "    \"input_range_text\": " << Quote(s.input.text) << ",\n"
    << "    \"output1_kind\": " << s.outputKind[0] << ",\n"
    << "    \"output1_text\": " << Quote(s.output[0].text) << ",\n"
    << "    \"output2_kind\": " << s.outputKind[1] << ",\n"
    << "    \"output2_text\": " << Quote(s.output[1].text) << ",\n"
    << "    \"nominal_current\": " << s.nominalCurrent << ",\n"
    << "    \"scale_min\": " << Num(s.minScale) << ",\n"
    << "    \"scale_max\": " << Num(s.maxScale) << "\n  },\n"
    << "  \"calibration\": {\n"
    << "    \"freq_0\": " << s.minFreq << ",\n"
    << "    \"freq_100\": " << s.maxFreq << ",\n"
    << "    \"pwm1_low\": " << s.dutyLow[0] << ",\n"
    << "    \"pwm1_high\": " << s.dutyHigh[0] << ",\n"
    << "    \"pwm2_low\": " << s.dutyLow[1] << ",\n"
    << "    \"pwm2_high\": " << s.dutyHigh[1] << "\n  },\n";
}

}  // namespace

const char* ChannelName(int channel) {
  return channel == kInput ? "input" : channel == 1 ? "output1" : "output2";
}

std::string JsonText(const Protocol& p) {
  std::ostringstream o;
  o << "{\n  \"kind\": \"r740tm-accuracy-protocol\",\n  \"format\": 1,\n"
    << "  \"device\": {\"name\": " << Quote(p.deviceName)
    << ", \"version\": " << Quote(p.deviceVersion) << ", \"address\": " << p.address
    << ", \"port\": " << Quote(p.port) << "},\n"
    << "  \"time\": " << Quote(p.time) << ",\n"
    << "  \"engineer\": " << Quote(p.engineer) << ",\n"
    << "  \"ambient\": " << Quote(p.ambient) << ",\n"
    << "  \"limit_percent\": " << Num(p.limit) << ",\n"
    << "  \"settle_ms\": " << p.settleMs << ",\n"
    << "  \"reads\": " << p.reads << ",\n";
  SetupJson(o, p.setup);
  o << "  \"points\": [";
  for (size_t i = 0; i < p.points.size(); ++i) {
    const Point& pt = p.points[i];
    o << (i ? ",\n" : "\n") << "    {\"percent\": " << Num(pt.percent)
      << ", \"level\": " << Num(pt.level) << ", \"unit\": " << Quote(p.setup.input.unit)
      << ", \"measured\": " << (pt.measured ? "true" : "false")
      << ", \"verdict\": " << Quote(VerdictName(pt.verdict));
    if (pt.measured) {
      o << ",\n     \"channels\": {";
      for (int c = 0; c < 3; ++c) {
        const Channel& ch = pt.channel[c];
        o << (c ? ",\n       " : "\n       ") << Quote(ChannelName(c)) << ": {"
          << "\"expected\": " << Num(ch.expected) << ", \"device_mean\": " << Num(ch.device.mean)
          << ", \"device_spread\": " << Num(ch.device.spread) << ", \"reads\": " << ch.device.count
          << ", \"reference\": " << (ch.hasReference ? Num(ch.reference) : "null")
          << ", \"source\": " << Quote(ch.hasReference ? "reference" : "device")
          << ", \"error_percent\": " << Num(ch.error)
          << ", \"spread_percent\": " << Num(ch.spreadError)
          << ", \"verdict\": " << Quote(VerdictName(ch.verdict)) << "}";
      }
      o << "}";
    }
    o << "}";
  }
  o << "\n  ],\n";
  std::string missing;
  for (const Point& pt : p.points) {
    if (!pt.measured) missing += (missing.empty() ? "" : ", ") + Num(pt.percent);
  }
  o << "  \"missing_points\": [" << missing << "],\n"
    << "  \"stopped\": " << Quote(p.stopped) << ",\n"
    << "  \"verdict\": " << Quote(VerdictName(p.verdict())) << "\n}\n";
  return o.str();
}

std::string CsvText(const Protocol& p) {
  std::ostringstream o;
  const Setup& s = p.setup;
  const std::pair<std::string, std::string> head[] = {
      {"device", p.deviceName},
      {"version", p.deviceVersion},
      {"address", std::to_string(p.address)},
      {"port", p.port},
      {"time", p.time},
      {"engineer", p.engineer},
      {"ambient", p.ambient},
      {"limit_percent", CsvNum(p.limit)},
      {"settle_ms", std::to_string(p.settleMs)},
      {"reads", std::to_string(p.reads)},
      {"input_range", s.input.text},
      {"output1", s.output[0].text},
      {"output2", s.output[1].text},
      {"nominal_current", std::to_string(s.nominalCurrent)},
      {"scale_min", CsvNum(s.minScale)},
      {"scale_max", CsvNum(s.maxScale)},
      {"freq_0", std::to_string(s.minFreq)},
      {"freq_100", std::to_string(s.maxFreq)},
      {"pwm1_low", std::to_string(s.dutyLow[0])},
      {"pwm1_high", std::to_string(s.dutyHigh[0])},
      {"pwm2_low", std::to_string(s.dutyLow[1])},
      {"pwm2_high", std::to_string(s.dutyHigh[1])},
      {"stopped", p.stopped},
      {"verdict", VerdictName(p.verdict())},
  };
  o << "field,value\n";
  for (const auto& [k, v] : head) o << k << "," << Cell(v) << "\n";
  o << "\npercent,level,unit,channel,expected,device_mean,device_spread,reads,reference,"
       "source,error_percent,spread_percent,verdict\n";
  for (const Point& pt : p.points) {
    for (int c = 0; c < 3; ++c) {
      const Channel& ch = pt.channel[c];
      o << CsvNum(pt.percent) << "," << CsvNum(pt.level) << "," << Cell(s.input.unit) << ","
        << ChannelName(c) << ",";
      if (pt.measured) {
        o << CsvNum(ch.expected) << "," << CsvNum(ch.device.mean) << "," << CsvNum(ch.device.spread)
          << "," << ch.device.count << "," << (ch.hasReference ? CsvNum(ch.reference) : "") << ","
          << (ch.hasReference ? "reference" : "device") << "," << CsvNum(ch.error) << ","
          << CsvNum(ch.spreadError) << ",";
      } else {
        o << ",,,0,,,,,";
      }
      o << VerdictName(ch.verdict) << "\n";
    }
  }
  return o.str();
}

std::string ProtocolDirectory() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && *data == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/share";
  }
  return base + "/r740tm/protocols";
}

std::string ProtocolStem(const Protocol& p) {
  // Latin letters only: a Cyrillic name cannot be typed in a Latin shell.
  std::string name;
  for (unsigned char c : LatinName(p.deviceName)) {
    const bool keep =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    name += keep ? static_cast<char>(c) : '_';
  }
  if (name.empty()) name = "r740tm";
  std::string time;
  for (char c : p.time) {
    if (c >= '0' && c <= '9') time += c;
    if (time.size() == 8 && c == ' ') time += '-';
  }
  return name + "_" + std::to_string(p.address) + "_" + time;
}

namespace {

bool MakeDirectories(const std::string& dir, std::string* error) {
  std::string path;
  size_t i = 0;
  while (i <= dir.size()) {
    const size_t slash = dir.find('/', i);
    path = dir.substr(0, slash == std::string::npos ? dir.size() : slash);
    if (!path.empty() && mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = path + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) break;
    i = slash + 1;
  }
  return true;
}

// A temporary file in dir with the content, flushed to disk; empty on failure.
std::string WriteTemporary(const std::string& dir, const std::string& content, std::string* error) {
  std::string path = dir + "/.protocol-XXXXXX";
  const int fd = mkstemp(&path[0]);
  if (fd < 0) {
    *error = dir + ": " + std::strerror(errno);
    return "";
  }
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = path + ": " + std::strerror(errno);
      close(fd);
      unlink(path.c_str());
      return "";
    }
    done += static_cast<size_t>(n);
  }
  fchmod(fd, 0644);
  if (fsync(fd) != 0 || close(fd) != 0) {
    *error = path + ": " + std::strerror(errno);
    unlink(path.c_str());
    return "";
  }
  return path;
}

}  // namespace

std::vector<std::string> SaveProtocol(const std::string& dir, const Protocol& p,
                                      const std::vector<SavedFile>& files, std::string* error) {
  if (!MakeDirectories(dir, error)) return {};
  std::vector<std::string> temps;
  for (const SavedFile& f : files) {
    temps.push_back(WriteTemporary(dir, f.content, error));
    if (temps.back().empty()) {
      for (const std::string& t : temps) unlink(t.c_str());
      return {};
    }
  }
  const std::string stem = dir + "/" + ProtocolStem(p);
  std::vector<std::string> written;
  for (int n = 1; n < 1000 && written.empty(); ++n) {
    const std::string base = n == 1 ? stem : stem + "-" + std::to_string(n);
    // link() never replaces a file: the name is taken only when it was free.
    bool clash = false;
    for (size_t i = 0; i < files.size() && !clash; ++i) {
      const std::string path = base + "." + files[i].extension;
      if (link(temps[i].c_str(), path.c_str()) == 0) {
        written.push_back(path);
      } else if (errno == EEXIST) {
        clash = true;
      } else {
        *error = path + ": " + std::strerror(errno);
        clash = true;
        n = 1000;
      }
    }
    if (clash) {
      for (const std::string& w : written) unlink(w.c_str());
      written.clear();
    }
  }
  for (const std::string& t : temps) unlink(t.c_str());
  if (written.empty() && error->empty()) *error = stem + ": no free name";
  return written;
}

}  // namespace verify
