// Texts of line settings on the page "параметры портов".
#pragma once

#include <QString>
#include <cstdint>

class PortsPage;

// The baud of a speed code, or an empty text for a code outside 1..6.
QString BaudText(unsigned speedCode);
// The three timing boxes for a speed code; empty for a code outside 1..6.
void ShowLineTiming(PortsPage& w, unsigned speedCode);
