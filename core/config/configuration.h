// A transducer's configuration as read from it or from a backup file, and the reads that
// take it from a device on an open link.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "config/fields.h"
#include "device/register_table.h"
#include "link/link.h"

namespace config {

// What ends a failure: the device or the line failed, or the input was refused (a file, an
// option). The CLI exits with these numbers.
constexpr int kFailed = 1;
constexpr int kRefused = 2;

// A failure to report: the text and the code it ends with.
struct Failure {
  int code = 0;
  std::string text;
  bool failed() const { return code != 0; }
};

// What the configuration read from a device holds, keyed by field.
struct Configuration {
  std::string name;
  std::string version;
  std::map<std::string, uint32_t> values;  // the registers' raw contents
  // Fields whose value the device would refuse (an erased EEPROM reads 0xFFFF): key -> why.
  // Kept as read, never written back.
  std::map<std::string, std::string> flagged;
};

// A status as a line for the user: the codec's text and the number.
std::string StatusLine(uint16_t status);
// The same for a status of the link's last exchange: on a network port, a failure of the
// connection says why ("tcp://host:502: соединение отвергнуто").
std::string StatusLine(const Link& link, uint16_t status);
// Where a device is: "/dev/ttyUSB0 @ 77".
std::string Where(const LineSettings& line);
Failure OpenFailure(Link& link, uint32_t code);

// Reads the blocks in order; the first failure stops it.
Failure ReadBlocks(Link& link, regtable::List<regtable::Block> blocks);

// A field's raw value from the words last read by the link; false when not read.
bool RawFieldValue(const Link& link, const ConfigField& field, uint32_t* value);

// Opens the link (when closed) and reads every configuration register, the name and the
// version; the link stays open.
Failure ReadConfiguration(Link& link, Configuration* config);

}  // namespace config
