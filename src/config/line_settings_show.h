// Texts of line settings on the page "параметры портов".
#pragma once

#include <QString>
#include <cstdint>

class TFmain;

// The baud of a speed code, or an empty text for a code outside 1..6.
QString BaudText(unsigned speedCode);
// The three timing boxes for a speed code; empty for a code outside 1..6.
void ShowLineTiming(TFmain& w, unsigned speedCode);
// A drop-down's item for a setting: the value minus first, or none when it has no item.
int ListItem(unsigned value, unsigned first, int count);
