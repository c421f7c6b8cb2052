// The command-line tool's link to one transducer: the program's one Link, made from the
// command line's settings.
#pragma once

#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "link/link.h"

namespace cli {

using ::LineSettings;
using ::Link;

// A status as a line for the user: the codec's text and the number; for the link's last
// exchange, with a network port's reason.
using config::StatusLine;

}  // namespace cli
