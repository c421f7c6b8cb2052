// A watcher of the main link's exchanges: each transaction reports its request, its codec
// status and its timing once the status is known. Nothing is measured or reported while no
// watcher is set, and the report never changes what goes on the wire.
#pragma once

#include <cstdint>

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
};

using ExchangeObserver = void (*)(const ExchangeRecord& record, void* context);

// One watcher at a time; nullptr removes it. Called on the thread of the transaction.
void SetExchangeObserver(ExchangeObserver observer, void* context);

namespace exchange_watch {
extern ExchangeObserver observer;
extern void* context;
void Report(uint8_t function, uint16_t start, uint16_t count, uint16_t status);
}  // namespace exchange_watch

// The transactions call this after the codec judged MainLink's reply; MainLink still holds
// the address and byte counts of the exchange.
inline void NoteExchange(uint8_t function, uint16_t start, uint16_t count, uint16_t status) {
  if (exchange_watch::observer) exchange_watch::Report(function, start, count, status);
}
