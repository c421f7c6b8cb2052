// One read exchange on the open main link: request, packet view, codec check.
#pragma once

#include <cstdint>

class TFmain;

// Function 3 (holding) or 4 (input); 0 when the image now holds the registers.
uint16_t ReadRegisters(TFmain& window, uint8_t function, uint16_t start, uint16_t count,
                       bool showPacket = true);
