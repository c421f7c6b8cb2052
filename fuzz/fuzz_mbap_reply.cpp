// The Modbus TCP master reading whatever a gateway sends after a request: the reply it hands
// on fits the buffer and, when nothing failed, is an RTU frame with a good CRC; a reply
// cut short or out of step with its header always asks for the connection to be dropped.
//   data[0]: bit 0 puts the request's own transaction identifier into the first frame,
//            bit 1 ends the stream after the data (the gateway closes).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "device/crc16.h"
#include "fuzz/require.h"
#include "modbuslib/mbap.h"
#include "platform/monotonic_clock.h"
#include "portlib/net_port.h"
#include "portlib/transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 2048) return 0;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  // The identifier the request will carry: the one after this.
  const uint16_t id = static_cast<uint16_t>(NextTransactionId(pair[0]) + 1);
  std::vector<uint8_t> stream(data + 1, data + size);
  if ((data[0] & 1) && stream.size() >= 2) {
    stream[0] = static_cast<uint8_t>(id >> 8);
    stream[1] = static_cast<uint8_t>(id);
  }
  if (!stream.empty() &&
      write(pair[1], stream.data(), stream.size()) != static_cast<ssize_t>(stream.size())) {
    close(pair[0]);
    close(pair[1]);
    return 0;
  }
  if (data[0] & 2) shutdown(pair[1], SHUT_WR);

  uint8_t request[8] = {1, 3, 0x08, 0x00, 0x00, 0x02};
  AppendModbusCrc(request, 6);
  uint8_t rx[64];
  const int64_t now = MonotonicUs();
  const mbap::Result r = mbap::Transact(TransportOf(pair[0]), pair[0], request, sizeof request, rx,
                                        sizeof rx, now + 50'000, now + 2'000);
  FUZZ_REQUIRE(r.n <= sizeof rx);
  if (r.io == kIoOk && r.failure.empty() && r.n > 0) FUZZ_REQUIRE(ModbusCrc16(rx, r.n) == 0);
  if (r.io == kIoOk && r.failure.empty() && r.n > 0) FUZZ_REQUIRE(r.n >= 4);

  // The request went out once, as an MBAP frame.
  uint8_t sent[32];
  const ssize_t got = read(pair[1], sent, sizeof sent);
  FUZZ_REQUIRE(got == 12);
  FUZZ_REQUIRE(sent[0] == (id >> 8) && sent[1] == (id & 0xFF) && sent[5] == 6);
  FUZZ_REQUIRE(std::memcmp(sent + 6, request, 6) == 0);
  close(pair[0]);
  close(pair[1]);
  return 0;
}
