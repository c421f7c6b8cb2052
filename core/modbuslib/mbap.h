// Modbus TCP framing for the master: an RTU request goes out as an MBAP frame, and the reply
// comes back as an RTU frame (address, PDU, CRC), so that the codec judges it as any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "portlib/link_params.h"
#include "portlib/transport.h"

namespace mbap {

struct Result {
  size_t n = 0;             // bytes of the RTU-shaped reply in rx
  uint8_t io = kIoOk;       // kIo... as in the link record
  std::string failure;      // why the connection had to be dropped; empty when it holds
  int64_t firstByteUs = 0;  // of the reply, 0 when none came
  int64_t lastByteUs = 0;
};

// Sends the RTU request tx[0..length) (its CRC is left off) with a new transaction identifier
// and waits until replyDeadline (µs, monotonic) for the reply bearing it; replies to earlier
// transactions are read and dropped. A header that breaks the protocol, a connection that
// ends, a reply cut short or one whose length disagrees with its header leave failure set: the
// stream can no longer be trusted to be in step. A header not whole at the deadline is no answer
// (n 0), a time-out like any other: the connection is dropped here when part of it came, with
// no failure to tell.
Result Transact(const PortTransport& port, int fd, const uint8_t* tx, size_t length, uint8_t* rx,
                size_t capacity, int64_t writeDeadline, int64_t replyDeadline);

}  // namespace mbap
