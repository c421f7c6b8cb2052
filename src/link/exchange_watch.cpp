/*
 * Builds one ExchangeRecord from MainLink's address and byte counts, the wall clock and the RTU
 * master's exchange times, and passes it to the one registered watcher. Setting a watcher is also
 * what switches timing on.
 */
#include "link/exchange_watch.h"

#include <chrono>

#include "lib/modbuslib/modbuslib.h"
#include "link/link.h"

namespace exchange_watch {

ExchangeObserver observer = nullptr;
void* context = nullptr;

void Report(uint8_t function, uint16_t start, uint16_t count, uint16_t status) {
  ExchangeRecord r;
  r.wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  r.address = MainLink.address;
  r.function = function;
  r.start = start;
  r.count = count;
  r.status = status;
  r.txCount = MainLink.txCount;
  r.rxCount = MainLink.rxCount;
  const ExchangeTimes times = LastExchangeTimes();
  // A round trip is set only when something was sent and the end is not before the start;
  // otherwise it stays -1.
  if (times.sentUs != 0 && times.doneUs >= times.sentUs) {
    r.roundTripUs = times.doneUs - times.sentUs;
  }
  if (observer) observer(r, context);
}

}  // namespace exchange_watch

void SetExchangeObserver(ExchangeObserver observer, void* context) {
  exchange_watch::observer = observer;
  exchange_watch::context = context;
  KeepExchangeTimes(observer != nullptr);
}
