// The little JSON reading that earlier protocols need: one document into a tree.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace verify {

struct JsonValue {
  enum Type { Null, Bool, Number, String, Array, Object };
  Type type = Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // The member key of an object; a null value when there is none.
  const JsonValue& operator[](const std::string& key) const;
  std::string str(const std::string& fallback = "") const;
  double num(double fallback = 0) const;
};

// False with the reason on anything that is not one well-formed document.
bool ParseJsonValue(const std::string& text, JsonValue* out, std::string* error);

}  // namespace verify
