// The window's settings file, read for the command line's defaults (no Qt).
#pragma once

#include <string>

#include "cli_link.h"
#include "settings/ini_text.h"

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

// The main link ("связь") and the monitor link ("Uart2") as the file gives them; keys that
// are missing keep what the settings held.
void LinkFromIni(const IniData& data, const std::string& section, LineSettings* settings);

}  // namespace cli
