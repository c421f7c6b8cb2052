// Windows-1251, the code page of the device's texts and of the settings file.
#pragma once

#include <string>

// Appends a code point as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// Windows-1251 bytes to UTF-8.
std::string Cp1251ToUtf8(const std::string& bytes);
// UTF-8 text to Windows-1251 bytes; characters the code page lacks become '?'.
std::string Utf8ToCp1251(const std::string& text);
