#include <atomic>

#include "device/speed_table.h"
#include "portlib/portlib.h"

namespace {
std::atomic<uint32_t> latencyAllowance{0};
}

// Time-outs in ms, from the character time c = 11 bit times (start, 8 data, parity, stop):
//   RIT  = max(2, ceil(3.5 c))       gap that ends a frame (Modbus RTU t3.5)
//   RTTM = ceil(c)                   per expected reply byte
//   RTTC = ceil((bytes + 1) c)       the request on the wire (a USB adapter may still be
//          + PauseBeforeMs             sending when the kernel says it has drained), the
//          + kAdapterLatencyMs         device's own pause before a reply, its first character,
//                                      and a USB adapter's latency timer (16 ms by default on
//                                      the common chips) with a little to spare. It is also
//                                      the whole cost of a silent probe.
//   WTTM = RTTM, WTTC = RTTC         writing never waits longer than reading
// An unknown speed code is treated as 9600 baud.
constexpr uint32_t kAdapterLatencyMs = 20;

void vichTimeOuts(uint8_t speedCode, uint8_t byteCount, PortTimeouts& timeouts) {
  const uint8_t code = BaudOfCode(speedCode) ? speedCode : 2;
  const uint32_t baud = BaudOfCode(code);
  const uint64_t charUs = (11ull * 1000000ull + baud - 1) / baud;
  auto ceilMs = [](uint64_t us) { return static_cast<uint32_t>((us + 999) / 1000); };
  const uint32_t gap = ceilMs(charUs * 7 / 2);
  timeouts.RIT = gap < 2 ? 2 : gap;
  timeouts.RTTM = ceilMs(charUs);
  timeouts.RTTC = ceilMs(charUs * (byteCount + 1u)) + PauseBeforeMs[code] + kAdapterLatencyMs;
  timeouts.WTTM = timeouts.RTTM;
  timeouts.WTTC = timeouts.RTTC;
}

void SetReplyLatencyAllowance(uint32_t milliseconds) { latencyAllowance = milliseconds; }
uint32_t ReplyLatencyAllowance() { return latencyAllowance; }
