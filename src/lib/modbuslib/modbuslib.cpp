// Modbus RTU master: build the request, send it, take the reply as soon as it is complete.
#include "lib/modbuslib/modbuslib.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "lib/portlib/portlib.h"
#include "platform/monotonic_clock.h"
#include "platform/serial_handle.h"

namespace {

// Deadlines are in microseconds, so that a wait never ends up to a millisecond early.
// Milliseconds for poll until the deadline, rounded up; 0 or less once it has passed.
int WaitMs(int64_t deadline) {
  const int64_t left = deadline - MonotonicUs();
  return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

void PutWord(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value & 0xFF);
}

// The reply's full length as far as its first bytes tell; 0 while it cannot be told.
size_t ReplyLength(const uint8_t* rx, size_t n, uint8_t function) {
  if (n < 2) return 0;
  if (rx[1] == (function | 0x80)) return 5;
  if (rx[1] != function) return 0;  // not ours to judge: read until the line goes quiet
  if (function == 3 || function == 4) return n < 3 ? 0 : 5u + rx[2];
  return 8;
}

std::atomic<bool> keepTimes{false};
ExchangeTimes lastTimes;

// Notes the end of an exchange when it goes out of scope, if anyone watches.
class TimesNote {
 public:
  explicit TimesNote(int64_t sentUs) : on_(keepTimes.load(std::memory_order_relaxed)) {
    if (on_) lastTimes = ExchangeTimes{sentUs, 0};
  }
  ~TimesNote() {
    if (on_) lastTimes.doneUs = MonotonicUs();
  }
  TimesNote(const TimesNote&) = delete;
  TimesNote& operator=(const TimesNote&) = delete;

 private:
  bool on_;
};

void ForgetTimes() {
  if (keepTimes.load(std::memory_order_relaxed)) lastTimes = ExchangeTimes{};
}

enum class Io { Ok, TimedOut, Failed };

Io WriteAll(int fd, const uint8_t* data, size_t length, int64_t deadline) {
  size_t sent = 0;
  while (sent < length) {
    const ssize_t n = write(fd, data + sent, length - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Io::Failed;
    const int wait = WaitMs(deadline);
    if (wait <= 0) return Io::TimedOut;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, wait) < 0 && errno != EINTR) return Io::Failed;
    if (p.revents & (POLLERR | POLLNVAL)) return Io::Failed;
  }
  return Io::Ok;
}

// Waits up to the deadline for input and reads what is there. 0 bytes on time-out; false when
// the port failed (a vanished adapter, a hung-up line).
bool ReadSome(int fd, uint8_t* out, size_t room, int64_t deadline, size_t* got) {
  *got = 0;
  for (;;) {
    const int wait = WaitMs(deadline);
    pollfd p{fd, POLLIN, 0};
    const int rc = poll(&p, 1, wait);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (rc == 0) return true;
    const ssize_t n = read(fd, out, room);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return true;
    }
    // A serial port never reaches end of file; 0 bytes after a ready poll is a hang-up.
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
    if (wait <= 0) return true;
  }
}

// The longest pause between two chunks of one reply from a USB serial adapter: twice an FTDI
// chip's default latency timer of 16 ms.
constexpr int64_t kAdapterChunkGapMs = 32;
// A drain gives up on a line that never goes quiet (another master, endless noise) after this
// many guard times, and leaves the line marked for the next exchange.
constexpr int64_t kDrainGuards = 8;

// After an exchange that ended without a complete reply, the rest of that reply may still be
// on its way and would be taken for the next one's. Discard input until the line has been
// quiet for the time a reply may take to begin. False when the port failed.
bool Drain(int fd, const PortTimeouts& t, intptr_t handle) {
  int64_t quietSince = 0;
  if (!SerialHandleUnsettled(handle, &quietSince)) return true;
  const int64_t guard = 1000 * (int64_t{t.RTTC} + ReplyLatencyAllowance());
  const int64_t giveUp = MonotonicUs() + kDrainGuards * guard;
  uint8_t scrap[64];
  for (;;) {
    const int64_t deadline = std::min(quietSince + guard, giveUp);
    size_t got = 0;
    if (!ReadSome(fd, scrap, sizeof scrap, deadline, &got)) return false;
    if (got > 0) {
      quietSince = MonotonicUs();
      if (quietSince < giveUp) continue;
      return true;  // still busy: the next exchange judges what comes
    }
    if (MonotonicUs() >= deadline) break;
  }
  SetSerialHandleUnsettled(handle, false);
  return true;
}

// Sends tx[0..txLength) and receives the reply into rx; expected is the length of a good
// reply to this request, which bounds the total wait. link.reserved1 tells the codec how the
// port did: 0 fine, kIoWriteFailed or kIoReadFailed.
void Exchange(LinkParams& link, const uint8_t* tx, size_t txLength, uint8_t* rx, int rxHigh,
              uint8_t function, size_t expected) {
  link.txCount = static_cast<uint8_t>(txLength);
  link.rxCount = 0;
  link.reserved1 = 0;
  PortTimeouts t;
  if (rxHigh < 0 || !SerialHandleTimeouts(link.handle, t)) {
    ForgetTimes();
    return;
  }
  if (t.RTTC == 0 && t.RTTM == 0) vichTimeOuts(link.speedCode, 32, t);  // never computed
  const int fd = static_cast<int>(link.handle);

  Drain(fd, t, link.handle);  // a port that failed there fails the write below as well
  tcflush(fd, TCIFLUSH);      // whatever is left is not this request's reply
  const int64_t start = MonotonicUs();
  const TimesNote note(start);
  const Io written =
      WriteAll(fd, tx, txLength, start + 1000 * (t.WTTC + int64_t{t.WTTM} * txLength));
  if (written != Io::Ok) {
    link.reserved1 = kIoWriteFailed;
    // Part of the request may be on the line and draw an answer.
    SetSerialHandleUnsettled(link.handle, true, MonotonicUs());
    return;
  }

  const size_t capacity = std::min<size_t>(static_cast<size_t>(rxHigh) + 1, 255);
  const int64_t firstByte = start + 1000 * (int64_t{t.RTTC} + ReplyLatencyAllowance());
  const int64_t total = firstByte + 1000 * int64_t{t.RTTM} * static_cast<int64_t>(expected);
  size_t n = 0;
  int64_t lastByte = 0;
  size_t length = 0;
  while (n < capacity) {
    length = ReplyLength(rx, n, function);
    if (length != 0 && n >= length) break;
    int64_t deadline = firstByte;
    if (n > 0) {
      // A USB adapter hands a reply over in chunks up to its latency timer apart, longer than
      // the gap between bytes on the wire; while the length says more bytes must come, such a
      // pause does not end the reply (the total time-out still does).
      const bool moreToCome = length != 0 || n < 5;  // no reply is shorter than 5 bytes
      const int64_t gap = moreToCome ? std::max<int64_t>(t.RIT, kAdapterChunkGapMs) : t.RIT;
      deadline = gap ? std::min(total, lastByte + 1000 * gap) : total;
    }
    if (WaitMs(deadline) <= 0) break;
    size_t got = 0;
    if (!ReadSome(fd, rx + n, capacity - n, deadline, &got)) {
      link.reserved1 = kIoReadFailed;
      break;
    }
    if (got > 0) {
      n += got;
      lastByte = MonotonicUs();
    }
  }
  link.rxCount = static_cast<uint8_t>(n);
  length = ReplyLength(rx, n, function);
  const bool complete = length != 0 && n == length && ModbusCrc16(rx, n) == 0;
  // A late reply begins after the first-byte deadline at the earliest, so the quiet that
  // settles the line counts from there or from the last byte seen, whichever is later.
  if (!complete) SetSerialHandleUnsettled(link.handle, true, std::max(lastByte, firstByte));
}

// Function 16 for every write, so the device echoes start and count, which the codec checks.
void WriteRegisters(uint16_t start, const uint16_t* values, uint16_t count, uint8_t* tx, int txHigh,
                    uint8_t* rx, int rxHigh, LinkParams& link) {
  const size_t length = 9u + 2u * count;
  if (txHigh + 1 < static_cast<int>(length)) {
    link.txCount = 0;
    link.rxCount = 0;
    ForgetTimes();
    return;
  }
  tx[0] = link.address;
  tx[1] = 16;
  PutWord(tx + 2, start);
  PutWord(tx + 4, count);
  tx[6] = static_cast<uint8_t>(2 * count);
  for (uint16_t i = 0; i < count; ++i) PutWord(tx + 7 + 2 * i, values[i]);
  AppendModbusCrc(tx, length - 2);
  Exchange(link, tx, length, rx, rxHigh, 16, 8);
}

}  // namespace

void mbRead_registers(uint8_t function, uint16_t start, uint16_t count, uint8_t* tx, int txHigh,
                      uint8_t* rx, int rxHigh, LinkParams& link) {
  if (txHigh < 7) {
    link.txCount = 0;
    link.rxCount = 0;
    ForgetTimes();
    return;
  }
  tx[0] = link.address;
  tx[1] = function;
  PutWord(tx + 2, start);
  PutWord(tx + 4, count);
  AppendModbusCrc(tx, 6);
  Exchange(link, tx, 8, rx, rxHigh, function, 5u + 2u * count);
}

void mbWrite_HR_register(uint16_t start, uint16_t /*count*/, uint16_t value, uint8_t* tx,
                         int txHigh, uint8_t* rx, int rxHigh, LinkParams& link) {
  WriteRegisters(start, &value, 1, tx, txHigh, rx, rxHigh, link);
}

void mbWrite_holding_register(uint16_t start, uint16_t /*count*/, uint16_t value, uint8_t* tx,
                              int txHigh, uint8_t* rx, int rxHigh, LinkParams& link) {
  WriteRegisters(start, &value, 1, tx, txHigh, rx, rxHigh, link);
}

void mbWrite_holding_2registers(uint16_t start, uint16_t count, const uint16_t* values,
                                int /*valuesHigh*/, uint8_t* tx, int txHigh, uint8_t* rx,
                                int rxHigh, LinkParams& link) {
  // Callers pass the element bound 0 with two values, so only the count can say how many;
  // more than two would read past what any caller provides.
  const uint16_t n = count == 1 ? 1 : 2;
  WriteRegisters(start, values, n, tx, txHigh, rx, rxHigh, link);
}

void KeepExchangeTimes(bool on) { keepTimes.store(on, std::memory_order_relaxed); }

ExchangeTimes LastExchangeTimes() { return lastTimes; }

uint16_t CRC16n(const uint8_t* buffer, int high, uint8_t byteCount, int /*reserved*/) {
  if (!buffer || high < 0) return ModbusCrc16(buffer, 0);
  const size_t n = std::min<size_t>(byteCount, static_cast<size_t>(high) + 1);
  return ModbusCrc16(buffer, n);
}
