// Windows-style serial time-outs, kept with every open port handle.
#pragma once

#include <cstdint>

// In milliseconds.
struct PortTimeouts {
  uint32_t RIT = 0;   // longest gap between two received bytes
  uint32_t RTTM = 0;  // total read time-out, per byte
  uint32_t RTTC = 0;  // total read time-out, constant
  uint32_t WTTM = 0;  // total write time-out, per byte
  uint32_t WTTC = 0;  // total write time-out, constant
};

static_assert(sizeof(PortTimeouts) == 20, "five 32-bit time-outs");
