#include "modbuslib/mbap.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "device/crc16.h"
#include "platform/monotonic_clock.h"
#include "portlib/net_port.h"
#include "portlib/transport.h"

namespace mbap {
namespace {

constexpr size_t kHeader = 7;        // transaction, protocol, length, unit
constexpr size_t kMostLength = 254;  // unit and PDU: what fits an RTU frame with its CRC

int WaitMs(int64_t deadline) {
  const int64_t left = deadline - MonotonicUs();
  return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

enum class Got { All, TimedOut, Closed, Failed };

// Reads exactly want bytes unless the deadline passes or the connection ends first.
Got ReadExact(int fd, uint8_t* out, size_t want, int64_t deadline, size_t* have, int64_t* firstUs,
              int64_t* lastUs) {
  *have = 0;
  while (*have < want) {
    pollfd p{fd, POLLIN, 0};
    const int rc = poll(&p, 1, WaitMs(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return Got::Failed;
    if (rc == 0) return Got::TimedOut;
    const ssize_t n = read(fd, out + *have, want - *have);
    if (n > 0) {
      if (*firstUs == 0) *firstUs = MonotonicUs();
      *have += static_cast<size_t>(n);
      *lastUs = MonotonicUs();
    } else if (n == 0) {
      return Got::Closed;
    } else if (errno != EAGAIN && errno != EINTR) {
      return Got::Failed;
    }
  }
  return Got::All;
}

// The RTU length a PDU's own bytes announce (address and CRC included); 0 when unknown.
size_t AnnouncedLength(const uint8_t* frame, size_t n) {
  if (n < 2) return 0;
  if (frame[1] & 0x80) return 5;
  if (frame[1] == 3 || frame[1] == 4) return n < 3 ? 0 : 5u + frame[2];
  return 8;
}

std::string Lost(Got got) {
  return got == Got::Closed ? "соединение закрыто шлюзом" : "соединение разорвано";
}

}  // namespace

Result Transact(const PortTransport& port, int fd, const uint8_t* tx, size_t length, uint8_t* rx,
                size_t capacity, int64_t writeDeadline, int64_t replyDeadline) {
  Result r;
  if (length < 4 || length - 2 > kMostLength) {
    r.io = kIoWriteFailed;
    return r;
  }
  const uint16_t id = NextTransactionId(fd);
  const size_t body = length - 2;  // unit and PDU, without the CRC
  uint8_t frame[kHeader - 1 + kMostLength];
  frame[0] = static_cast<uint8_t>(id >> 8);
  frame[1] = static_cast<uint8_t>(id);
  frame[2] = frame[3] = 0;
  frame[4] = static_cast<uint8_t>(body >> 8);
  frame[5] = static_cast<uint8_t>(body);
  std::memcpy(frame + 6, tx, body);
  const size_t total = 6 + body;

  port.Discard(fd);  // nothing that came before is this request's reply
  size_t sent = 0;
  while (sent < total) {
    const ssize_t n = port.Write(fd, frame + sent, total - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    pollfd p{fd, POLLOUT, 0};
    const int wait = WaitMs(writeDeadline);
    if ((n < 0 && errno != EAGAIN) || wait <= 0 || poll(&p, 1, wait) < 0 ||
        (p.revents & (POLLERR | POLLNVAL))) {
      r.io = kIoWriteFailed;
      r.failure = "соединение разорвано при записи";
      return r;
    }
  }

  for (;;) {
    uint8_t header[kHeader];
    size_t have = 0;
    Got got = ReadExact(fd, header, kHeader, replyDeadline, &have, &r.firstByteUs, &r.lastByteUs);
    if (got == Got::TimedOut) {
      // No answer in time, even when part of a header came: the rest of it would come in the
      // next request's place, so the connection goes, but quietly, as a time-out.
      if (have > 0) port.Drop(fd, "");
      return r;
    }
    if (got != Got::All) {
      r.io = kIoReadFailed;
      r.failure = Lost(got);
      r.n = std::min(have, capacity);
      std::memcpy(rx, header, r.n);
      return r;
    }
    const uint16_t protocol = Word(header + 2);
    const uint16_t declared = Word(header + 4);
    if (protocol != 0 || declared < 2 || declared > kMostLength) {
      r.io = kIoReadFailed;
      r.failure = protocol != 0
                      ? "ответ с идентификатором протокола MBAP " + std::to_string(protocol)
                      : "длина " + std::to_string(declared) + " в заголовке MBAP";
      r.n = std::min(kHeader, capacity);
      std::memcpy(rx, header, r.n);
      return r;
    }
    // The RTU frame: the unit as its address, the PDU, then the CRC.
    uint8_t reply[kMostLength + 2];
    reply[0] = header[6];
    got = ReadExact(fd, reply + 1, declared - 1u, replyDeadline, &have, &r.firstByteUs,
                    &r.lastByteUs);
    if (Word(header) != id) {
      // A late reply to an earlier request: never this one's answer.
      if (got == Got::All) continue;
      if (got == Got::TimedOut) {
        port.Drop(fd, "");  // the rest of it would come in the next one's place
        return r;
      }
      r.io = kIoReadFailed;
      r.failure = Lost(got);
      return r;
    }
    size_t n = 1 + have;
    if (got != Got::All) {
      // Cut short: what came is handed over as it is, and the codec calls it cut.
      if (got != Got::TimedOut) r.io = kIoReadFailed;
      r.failure = got == Got::TimedOut ? "ответ оборван" : Lost(got);
    } else {
      AppendModbusCrc(reply, n);
      n += 2;
      // A PDU that says it is longer or shorter than its header: what follows is out of step.
      if (AnnouncedLength(reply, n) != n) r.failure = "длина в заголовке MBAP не та, что у ответа";
    }
    r.n = std::min(n, capacity);
    std::memcpy(rx, reply, r.n);
    return r;
  }
}

}  // namespace mbap
