// One read exchange on the open main link: request, packet view, codec check.
#pragma once

#include <cstdint>

class Frame;

// Function 3 (holding) or 4 (input); 0 when the image now holds the registers.
uint16_t ReadRegisters(Frame& window, uint8_t function, uint16_t start, uint16_t count,
                       bool showPacket = true);

// The input calibration points, the input kind and range, and the ordered range, without
// the packet view; 0, or the status of the first read that failed.
uint16_t ReadCalibrationBlock(Frame& window);
// The lower and upper duty of a PWM channel (1 or 2); 0, or the first failure's status.
uint16_t ReadPwmDuties(Frame& window, int channel);
