// Settings files as users and the window leave them, and what each key reads as. Shared by
// the tests of the reader itself, of the window's adapter and of r740tm-cli.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "device/cp1251.h"

namespace settings_test {

constexpr int kNoInteger = INT_MIN;  // the value is no integer: the default is read

// What may stand at a settings file's path: a regular file holding text, a symbolic link to
// it, a named pipe and a directory. False when one could not be made.
struct PathKinds {
  std::string regular, link, fifo, directory;
};
inline bool MakePathKinds(const std::string& dir, const std::string& text, PathKinds* kinds) {
  kinds->regular = dir + "/regular.ini";
  kinds->link = dir + "/link.ini";
  kinds->fifo = dir + "/fifo.ini";
  kinds->directory = dir + "/directory.ini";
  std::ofstream(kinds->regular, std::ios::binary) << text;
  return symlink(kinds->regular.c_str(), kinds->link.c_str()) == 0 &&
         mkfifo(kinds->fifo.c_str(), 0600) == 0 && mkdir(kinds->directory.c_str(), 0700) == 0;
}

struct Lookup {
  std::string section;
  std::string key;
  const char* value;  // nullptr: the key is missing
  int integer = kNoInteger;
};

struct FileCase {
  const char* what;
  std::string bytes;
  std::vector<Lookup> lookups;
};

inline std::vector<FileCase> FileCases() {
  const std::string bom = "\xEF\xBB\xBF";
  return {
      {"UTF-8",
       "[связь]\nПОРТ=/dev/ttyUSB0\nНОМЕР=5\n[Uart2]\nПОРТ=COM2\n",
       {{"связь", "ПОРТ", "/dev/ttyUSB0"},
        {"связь", "НОМЕР", "5", 5},
        {"Uart2", "ПОРТ", "COM2"},
        {"Uart2", "НОМЕР", nullptr}}},
      {"Windows-1251",
       Utf8ToCp1251("[связь]\r\nПОРТ=COM3\r\nИМЯ=Тест ё\r\n"),
       {{"связь", "ПОРТ", "COM3"}, {"связь", "ИМЯ", "Тест ё"}}},
      // Windows-1251 bytes that happen to be valid UTF-8 as well are read as UTF-8.
      {"Windows-1251 that is valid UTF-8", "[a]\nb=\xD0\xB6\n", {{"a", "b", "ж"}}},
      {"one byte-order mark", bom + "[связь]\nНОМЕР=5\n", {{"связь", "НОМЕР", "5", 5}}},
      {"two byte-order marks", bom + bom + "[связь]\nНОМЕР=5\n", {{"связь", "НОМЕР", "5", 5}}},
      {"three byte-order marks",
       bom + bom + bom + "[связь]\nНОМЕР=5\n",
       {{"связь", "НОМЕР", nullptr}}},
      {"a byte-order mark in Windows-1251",
       bom + Utf8ToCp1251("[связь]\nНОМЕР=5\n"),
       {{"связь", "НОМЕР", nullptr}}},
      {"case of Latin and Cyrillic names",
       "[СвЯзЬ]\nпорТ=COM4\n[UART2]\nPort=x\n",
       {{"связь", "ПОРТ", "COM4"}, {"СВЯЗЬ", "порт", "COM4"}, {"uart2", "PORT", "x"}}},
      {"Cyrillic letters outside А..я",
       Utf8ToCp1251("[Ёлка]\r\nҐ=1\r\nЇ=2\r\nЎ=3\r\n"),
       {{"ёЛКА", "ґ", "1", 1},
        {"Ёлка", "ї", "2", 2},
        {"ёлка", "ў", "3", 3},
        {"елка", "ґ", nullptr}}},
      // The window's QString::compare folds all of Unicode, not only what Windows-1251 has.
      {"Unicode case folding",
       "[ẞ]\nΣ=1\n\xE2\x84\xAA=2\n𐐀=3\n",
       {{"ß", "ς", "1", 1}, {"ß", "k", "2", 2}, {"ẞ", "𐐨", "3", 3}, {"ss", "σ", nullptr}}},
      {"duplicate sections and keys: the first counts",
       "[связь]\nНОМЕР=5\nномер=6\n[СВЯЗЬ]\nНОМЕР=7\nПОРТ=COM9\n",
       {{"связь", "НОМЕР", "5", 5}, {"связь", "ПОРТ", nullptr}}},
      {"CR LF and blanks around '=' and names",
       Utf8ToCp1251(
           "[ связь ]\r\n  НОМЕР  =  5 \r\n\tПОРТ\t=\tCOM3\t\r\nИМЯ=\u00A0Нет пути\u00A0\r\n"),
       {{"связь", "НОМЕР", "5", 5},
        {" связь", "НОМЕР ", "5", 5},
        {"связь", "ПОРТ", "COM3"},
        {"связь", "ИМЯ", "Нет пути"}}},
      {"missing sections and keys before any header",
       "НОМЕР=5\n[Uart2]\nНОМЕР=6\n",
       {{"связь", "НОМЕР", nullptr}, {"", "НОМЕР", nullptr}, {"Uart2", "НОМЕР", "6", 6}}},
      {"comments and lines that hold no key",
       "[связь]\n;НОМЕР=5\n=7\n  =8\nНОМЕР\n[Uart2]x\nПОРТ=COM5\n",
       {{"связь", "НОМЕР", nullptr}, {"связь", "", nullptr}, {"связь", "ПОРТ", "COM5"}}},
      {"integers as the window reads them",
       "[t]\na=+5\nb=-0012\nc=0x10\nd=2147483648\ne=-2147483648\nf=5 6\ng=\nh=1.0\n",
       {{"t", "a", "+5", 5},
        {"t", "b", "-0012", -12},
        {"t", "c", "0x10"},
        {"t", "d", "2147483648"},
        {"t", "e", "-2147483648", -2147483647 - 1},
        {"t", "f", "5 6"},
        {"t", "g", ""},
        {"t", "h", "1.0"}}},
      {"no final line break", "[связь]\r\nНОМЕР=5", {{"связь", "НОМЕР", "5", 5}}},
      {"an empty file", "", {{"связь", "НОМЕР", nullptr}}},
  };
}

}  // namespace settings_test
