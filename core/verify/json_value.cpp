/*
 * Parses one JSON text into a JsonValue tree with a recursive-descent Parser. The Parser walks a
 * single index over the borrowed string. ParseJsonValue clears the output, then runs Document,
 * which accepts exactly one value followed only by whitespace. Object members keep their document
 * order, and duplicate keys are kept. operator[] returns the first match or a shared null value,
 * while str and num return their fallback when the type does not match.
 */
#include "verify/json_value.h"

#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

namespace verify {
namespace {

// Parser keeps only a reference to the text, so the text must outlive it; ParseJsonValue holds it
// for the whole call.
class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}

  // The error reports i_ where parsing stopped, which can lie past the offending character,
  // because String consumes a character before rejecting it.
  bool Document(JsonValue* out, std::string* error) {
    if (!Value(out, 0)) {
      *error = "JSON: ошибка в позиции " + std::to_string(i_);
      return false;
    }
    Space();
    if (i_ != s_.size()) {
      *error = "JSON: лишнее после документа, позиция " + std::to_string(i_);
      return false;
    }
    return true;
  }

 private:
  // The s_[i_] test keeps a NUL byte from counting as space, since strchr matches the terminator
  // when searching for '\0'.
  void Space() {
    while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_]) && s_[i_]) ++i_;
  }
  bool Take(char c) {
    Space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Word neither skips space nor checks the next character; a trailing letter, as in "truex",
  // fails at the caller's next Take or at Document's end check.
  bool Word(const char* w) {
    const size_t n = std::strlen(w);
    if (s_.compare(i_, n, w) != 0) return false;
    i_ += n;
    return true;
  }
  // Encodes one code point as 1 to 4 UTF-8 bytes, for example 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9
  // (0x80 | 0x29).
  static void Utf8(unsigned code, std::string* out) {
    if (code < 0x80) {
      *out += static_cast<char>(code);
    } else if (code < 0x800) {
      *out += static_cast<char>(0xC0 | (code >> 6));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *out += static_cast<char>(0xE0 | (code >> 12));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (code >> 18));
      *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  // Reads exactly four characters; strtoul must consume all of them, or end points before the
  // terminator and the escape fails.
  bool Hex4(unsigned* code) {
    if (i_ + 4 > s_.size()) return false;
    char* end = nullptr;
    const std::string h = s_.substr(i_, 4);
    *code = static_cast<unsigned>(std::strtoul(h.c_str(), &end, 16));
    if (*end != '\0') return false;
    i_ += 4;
    return true;
  }
  // Appends the decoded content to out and stops after the closing quote. A raw byte below 0x20 or
  // an unknown escape fails, and so does text that ends before the closing quote.
  bool String(std::string* out) {
    if (!Take('"')) return false;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      const char* from = "\"\\/bfnrt";
      const char* to = "\"\\/\b\f\n\r\t";
      // Simple escapes are mapped by their position in from to the same position in to; the e test
      // stops a NUL escape from matching the terminator of from.
      if (const char* at = std::strchr(from, e); at && e) {
        *out += to[at - from];
      } else if (e == 'u') {
        unsigned code = 0;
        if (!Hex4(&code)) return false;
        if (code >= 0xD800 && code < 0xDC00 && Word("\\u")) {
          unsigned low = 0;
          if (!Hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        Utf8(code, out);
      } else {
        return false;
      }
    }
    return false;
  }
  // Nesting beyond 64 levels fails. The type is set before children are read, so on failure out
  // holds a partial tree.
  bool Value(JsonValue* v, int depth) {
    if (depth > 64) return false;
    Space();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') {
      ++i_;
      v->type = JsonValue::Object;
      if (Take('}')) return true;
      do {
        std::pair<std::string, JsonValue> m;
        if (!String(&m.first) || !Take(':') || !Value(&m.second, depth + 1)) return false;
        v->members.push_back(std::move(m));
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      ++i_;
      v->type = JsonValue::Array;
      if (Take(']')) return true;
      do {
        v->items.emplace_back();
        if (!Value(&v->items.back(), depth + 1)) return false;
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      v->type = JsonValue::String;
      return String(&v->text);
    }
    if (Word("true") || Word("false")) {
      v->type = JsonValue::Bool;
      // "true" is the only accepted word ending in "ue"; "false" ends in "se".
      v->boolean = s_[i_ - 1] == 'e' && s_[i_ - 2] == 'u';
      return true;
    }
    // null leaves the type at Null from the freshly reset value.
    if (Word("null")) return true;
    // Read under the classic locale: the window runs under the user's, with its comma.
    const size_t start = i_;
    while (i_ < s_.size() && std::strchr("+-0123456789.eE", s_[i_]) && s_[i_]) ++i_;
    // The scan takes any run of sign, digit, dot and exponent characters. The stream must consume
    // that whole run, so "1-2" fails. The raw text is also kept in text.
    v->text = s_.substr(start, i_ - start);
    std::istringstream in(v->text);
    in.imbue(std::locale::classic());
    if (v->text.empty() || !(in >> v->number) || in.peek() != EOF) return false;
    v->type = JsonValue::Number;
    return true;
  }

  const std::string& s_;
  size_t i_ = 0;
};

}  // namespace

// Linear search: with duplicate keys the first one wins. Missing keys and non-objects, whose
// members are empty, return the static null value.
const JsonValue& JsonValue::operator[](const std::string& key) const {
  static const JsonValue none;
  for (const auto& m : members) {
    if (m.first == key) return m.second;
  }
  return none;
}

std::string JsonValue::str(const std::string& fallback) const {
  return type == String ? text : fallback;
}

double JsonValue::num(double fallback) const { return type == Number ? number : fallback; }

// Resetting out first means a reused value keeps no old members or items.
bool ParseJsonValue(const std::string& text, JsonValue* out, std::string* error) {
  *out = JsonValue();
  return Parser(text).Document(out, error);
}

}  // namespace verify
