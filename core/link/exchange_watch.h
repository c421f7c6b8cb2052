// A watcher of a link's exchanges: each transaction reports its request, its codec status
// and its timing once the status is known. Nothing is measured or reported while no watcher
// is set, and the report never changes what goes on the wire.
#pragma once

#include <cstdint>
#include <string>

struct ExchangeRecord {
  int64_t wallMs = 0;  // system clock at the end of the exchange, ms since 1970
  uint8_t address = 0;
  uint8_t function = 0;
  uint16_t start = 0;
  uint16_t count = 0;
  uint16_t status = 0;  // the codec's status
  uint8_t txCount = 0;
  uint8_t rxCount = 0;
  int64_t roundTripUs = -1;  // request out to reply in (or the wait's end); -1: nothing sent
  // How soon after a request the line's answers begin, as learned from its answered
  // exchanges; what the searches wait for before taking an address as silent. -1: not known.
  int64_t learnedAllowanceUs = -1;
  uint8_t tx[64] = {};         // the request as sent, txCount bytes
  uint8_t rx[64] = {};         // the reply as taken, rxCount bytes
  const char* port = nullptr;  // the port's name, interned by the link layer for the whole run
  bool probe = false;          // a search's probe of an address: silence is an answer there
  std::string reason;          // why a network port failed, for the status text; empty if none
};

using ExchangeObserver = void (*)(const ExchangeRecord& record, void* context);

class Link;

namespace exchange_watch {
// Reports the exchange just judged on link (its record still holds the address and byte
// counts), after the master's own exchanges within it.
void Report(const Link& link, uint8_t function, uint16_t start, uint16_t count, uint16_t status,
            bool probe = false);
}  // namespace exchange_watch
