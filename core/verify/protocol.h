// The protocol of an accuracy check: the unit checked, the reference instruments, the rule,
// the runs before and after adjustment and what came out; as JSON (format 2) and CSV, kept
// under the user's data directory with a number that is never reused.
#pragma once

#include <string>
#include <vector>

#include "verify/accuracy.h"

namespace verify {

// A check run before adjustment (as found) or after it (as left).
enum class Stage { AsFound, AsLeft };
const char* StageName(Stage s);   // "as_found", "as_left"
const char* StageWords(Stage s);  // "до настройки", "после настройки"
bool StageFromName(const std::string& name, Stage* s);

struct Run {
  Stage stage = Stage::AsLeft;
  std::string time;  // local, when the run began
  std::vector<Point> points;
  std::string stopped;  // why the run ended early; empty when it ran through
  Verdict verdict() const { return Overall(points); }
  bool anyMeasured() const;
  std::vector<double> missing() const;  // the percents not measured
};

// A reference instrument as one range of it was used: role "source" or "meter".
struct ReferenceUse {
  std::string role;
  std::string type;
  std::string serial;
  std::string certificate;
  std::string validUntil;  // "2027-06-30"
  std::string unit;        // "мВ"
  double uncertainty = 0;  // expanded, k = 2, in unit
  double resolution = 0;
};

// A calibration when every measured point of every run has its reference readings;
// otherwise a self-check of the device, without a verdict of conformity.
enum class Document { Calibration, SelfCheck };
const char* DocumentName(Document d);  // "calibration", "self_check"

struct Protocol {
  std::string number;       // "2026-000042", taken when the protocol is saved
  std::string toolVersion;  // ToolVersion() unless read from a file
  std::string serial;       // the unit's serial number, typed by the engineer
  std::string tag;          // its place in the plant, may be empty
  std::string deviceName;
  std::string deviceVersion;
  int address = 0;
  std::string port;
  std::string time;     // local, "2026-12-17 04:30:00": when the protocol was made
  std::string nextDue;  // "2027-12-17"; empty for a self-check
  int intervalMonths = 12;
  std::string engineer;  // "поверитель"
  std::string approver;  // "утвердил", may be empty
  std::string ambient;   // conditions, free text, optional
  std::string method;    // the method text; MethodText(*this) when empty
  double limit = 0.5;    // accuracy class, % of the span
  double levelTolerance = 2.0;
  Rule rule = Rule::Simple;
  int settleMs = 2000;
  int reads = 5;
  std::vector<ReferenceUse> references;
  Setup setup;
  std::vector<Run> runs;  // as found first when both

  Document document() const;
  // Of the last run; SelfCheck for a self-check document; Missing without runs.
  Verdict verdict() const;
  // The judging the runs' points are evaluated with: limit, rule, tolerance and the
  // references' ranges for the setup's units.
  Judging judging() const;
  bool anyMeasured() const;
};

// The program's version ("1.0.0").
const char* ToolVersion();
// One paragraph (Russian) on how the check is made, with the protocol's figures.
std::string MethodText(const Protocol& p);
// time ("2026-12-17 ...") plus months, as "2027-12-17"; the day is kept to the month's end.
std::string NextDue(const std::string& time, int months);

std::string JsonText(const Protocol& p);
// A "field,value" block, a blank line, then one row per run, point and channel.
std::string CsvText(const Protocol& p);
const char* ChannelName(int channel);  // "input", "output1", "output2"

// A format-2 protocol read back; false with the reason for any other text (a format-1
// file included: it names no unit).
bool ReadProtocol(const std::string& json, Protocol* p, std::string* error);

// $XDG_DATA_HOME/r740tm/protocols, else ~/.local/share/r740tm/protocols.
std::string ProtocolDirectory();

// Makes dir when missing; false with the reason when a protocol could not be written there.
bool DirectoryWritable(const std::string& dir, std::string* error);

// Takes the next protocol number of the installation from the counter in dir, under a lock:
// "YEAR-NNNNNN". A number taken is never given again, even when the save then fails. Empty
// with the reason when the counter cannot be read or written.
std::string TakeNumber(const std::string& dir, int year, std::string* error);

// Writes BASE.json and BASE.csv (and any further extensions given) into dir, BASE named by
// the unit's serial number in Latin letters and the protocol's number; each file appears
// whole or not at all and an earlier protocol is never overwritten (a suffix "-2", "-3"...
// is added). Returns the paths written, or an empty list with the reason.
struct SavedFile {
  std::string extension;
  std::string content;
};
std::vector<std::string> SaveProtocol(const std::string& dir, const Protocol& p,
                                      const std::vector<SavedFile>& files, std::string* error);
// The file name's stem of p (without suffix and extension).
std::string ProtocolStem(const Protocol& p);

// An earlier protocol of a unit.
struct HistoryEntry {
  std::string path;  // of its JSON file
  std::string number;
  std::string time;
  Document document = Document::Calibration;
  Verdict verdict = Verdict::Missing;  // of its last run (SelfCheck for a self-check)
  bool anyMeasured = false;
  // The largest |error| of its last run's points measured with the level applied, % of the
  // span.
  double largestError = 0;
};
// The format-2 protocols in dir of the unit with this serial number, newest first.
std::vector<HistoryEntry> History(const std::string& dir, const std::string& serial);

struct Reference;
// Adds the uses of ref (role "source" or "meter") for units to p's references; false with
// the reason when it is past its date on p's day or states no uncertainty for a unit.
bool UseReference(const Reference& ref, const std::string& role,
                  const std::vector<std::string>& units, Protocol* p, std::string* reason);

}  // namespace verify
