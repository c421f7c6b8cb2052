// The little JSON that backup files need: parse a document, quote a string.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace config {

struct Json {
  enum Type { Null, Bool, Number, String, Array, Object };
  Type type = Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's value; a number's own text
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;  // in file order

  const Json* get(const std::string& key) const;
};

// False with a reason (and the line) on anything that is not one well-formed document.
bool ParseJson(const std::string& text, Json* out, std::string* error);
std::string JsonQuote(const std::string& text);

}  // namespace config
