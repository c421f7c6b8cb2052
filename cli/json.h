// The JSON reader and quoting of backup files, from the core.
#pragma once

#include "json/json.h"

namespace cli {

using Json = jsontext::Value;
inline std::string JsonQuote(const std::string& text) { return jsontext::Quote(text); }
inline bool ParseJson(const std::string& text, Json* out, std::string* error) {
  return jsontext::Parse(text, out, error);
}

}  // namespace cli
