// The local time now as text, for the files the tool writes (backups, protocols, logs).
#pragma once

#include <string>

// format as strftime takes it: "%Y-%m-%d %H:%M:%S".
std::string LocalTimeText(const char* format);
