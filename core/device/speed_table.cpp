/*
 * Converts between baud rates and speed codes 1..6 by scanning SpeedTable; an unlisted baud and a
 * code outside 1..6 both give 0.
 */
#include "device/speed_table.h"

const uint32_t SpeedTable[7] = {0, 4800, 9600, 19200, 38400, 57600, 115200};
const uint8_t ByteGapMs[7] = {0, 5, 3, 3, 2, 2, 2};
const uint8_t PauseBeforeMs[7] = {0, 8, 4, 2, 1, 1, 1};
const uint8_t PauseAfterMs[7] = {0, 10, 5, 3, 2, 1, 1};

uint8_t SpeedToCode(uint32_t baud) {
  for (uint8_t code = 1; code <= 6; ++code) {
    if (SpeedTable[code] == baud) return code;
  }
  return 0;
}

uint32_t BaudOfCode(unsigned code) { return code >= 1 && code <= 6 ? SpeedTable[code] : 0; }
