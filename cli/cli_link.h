// The command-line tool's link to one transducer: the program's one Link, made from the
// command line's settings.
#pragma once

#include <cstdint>
#include <string>

#include "link/link.h"

namespace cli {

using ::LineSettings;
using ::Link;

// A status as a line for the user: the codec's text and the number.
std::string StatusLine(uint16_t status);
// The same for a status of the link's last exchange: on a network port, a failure of the
// connection says why ("tcp://host:502: соединение отвергнуто").
std::string StatusLine(const Link& link, uint16_t status);

}  // namespace cli
