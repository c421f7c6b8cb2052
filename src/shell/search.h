// Address, speed and device search: the probes and the address range the searches cover.
#pragma once

#include <cstdint>

class Connection;

// ProbeAtSpeed results.
enum ProbeResult : uint8_t {
  kProbeAnswered = 1,
  kProbeAnsweredOnRetry = 2,
  kProbeNoAnswerOnRetry = 3,
  kProbeFailed = 4,
  kProbePortClosed = 5,
};

// One probe of an address at a baud rate, on the main link opened at that baud.
uint8_t ProbeAtSpeed(Connection& c, uint8_t address, uint32_t baud);
// The speed code of LinkSettings' baud when the address answers there, else 0. Without a
// usable baud it shows "выберите скорость " and probes nothing.
uint8_t ProbeCurrentSpeed(Connection& c, uint8_t address);
// The first speed code 1..6 at which the address answers, else 0; leaves the baud of
// LinkSettings and MainLink at the last speed tried.
uint8_t FindSpeed(Connection& c, uint8_t address);

// The last address the address and device searches probe (247; tests shorten it).
void SetSearchLastAddress(uint8_t last);
uint8_t SearchLastAddress();
