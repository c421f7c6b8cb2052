// The device line settings chosen on the page "параметры портов".
#pragma once

#include <cstdint>

struct PendingLineSettings {
  uint8_t address = 1;
  uint8_t speedCode = 2;
  uint8_t parity = 0;
  uint8_t stopBits = 1;
  uint16_t pause = 0;  // UART2 only: ms between packets
};

// The value a device register holds as an item of a list of count items; -1 for none.
inline int ItemOf(int value, int count) { return value >= 0 && value < count ? value : -1; }
