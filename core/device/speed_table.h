// Line speeds as the device and the tool exchange them: speed code 1..6, 0 for none.
#pragma once

#include <cstdint>

extern const uint32_t SpeedTable[7];  // index = speed code; 0 at index 0
// Line timings of the device in ms, index = speed code 1..6 (0 at index 0).
extern const uint8_t ByteGapMs[7];      // longest gap between the bytes of one packet
extern const uint8_t PauseBeforeMs[7];  // pause before a packet
extern const uint8_t PauseAfterMs[7];   // pause after a packet

// 4800 gives 1 ... 115200 gives 6; any other baud 0.
uint8_t SpeedToCode(uint32_t baud);
// The baud of a speed code; 0 outside 1..6.
uint32_t BaudOfCode(unsigned code);
