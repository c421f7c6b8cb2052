#include <atomic>

#include "lib/device/speed_table.h"
#include "lib/portlib/portlib.h"

namespace {
std::atomic<uint32_t> latencyAllowance{0};
}

// Time-outs in ms, from the character time c = 11 bit times (start, 8 data, parity, stop):
//   RIT  = max(2, ceil(3.5 c))            gap that ends a frame (Modbus RTU t3.5)
//   RTTM = ceil(c)                        per expected reply byte
//   RTTC = 20 + ceil(byteCount * c)       the request on the wire, the device's turnaround and
//                                         a USB adapter's latency; also the whole cost of a
//                                         silent probe, since the first reply byte must come
//                                         within RTTC of sending
//   WTTM = RTTM, WTTC = RTTC              writing never waits longer than reading
// An unknown speed code is treated as 9600 baud.
void vichTimeOuts(uint8_t speedCode, uint8_t byteCount, PortTimeouts& timeouts) {
  const uint32_t baud = BaudOfCode(speedCode) ? BaudOfCode(speedCode) : 9600;
  const uint64_t charUs = (11ull * 1000000ull + baud - 1) / baud;
  auto ceilMs = [](uint64_t us) { return static_cast<uint32_t>((us + 999) / 1000); };
  const uint32_t gap = ceilMs(charUs * 7 / 2);
  timeouts.RIT = gap < 2 ? 2 : gap;
  timeouts.RTTM = ceilMs(charUs);
  timeouts.RTTC = 20 + ceilMs(charUs * byteCount);
  timeouts.WTTM = timeouts.RTTM;
  timeouts.WTTC = timeouts.RTTC;
}

void SetReplyLatencyAllowance(uint32_t milliseconds) { latencyAllowance = milliseconds; }
uint32_t ReplyLatencyAllowance() { return latencyAllowance; }
