// The EEPROM of the simulated devices: the PWM calibration each one stored with HR 7 = 85,
// kept in a text file so the next start begins with it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace sim {

// device index (0-based, in the order of the --device options) -> register -> value
using StoredRegisters = std::map<int, std::map<uint16_t, uint16_t>>;

// The registers that HR 7 = 85 stores: both channels' duties and their limits.
constexpr uint16_t kStoredFirst = 16;
constexpr uint16_t kStoredLast = 27;

// A missing file is an empty store; false with a message on a file that cannot be read, is
// not a regular file (a directory, a device, a FIFO) or holds a line not understood or too long.
bool LoadState(const std::string& path, StoredRegisters* stored, std::string* error);
// Written to a new temporary file beside it (created exclusively, under a unique name),
// flushed to disk and renamed, so a crash never leaves half a file.
bool SaveState(const std::string& path, const StoredRegisters& stored, std::string* error);

}  // namespace sim
