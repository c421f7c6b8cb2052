// The protocol of an accuracy check: what was checked, by whom, and what came out; as JSON
// and CSV, kept under the user's data directory.
#pragma once

#include <string>
#include <vector>

#include "verify/accuracy.h"

namespace verify {

struct Protocol {
  std::string deviceName;
  std::string deviceVersion;
  int address = 0;
  std::string port;
  std::string time;  // local, "2026-12-17 04:30:00"
  std::string engineer;
  std::string ambient;  // free text, optional
  double limit = 0.5;   // accuracy class, % of the span
  int settleMs = 2000;
  int reads = 5;
  Setup setup;
  std::vector<Point> points;
  std::string stopped;  // why the check ended early; empty when it ran through
  Verdict verdict() const { return Overall(points); }
};

std::string JsonText(const Protocol& p);
// A "field,value" block, a blank line, then one row per point and channel.
std::string CsvText(const Protocol& p);
const char* ChannelName(int channel);  // "input", "output1", "output2"

// $XDG_DATA_HOME/r740tm/protocols, else ~/.local/share/r740tm/protocols.
std::string ProtocolDirectory();
// Writes BASE.json and BASE.csv (and any further extensions given) into dir, BASE named by
// the device, its address and the time; each file appears whole or not at all and an
// earlier protocol is never overwritten (a suffix "-2", "-3"... is added). Returns the
// paths written, or an empty list with the reason.
struct SavedFile {
  std::string extension;
  std::string content;
};
std::vector<std::string> SaveProtocol(const std::string& dir, const Protocol& p,
                                      const std::vector<SavedFile>& files, std::string* error);
// The file name's stem of p (without suffix and extension).
std::string ProtocolStem(const Protocol& p);

}  // namespace verify
