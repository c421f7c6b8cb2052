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
#include "config/backup_file.h"
#include "config/configuration.h"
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
using config::Failure;
static_assert(config::kFailed == kExitFailure && config::kRefused == kExitUsage,
              "the core's failures end the CLI with its exit codes");

// The line settings: the settings file's section, then the options. Without a settings file,
// notes (when given) says which defaults are taken.
Failure LineFromOptions(const Options& options, const std::string& section, LineSettings* line,
                        std::ostream* notes = nullptr);
using config::Where;
Failure ParseInteger(const std::string& name, const std::string& text, long min, long max,
                     long* value);

// The configuration, its reads and its backup files come from the core.
using config::BackupText;
using config::CheckBackupTarget;
using config::Configuration;
using config::LoadBackup;
using config::OpenFailure;
using config::RawFieldValue;
using config::ReadBlocks;
using config::ReadConfiguration;
using config::WriteBackupFile;

int Scan(const Context& ctx, const Options& options);
int Read(const Context& ctx, const Options& options);
int Backup(const Context& ctx, const Options& options);
int Restore(const Context& ctx, const Options& options);
int Diff(const Context& ctx, const Options& options);
int Monitor(const Context& ctx, const Options& options);
int Verify(const Context& ctx, const Options& options);
// A flag of Verify's options that only commission sets: every check made before the first
// exchange (identity, references, rule, the protocols folder), and no exchange.
constexpr const char* kVerifyOptionsOnly = "options-only";
int Commission(const Context& ctx, const Options& options);

}  // namespace cli
