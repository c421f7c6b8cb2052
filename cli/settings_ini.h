// The window's settings file, read for the command line's defaults (no Qt).
#pragma once

#include <map>
#include <string>

#include "cli_link.h"

namespace cli {

// Section -> key -> value, all UTF-8; a file that is not valid UTF-8 is read as Windows-1251.
using IniData = std::map<std::string, std::map<std::string, std::string>>;
// False when the file is missing, unreadable or no regular file.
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
