/*
 * Transliterates UTF-8 text into ASCII for file names. ASCII passes through, basic Russian letters
 * and Ё/ё become Latin letter groups from the two tables, and every other character, broken UTF-8
 * included, becomes an underscore.
 */
#include "device/latin_name.h"

#include <cstdint>

namespace {

// А..я in the order of their code points, then Ё and ё.
const char* const kUpper[32] = {"A",  "B",  "V",  "G",    "D", "E", "Zh", "Z", "I",  "Y", "K",
                                "L",  "M",  "N",  "O",    "P", "R", "S",  "T", "U",  "F", "Kh",
                                "Ts", "Ch", "Sh", "Shch", "",  "Y", "",   "E", "Yu", "Ya"};
const char* const kLower[32] = {"a",  "b",  "v",  "g",    "d", "e", "zh", "z", "i",  "y", "k",
                                "l",  "m",  "n",  "o",    "p", "r", "s",  "t", "u",  "f", "kh",
                                "ts", "ch", "sh", "shch", "",  "y", "",   "e", "yu", "ya"};

// The code point starting at s[i] and its length in bytes; 0xFFFD for a broken sequence.
char32_t Next(const std::string& s, size_t i, size_t* length) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The lead byte decides the length: 110xxxxx means two bytes, 1110xxxx three and 11110xxx four;
  // anything else, or a sequence running past the end, yields one replaced byte.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    *length = 1;
    return 0xFFFD;
  }
  // 0x7F >> n keeps the lead byte's payload bits; for n = 2 that is 0x1F.
  char32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) {
      *length = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (t & 0x3F);
  }
  *length = n;
  return cp;
}

}  // namespace

std::string LatinName(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    size_t length = 1;
    const char32_t cp = Next(utf8, i, &length);
    i += length;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp >= 0x410 && cp < 0x430) {
      // Letters whose table entry is empty add nothing to the output.
      out += kUpper[cp - 0x410];
    } else if (cp >= 0x430 && cp < 0x450) {
      out += kLower[cp - 0x430];
    } else if (cp == 0x401) {
      out += "Yo";
    } else if (cp == 0x451) {
      out += "yo";
    } else {
      out += '_';
    }
  }
  return out;
}
