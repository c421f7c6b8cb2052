// Periodic polling: the count of ticks without a known speed, and the speed lookup.
#pragma once

#include <cstdint>

// Ticks in a row at which the configured address had no known speed.
extern uint8_t LostSpeedCount;

// The speed code at which an address last answered; 0 when none is known, also for an
// address outside 1..247, which the address table does not hold.
uint8_t KnownSpeedOf(uint8_t address);
