#pragma once
// File names that can be typed in any shell: the device's Cyrillic name in Latin letters.
#include <string>

// Russian letters of a UTF-8 text in Latin ("R740ТМ" -> "R740TM"); any other character
// outside ASCII becomes '_'.
std::string LatinName(const std::string& utf8);
