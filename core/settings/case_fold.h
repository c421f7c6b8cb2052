// Names in the settings file compare as the window's QString::compare(Qt::CaseInsensitive)
// compares them: code point by code point after Unicode simple case folding.
#pragma once

#include <string>

namespace settings {

// The simple case folding of one code point.
char32_t FoldCase(char32_t c);
// UTF-8 text with each code point folded; bytes that are no UTF-8 stay as they are.
std::string FoldedUtf8(const std::string& text);

}  // namespace settings
