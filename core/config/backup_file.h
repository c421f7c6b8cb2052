// Backup files ("r740tm-backup", JSON): a device's configuration written for a person and a
// program alike, and read back with every check before anything of it may reach a device.
#pragma once

#include <string>

#include "config/configuration.h"

namespace config {

// The whole file's text; savedAt empty: now, in local time.
std::string BackupText(const Configuration& config, const LineSettings& line,
                       const std::string& savedAt);
// Reads and checks a whole backup: format, kind, version, every field present and in range.
// Refused (kRefused) with the key and the reason.
Failure LoadBackup(const std::string& path, Configuration* config);

// A backup goes only to a regular file or a new name: never through a symbolic link, into a
// pipe or onto a device.
Failure CheckBackupTarget(const std::string& path);
// Written beside the target and renamed over it, so a file that is there is always whole.
Failure WriteBackupFile(const std::string& path, const std::string& text);

}  // namespace config
