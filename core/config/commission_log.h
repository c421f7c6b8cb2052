// The commissioning log: one line per unit, appended whole, as CSV or as JSON lines (a file
// named *.json or *.jsonl), so a batch's record survives a unit that fails or a program
// that is stopped.
#pragma once

#include <string>

namespace config {

struct CommissionEntry {
  std::string time;     // local, "2026-12-17 04:30:00"
  std::string serial;   // typed or given; may be empty
  std::string oldLine;  // "адрес 1, 9600 бод"
  int newAddress = 0;   // the address the unit was to take
  std::string templateFile;
  bool done = false;     // настроен / не настроен
  std::string reason;    // why not, or what is worth knowing
  std::string protocol;  // the accuracy protocol's number or file; empty without a check
};

class CommissionLog {
 public:
  CommissionLog() = default;
  ~CommissionLog();
  CommissionLog(const CommissionLog&) = delete;
  CommissionLog& operator=(const CommissionLog&) = delete;

  // Opens (creating it) for appending and makes sure it can be written, before any unit is
  // touched; a new CSV file gets its heading. False with the reason.
  bool open(const std::string& path, std::string* error);
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // One line, in one write: a reader never sees half of it.
  bool append(const CommissionEntry& entry, std::string* error);
  void close();

  // The line as it goes to the file, '\n' included.
  static std::string CsvLine(const CommissionEntry& entry);
  static std::string JsonLine(const CommissionEntry& entry);
  static const char* CsvHeading();

 private:
  int fd_ = -1;
  bool json_ = false;
  std::string path_;
};

// "2026-12-17 04:30:00", local time now.
std::string CommissionTime();

}  // namespace config
