// The window's settings file, read for the command line's defaults (no Qt).
#pragma once

#include <string>

#include "cli_link.h"
#include "settings/ini_text.h"
#include "settings/settings_schema.h"

namespace cli {

// The file as the window reads it: sections and keys without regard to case, UTF-8 text.
using IniData = settings::IniText;
// False when the file is missing, unreadable, no regular file or larger than 1 MiB.
bool ReadIniFile(const std::string& path, IniData* data);
// A whole number that a section's key holds; false when there is none.
bool IniInteger(const IniData& data, const std::string& section, const std::string& key,
                long* value);

// $XDG_CONFIG_HOME/r740tm.ini when that is an absolute path, else ~/.config/r740tm.ini.
std::string DefaultSettingsPath();

// The main link (settings::kLinkSection) or the monitor link (settings::kMonitorSection) as
// the file gives them; keys that are missing keep what the settings held.
void LinkFromIni(const IniData& data, const std::string& section, LineSettings* settings);

// The accuracy check's settings (settings::kCheckSection), the schema's defaults at first.
struct CheckSettings {
  long points = settings::kCheck.points.Integer();
  long settleMs = settings::kCheck.settleMs.Integer();
  long reads = settings::kCheck.reads.Integer();
  double limit = settings::kCheck.limit.value;
  std::string engineer = settings::kCheck.engineer.text;
  double levelTolerance = settings::kCheck.levelTolerance.value;
  long rule = settings::kCheck.rule.Integer();  // 0 simple acceptance, 1 guard band
  long intervalMonths = settings::kCheck.intervalMonths.Integer();
  std::string approver = settings::kCheck.approver.text;
};
// As the window reads them: a key that is missing, or holds a value out of its range, keeps
// what the settings held.
void CheckFromIni(const IniData& data, CheckSettings* check);

}  // namespace cli
