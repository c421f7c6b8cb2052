// The program's blocking wait; tests may replace it.
#pragma once

#include <cstdint>
#include <functional>

void Sleep(uint32_t milliseconds);
// Replaces the wait (an empty function restores the real one).
void SetSleepFunction(std::function<void(uint32_t)> function);
