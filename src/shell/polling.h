// The speed lookup of periodic polling.
#pragma once

#include <cstdint>

class Connection;

// The speed code at which an address last answered; 0 when none is known, also for an
// address outside 1..247, which the address table does not hold.
uint8_t KnownSpeedOf(const Connection& c, uint8_t address);
