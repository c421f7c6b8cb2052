/*
 * Parses JSON text into a Value tree by recursive descent, and quotes strings for writing JSON
 * back out. Parse resets the output and runs one Parser over the text. value dispatches on the
 * first character to object, array, string, number or a literal, and each of these advances the
 * shared position pos_. The first failure's reason is kept and reported with the line reached.
 * Objects keep their members in file order, reject repeated keys and cap their key count, and
 * nesting deeper than 32 fails.
 */
#include "json/json.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace jsontext {

// Scans the members in order and returns the first match; null when the key is absent or the value
// is not an object.
const Value* Value::get(const std::string& key) const {
  for (const auto& m : members) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

// A static empty Value stands in for a missing key, so lookups can be chained: v["a"]["b"] gives a
// null Value when "a" is absent.
const Value& Value::operator[](const std::string& key) const {
  static const Value none;
  const Value* v = get(key);
  return v ? *v : none;
}

std::string Value::str(const std::string& fallback) const {
  return type == String ? text : fallback;
}

double Value::num(double fallback) const { return type == Number ? number : fallback; }

namespace {

// Far more than any backup holds; a file with more is no backup.
constexpr size_t kMaxKeys = 10000;

class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}

  bool document(Value* out, std::string* error) {
    // After the top value, only whitespace may remain; the comma operator runs skip before the end
    // check.
    const bool ok = value(out, 0) && (skip(), pos_ == s_.size() || fail("текст после конца"));
    if (!ok && error) *error = error_ + " (строка " + std::to_string(line()) + ")";
    return ok;
  }

 private:
  // Keeps only the first reason, so a later fail in the same parse cannot replace it.
  bool fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  // Counts the newlines before pos_ to give a 1-based line; it is used only when the parse fails.
  int line() const {
    int n = 1;
    for (size_t i = 0; i < pos_ && i < s_.size(); ++i) n += s_[i] == '\n';
    return n;
  }
  void skip() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool literal(const char* word) {
    const std::string w(word);
    // Near the end of the text, compare takes the shorter tail and fails rather than reading past
    // the string.
    if (s_.compare(pos_, w.size(), w) != 0) return fail("неожиданный текст");
    pos_ += w.size();
    return true;
  }

  bool value(Value* out, int depth) {
    if (depth > 32) return fail("слишком глубокая вложенность");
    skip();
    if (pos_ >= s_.size()) return fail("неожиданный конец");
    const char c = s_[pos_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') {
      out->type = Value::String;
      return string(&out->text);
    }
    // The comma operator sets the type and flag first; the result is whether the whole word is
    // there.
    if (c == 't') return out->type = Value::Bool, out->boolean = true, literal("true");
    if (c == 'f') return out->type = Value::Bool, out->boolean = false, literal("false");
    if (c == 'n') return out->type = Value::Null, literal("null");
    return number(out);
  }

  // Accepts an optional minus, digits, an optional fraction and an optional exponent. The source
  // text is kept in text so the number can be written back exactly as it was.
  bool number(Value* out) {
    const size_t start = pos_;
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    auto digits = [&] {
      const size_t from = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (!digits()) return fail("не значение");
    // A dot needs at least one digit after it: "1." fails and "1.5" passes.
    if (pos_ < s_.size() && s_[pos_] == '.' && (++pos_, !digits())) return fail("плохое число");
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digits()) return fail("плохое число");
    }
    out->type = Value::Number;
    out->text = s_.substr(start, pos_ - start);
    out->number = std::strtod(out->text.c_str(), nullptr);
    return true;
  }

  // Encodes a code point as 1 to 4 UTF-8 bytes, chosen by range: U+00E9 becomes 0xC3 0xA9.
  static void putUtf8(std::string* out, unsigned cp) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Exactly four hex digits, as JSON has them (strtoul would take signs, blanks and 0x).
  bool hex4(unsigned* cp) {
    // pos_ advances only when all four digits are valid.
    if (pos_ + 4 > s_.size()) return false;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_ + i];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    pos_ += 4;
    *cp = v;
    return true;
  }

  // On entry pos_ is on the opening quote. Unescaped bytes are copied as they are, so UTF-8 text
  // passes through, while control bytes below 0x20 are rejected.
  bool string(std::string* out) {
    ++pos_;  // the opening quote
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return fail("управляющий символ в строке");
      if (c != '\\') {
        *out += c;
        continue;
      }
      // A backslash as the very last byte ends in the unclosed-string failure.
      if (pos_ >= s_.size()) break;
      const char e = s_[pos_++];
      switch (e) {
        case '"':
          *out += '"';
          break;
        case '\\':
          *out += '\\';
          break;
        case '/':
          *out += '/';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(&cp)) return fail("плохое \\u: нужны ровно четыре шестнадцатеричные цифры");
          if (cp >= 0xDC00 && cp <= 0xDFFF)
            return fail("плохое \\u: младший суррогат без старшего");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Only a high and a low surrogate together make a character.
            unsigned low = 0;
            if (s_.compare(pos_, 2, "\\u") != 0 || (pos_ += 2, !hex4(&low)) || low < 0xDC00 ||
                low > 0xDFFF) {
              return fail("плохое \\u: старший суррогат без младшего");
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          putUtf8(out, cp);
          break;
        }
        default:
          return fail("плохая escape-последовательность");
      }
    }
    return fail("незакрытая строка");
  }

  bool array(Value* out, int depth) {
    out->type = Value::Array;
    ++pos_;
    skip();
    if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
    for (;;) {
      // The item is added first and then parsed in place, so nothing needs to be copied.
      out->items.emplace_back();
      if (!value(&out->items.back(), depth + 1)) return false;
      skip();
      if (pos_ >= s_.size()) return fail("неожиданный конец");
      if (s_[pos_] == ']') return ++pos_, true;
      // A trailing comma leads back to value, which then fails on the ].
      if (s_[pos_++] != ',') return fail("ожидалась , или ]");
    }
  }

  bool object(Value* out, int depth) {
    // Seen keys in a hash set: a check against every earlier key made large files quadratic.
    std::unordered_set<std::string> keys;
    out->type = Value::Object;
    ++pos_;
    skip();
    if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
    for (;;) {
      skip();
      // Skips whitespace again, because the comma consumed at the end of the loop is not followed
      // by a skip.
      if (pos_ >= s_.size() || s_[pos_] != '"') return fail("ожидался ключ");
      std::string key;
      if (!string(&key)) return false;
      if (!keys.insert(key).second) return fail("ключ \"" + key + "\" повторён");
      if (keys.size() > kMaxKeys) {
        return fail("больше " + std::to_string(kMaxKeys) + " ключей в одном объекте");
      }
      skip();
      if (pos_ >= s_.size() || s_[pos_++] != ':') return fail("ожидалось :");
      // Each value is parsed into a local and then moved in, so members gets only fully parsed
      // values.
      Value v;
      if (!value(&v, depth + 1)) return false;
      out->members.emplace_back(key, std::move(v));
      skip();
      if (pos_ >= s_.size()) return fail("неожиданный конец");
      if (s_[pos_] == '}') return ++pos_, true;
      if (s_[pos_++] != ',') return fail("ожидалась , или }");
    }
  }

  const std::string& s_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

bool Parse(const std::string& text, Value* out, std::string* error) {
  *out = Value{};
  return Parser(text).document(out, error);
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace jsontext
