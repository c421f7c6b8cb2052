// The subcommands and what they share.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_link.h"
#include "config_fields.h"
#include "settings/settings_schema.h"

namespace cli {

struct Context {
  std::ostream& out;
  std::ostream& err;
  bool terminal = false;
  std::istream* in = nullptr;  // what the user types; standard input when null
};

// Options after the subcommand: --name value, --flag, and the rest in order.
struct Options {
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  std::vector<std::string> positional;
  std::vector<std::string> ports;  // every --port in order; values holds the last
  bool has(const std::string& name) const { return flags.count(name) || values.count(name); }
};

// A failure to report: the text and the exit code it ends with.
struct Failure {
  int code = 0;
  std::string text;
  bool failed() const { return code != 0; }
};

// The line settings: the settings file's section, then the options. Without a settings file,
// notes (when given) says which defaults are taken.
Failure LineFromOptions(const Options& options, const std::string& section, LineSettings* line,
                        std::ostream* notes = nullptr);
// Where a device is: "/dev/ttyUSB0 @ 77".
std::string Where(const LineSettings& line);
Failure ParseInteger(const std::string& name, const std::string& text, long min, long max,
                     long* value);

// What the configuration read from a device holds, keyed by field.
struct Configuration {
  std::string name;
  std::string version;
  std::map<std::string, uint32_t> values;  // the registers' raw contents
  // Fields whose value the device would refuse (an erased EEPROM reads 0xFFFF): key -> why.
  // Kept as read, never written back.
  std::map<std::string, std::string> flagged;
};

// A field's raw value from the words last read by the link; false when not read.
bool RawFieldValue(const Link& link, const ConfigField& field, uint32_t* value);

// Opens the link (when closed) and reads every configuration register, the name and the
// version; the link stays open.
Failure ReadConfiguration(Link& link, Configuration* config);
Failure OpenFailure(Link& link, uint32_t code);

// Backup files.
std::string BackupText(const Configuration& config, const LineSettings& line,
                       const std::string& savedAt);
// Reads and checks a whole backup: format, kind, version, every field present and in range.
Failure LoadBackup(const std::string& path, Configuration* config);

int Scan(const Context& ctx, const Options& options);
int Read(const Context& ctx, const Options& options);
int Backup(const Context& ctx, const Options& options);
int Restore(const Context& ctx, const Options& options);
int Diff(const Context& ctx, const Options& options);
int Monitor(const Context& ctx, const Options& options);
int Verify(const Context& ctx, const Options& options);

}  // namespace cli
