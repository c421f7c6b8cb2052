// The JSON reader and quoting of backup files, from the core's configuration library.
#pragma once

#include "config/json.h"

namespace cli {

using config::Json;
using config::JsonQuote;
using config::ParseJson;

}  // namespace cli
