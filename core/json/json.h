// The little JSON the tool reads and writes (backup files, protocols): parse a
// document into a tree, quote a string.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace jsontext {

struct Value {
  enum Type { Null, Bool, Number, String, Array, Object };
  Type type = Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's value; a number's own text
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;  // in file order

  const Value* get(const std::string& key) const;
  // The member key of an object; a null value when there is none.
  const Value& operator[](const std::string& key) const;
  std::string str(const std::string& fallback = "") const;  // a string's text, else fallback
  double num(double fallback = 0) const;                    // a number, else fallback
};

// False with a reason (and the line) on anything that is not one well-formed document.
bool Parse(const std::string& text, Value* out, std::string* error);
std::string Quote(const std::string& text);

}  // namespace jsontext
