// The user's configuration directory, where the settings file lives.
#pragma once

#include <QString>

// $XDG_CONFIG_HOME when set and absolute, else ~/.config.
QString ConfigDirectory();
// The settings file: r740tm.ini in the configuration directory.
QString SettingsFilePath();
