// Modbus RTU master: build the request, send it, take the reply as soon as it is complete.
#include "modbuslib/modbuslib.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "device/speed_table.h"
#include "modbuslib/line_state.h"
#include "modbuslib/mbap.h"
#include "platform/monotonic_clock.h"
#include "platform/serial_handle.h"
#include "portlib/portlib.h"
#include "portlib/transport.h"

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

std::vector<SideExchange> sideExchanges;

void ForgetSideExchanges() {
  if (!sideExchanges.empty()) sideExchanges.clear();
}

void NoteSideExchange(const SideExchange& side) {
  if (keepTimes.load(std::memory_order_relaxed)) sideExchanges.push_back(side);
}

enum class Io { Ok, TimedOut, Failed };

Io WriteAll(const PortTransport& port, int fd, const uint8_t* data, size_t length,
            int64_t deadline) {
  size_t sent = 0;
  while (sent < length) {
    const ssize_t n = port.Write(fd, data + sent, length - sent);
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
// many guard times.
constexpr int64_t kDrainGuards = 8;
// Late frames taken out of one wait before the wait gives up on a chattering line.
constexpr int kMaxLateFrames = 8;

// The one register a synchronising read asks for: replies of another shape than the request
// that waits for it, from blocks every device has.
struct SyncRead {
  uint8_t function;
  uint16_t start;
  uint16_t most;  // registers that may be asked for from start
};
constexpr SyncRead kSyncReads[] = {{4, 512, 5}, {3, 2048, 4}};

bool IsRead(uint8_t function) { return function == 3 || function == 4; }

// Length of a frame from its first bytes, judged by its own function byte; 0 while unknown.
size_t FrameLength(const uint8_t* rx, size_t n) {
  if (n < 2) return 0;
  if (rx[1] & 0x80) return 5;
  if (IsRead(rx[1])) return n < 3 ? 0 : 5u + rx[2];
  return 8;
}

// On a stream, notes a frame taken off the connection, and the request it answered when
// known, so that a repeat of it is known.
void Remember(line_state::Line& line, const uint8_t* frame, size_t n,
              const uint8_t* request = nullptr, size_t requestLength = 0) {
  if (line.recent.size() >= line_state::kRecentFrames) line.recent.erase(line.recent.begin());
  line.recent.push_back({std::vector<uint8_t>(frame, frame + n), MonotonicUs(),
                         std::vector<uint8_t>(request, request + requestLength)});
}

enum class Repeat { None, OfAnother, OfSame };

// Whether the frame is byte for byte one taken off the stream within the network allowance
// before at: a gateway's repeat of it (gateways repeat a reply when their serial side tried
// again), or by chance the same bytes; and whether that one answered the same request.
Repeat RepeatsRecent(const line_state::Line& line, const uint8_t* frame, size_t n, int64_t at,
                     uint32_t allowanceMs, const uint8_t* request = nullptr,
                     size_t requestLength = 0) {
  Repeat found = Repeat::None;
  for (const line_state::Line::Taken& r : line.recent) {
    if (r.bytes.size() != n || !std::equal(r.bytes.begin(), r.bytes.end(), frame) ||
        at - r.atUs >= 1000 * int64_t{allowanceMs})
      continue;
    const bool same = request && r.request.size() == requestLength &&
                      std::equal(r.request.begin(), r.request.end(), request);
    if (!same) return Repeat::OfAnother;
    found = Repeat::OfSame;
  }
  return found;
}

struct Request {
  uint8_t address;
  uint8_t function;
  size_t expected;          // length of its good reply
  int64_t firstByteUs = 0;  // the wait for its first byte; 0: the handle's full budget
};

// The wait for a reply's first byte that the handle's time-outs give.
int64_t FullFirstByteUs(const PortTimeouts& t) {
  return 1000 * (int64_t{t.RTTC} + ReplyLatencyAllowance());
}

int64_t CharUs(uint32_t baud) { return baud ? (11'000'000 + baud - 1) / baud : 1146; }

// Answered exchanges needed before a learned figure is used.
constexpr size_t kLearnAfter = 1;

// How long after a request's last byte the device's answer may begin, learned from the line's
// answered exchanges: the latest seen with a margin for the odd slow one and for the spread
// the answers showed, never below the device's own pause and two characters. Behind a
// gateway the network's round trip varies from one exchange to the next whatever the few
// answers seen: never below the network allowance either. -1 while too little is known.
int64_t LearnedAllowanceUs(const line_state::Line& line, const LinkParams& link,
                           uint32_t networkMs) {
  if (line.delaysUs.size() < kLearnAfter) return -1;
  const auto [earliest, latest] = std::minmax_element(line.delaysUs.begin(), line.delaysUs.end());
  const uint8_t code = BaudOfCode(link.speedCode) ? link.speedCode : SpeedToCode(link.baud);
  int64_t floor = 1000 * int64_t{PauseBeforeMs[code]} + 2 * CharUs(link.baud);
  floor += 1000 * int64_t{networkMs};
  const int64_t margin = std::max({int64_t{3000}, *latest / 2, 2 * (*latest - *earliest)});
  return std::max(floor, *latest + margin);
}

void Learn(line_state::Line& line, int64_t delayUs) {
  if (line.delaysUs.size() >= line_state::kDelaySamples) line.delaysUs.erase(line.delaysUs.begin());
  line.delaysUs.push_back(std::max<int64_t>(0, delayUs));
}

// The device began to answer req: address, function and, for a read, the byte count are its.
bool StartsAsReplyTo(const uint8_t* rx, size_t n, const Request& req) {
  if (n < 2 || rx[0] != req.address || (rx[1] & 0x7F) != req.function) return false;
  if ((rx[1] & 0x80) || !IsRead(req.function)) return true;
  return n >= 3 && 5u + rx[2] == req.expected;
}

// What one wait for a reply saw.
struct Wait {
  size_t n = 0;             // reply bytes left in rx
  bool portFailed = false;  // a read failed: the adapter is gone
  int lateFrames = 0;       // intact late replies to earlier requests, taken out
  bool brokenLate = false;  // a late reply to an earlier request came damaged
  int64_t lastByteUs = 0;
  int64_t firstByteUs = 0;  // of the reply kept in rx
  int64_t firstByteDeadlineUs = 0;
};

// A whole frame taken out of a wait as a late reply to a pending request.
struct TakenFrame {
  uint8_t bytes[256];
  size_t n;
};

void KeepCopy(std::vector<TakenFrame>* taken, const uint8_t* frame, size_t n) {
  if (!taken) return;
  taken->push_back({});
  std::memcpy(taken->back().bytes, frame, n);
  taken->back().n = n;
}

// Receives the reply to req into rx. A frame that answers a request of the line still pending
// is taken out of rx and settles that request (a copy goes to taken, when given); the wait for
// this request's own reply then starts again from that frame's end, since the device answers
// in order. On a stream (RTU over TCP) a frame ends where its length says, never at a pause:
// the network carries no character timing, and only the bytes of one frame are read, so that
// what follows it stays for the next wait.
Wait Receive(int fd, const PortTimeouts& t, line_state::Line& line, const Request& req, uint8_t* rx,
             size_t capacity, int64_t start, const PortTransport& port,
             std::vector<TakenFrame>* taken) {
  const bool stream = port.Stream();
  Wait w;
  const int64_t firstByteBudget = FullFirstByteUs(t);
  const int64_t perByte = 1000 * int64_t{t.RTTM} * static_cast<int64_t>(req.expected);
  int64_t firstByte = start + (req.firstByteUs ? req.firstByteUs : firstByteBudget);
  int64_t total = firstByte + perByte;
  size_t& n = w.n;
  size_t length = 0;
  while (n < capacity) {
    length = 0;
    if (n >= 2 && !w.brokenLate) {
      // A frame that a pending request could have drawn is that one's: it is older. (This
      // request is never sent while a pending one would draw a good reply of its shape; an
      // exception of its function is taken for the pending one's, and the request goes once
      // more if nothing follows.)
      const size_t frame = FrameLength(rx, n);
      const int late = frame == 0 ? -1 : line_state::Match(line, rx[0], rx[1], frame);
      if (late >= 0) {
        if (n < frame) {
          length = frame;  // wait for the rest of it
        } else if (ModbusCrc16(rx, frame) == 0) {
          KeepCopy(taken, rx, frame);
          if (stream) Remember(line, rx, frame);
          line_state::Settle(line, rx[0], late);
          std::memmove(rx, rx + frame, n - frame);
          n -= frame;
          if (++w.lateFrames > kMaxLateFrames) break;
          firstByte = MonotonicUs() + firstByteBudget;
          total = firstByte + perByte;
          w.firstByteUs = n ? w.lastByteUs : 0;
          continue;
        } else {
          w.brokenLate = true;  // read on until the line goes quiet
          if (stream) break;    // no quiet to wait for: the frame is judged as it is
        }
      } else {
        length = stream ? FrameLength(rx, n) : ReplyLength(rx, n, req.function);
        if (stream && n >= length && !StartsAsReplyTo(rx, n, req) &&
            RepeatsRecent(line, rx, length, MonotonicUs(), port.AllowanceMs()) != Repeat::None) {
          // A repeat of a frame already taken, not of this request's shape: never its answer.
          n = 0;
          if (++w.lateFrames > kMaxLateFrames) break;
          w.firstByteUs = 0;
          continue;
        }
      }
    }
    if (length != 0 && n >= length) break;
    int64_t deadline = firstByte;
    if (n > 0 && stream) {
      deadline = total;
    } else if (n > 0) {
      // A USB adapter hands a reply over in chunks up to its latency timer apart, longer than
      // the gap between bytes on the wire; while the length says more bytes must come, such a
      // pause does not end the reply (the total time-out still does).
      const bool moreToCome = length != 0 || n < 5;  // no reply is shorter than 5 bytes
      const int64_t gap = moreToCome ? std::max<int64_t>(t.RIT, kAdapterChunkGapMs) : t.RIT;
      deadline = gap ? std::min(total, w.lastByteUs + 1000 * gap) : total;
    }
    if (WaitMs(deadline) <= 0) break;
    size_t got = 0;
    // On a stream: up to the frame's end, or its first three bytes, which tell its length.
    const size_t room = stream ? std::min(capacity, std::max<size_t>(length, 3)) - n : capacity - n;
    if (!ReadSome(fd, rx + n, room, deadline, &got)) {
      w.portFailed = true;
      break;
    }
    if (got > 0) {
      if (n == 0) w.firstByteUs = MonotonicUs();
      n += got;
      w.lastByteUs = MonotonicUs();
    }
  }
  w.firstByteDeadlineUs = firstByte;
  return w;
}

// A good reply to req fills rx[0..n) exactly.
bool Complete(const uint8_t* rx, size_t n, const Request& req) {
  const size_t length = ReplyLength(rx, n, req.function);
  return length != 0 && n == length && ModbusCrc16(rx, n) == 0;
}

// Waits until the line has been quiet for the time a reply may take to begin, taking out
// late replies to pending requests as they come. False when the port failed.
bool Drain(int fd, const PortTimeouts& t, line_state::Line& line) {
  const int64_t guard = FullFirstByteUs(t);
  const int64_t giveUp = MonotonicUs() + kDrainGuards * guard;
  uint8_t scrap[256];
  size_t n = 0;
  int64_t quietSince = line.quietSinceUs;
  for (;;) {
    const int64_t deadline = std::min(quietSince + guard, giveUp);
    size_t got = 0;
    if (!ReadSome(fd, scrap + n, sizeof scrap - n, deadline, &got)) return false;
    if (got == 0) {
      if (MonotonicUs() >= deadline) break;
      continue;
    }
    n += got;
    quietSince = MonotonicUs();
    // Take out every whole frame that answers a pending request; anything else is noise.
    for (;;) {
      const size_t frame = FrameLength(scrap, n);
      if (frame == 0 || n < frame) break;
      const int late = line_state::Match(line, scrap[0], scrap[1], frame);
      if (late < 0 || ModbusCrc16(scrap, frame) != 0) {
        n = 0;  // not a reply anyone waits for: drop what came
        break;
      }
      line_state::Settle(line, scrap[0], late);
      std::memmove(scrap, scrap + frame, n - frame);
      n -= frame;
    }
    if (n == sizeof scrap) n = 0;
    if (quietSince >= giveUp) break;  // never quiet: let the exchange judge what comes
  }
  line.quietSinceUs = quietSince;
  return true;
}

// On a stream, what came before a request: whole frames that answer pending requests settle
// them (a copy goes to taken, when given), anything else is dropped.
void TakeWaiting(int fd, line_state::Line& line, std::vector<TakenFrame>* taken) {
  uint8_t waiting[1024];
  size_t n = 0;
  for (;;) {
    const ssize_t got = recv(fd, waiting + n, sizeof waiting - n, MSG_DONTWAIT);
    if (got <= 0) break;  // an end or an error: the exchange's own read reports it
    n += static_cast<size_t>(got);
    size_t at = 0;
    for (;;) {
      const size_t frame = FrameLength(waiting + at, n - at);
      if (frame == 0 || n - at < frame) break;
      const uint8_t* f = waiting + at;
      const int late = line_state::Match(line, f[0], f[1], frame);
      if (late >= 0 && ModbusCrc16(f, frame) == 0) {
        KeepCopy(taken, f, frame);
        Remember(line, f, frame);
        line_state::Settle(line, f[0], late);
      }
      at += frame;
    }
    std::memmove(waiting, waiting + at, n - at);
    n -= at;
    if (n == sizeof waiting) n = 0;
  }
}

// Sends tx[0..txLength) and waits for the reply into rx. Returns the wait; *sentAt is when the
// request began to go out, 0 when the write failed.
Wait SendAndReceive(const PortTransport& port, int fd, const PortTimeouts& t,
                    line_state::Line& line, const Request& req, const uint8_t* tx, size_t txLength,
                    uint8_t* rx, size_t capacity, int64_t* sentAt, bool* writeFailed,
                    std::vector<TakenFrame>* taken = nullptr) {
  // Whatever came before is not this request's reply.
  const bool stream = port.Stream();
  if (stream) {
    TakeWaiting(fd, line, taken);
  } else {
    port.Discard(fd);
  }
  const int64_t start = MonotonicUs();
  *sentAt = start;
  *writeFailed = false;
  const Io written =
      WriteAll(port, fd, tx, txLength, start + 1000 * (t.WTTC + int64_t{t.WTTM} * txLength));
  if (written != Io::Ok) {
    *writeFailed = true;
    Wait w;
    w.lastByteUs = MonotonicUs();
    return w;
  }
  return Receive(fd, t, line, req, rx, capacity, start, port, taken);
}

void Pend(line_state::Line& line, const Request& req, int64_t sentAt) {
  line_state::Add(line, {req.address, req.function, static_cast<uint8_t>(req.expected), sentAt});
}

// A read sent to put the line in order, with what came of it.
struct SyncExchange {
  Request sync{0, 0, 0};
  Wait wait;
  bool found = false;  // its good reply is of a shape no pending request of the device shares
  bool writeFailed = false;
  int64_t sentAt = 0;
  SideExchange side;
};

// Sends a read whose good reply no pending request of the device shares, nor req: of the
// request's own function where it is a read, so that a failed one is judged as the request
// would be. Its reply lands in rx.
SyncExchange SendSyncRead(const PortTransport& port, int fd, const PortTimeouts& t,
                          line_state::Line& line, const Request& req, uint8_t* rx, size_t capacity,
                          std::vector<TakenFrame>* taken) {
  SyncExchange x;
  SyncRead candidates[2] = {kSyncReads[0], kSyncReads[1]};
  if (req.function != kSyncReads[0].function) std::swap(candidates[0], candidates[1]);
  SyncRead read = candidates[0];
  uint16_t count = 1;
  for (const SyncRead& candidate : candidates) {
    for (uint16_t c = 1; c <= candidate.most && !x.found; ++c) {
      const auto length = static_cast<uint8_t>(5 + 2 * c);
      if (candidate.function == req.function && length == req.expected) continue;
      if (line_state::Awaits(line, req.address, candidate.function, length)) continue;
      read = candidate;
      count = c;
      x.found = true;
    }
    if (x.found) break;
  }
  x.sync = Request{req.address, read.function, 5u + 2u * count};
  uint8_t request[8];
  request[0] = req.address;
  request[1] = read.function;
  PutWord(request + 2, read.start);
  PutWord(request + 4, count);
  AppendModbusCrc(request, 6);

  x.wait = SendAndReceive(port, fd, t, line, x.sync, request, sizeof request, rx, capacity,
                          &x.sentAt, &x.writeFailed, taken);
  SideExchange& side = x.side;
  side.address = req.address;
  side.function = read.function;
  side.start = read.start;
  side.count = count;
  std::memcpy(side.tx, request, sizeof request);
  side.txCount = sizeof request;
  side.rxCount = static_cast<uint8_t>(std::min<size_t>(x.wait.n, sizeof side.rx));
  std::memcpy(side.rx, rx, side.rxCount);
  side.io = x.writeFailed ? kIoWriteFailed : (x.wait.portFailed ? kIoReadFailed : kIoOk);
  side.times = ExchangeTimes{x.sentAt, MonotonicUs()};
  NoteSideExchange(side);
  return x;
}

// After an exchange ended without a complete reply, its reply may still come; a request whose
// good reply would look the same (address, function, length) goes only once a read of
// another shape has come back intact: the device answers in order, so by then every earlier
// reply has come and gone. False when that read failed: the request is then not sent, and
// the read's request and reply stand in tx and rx.
bool Synchronise(const PortTransport& port, int fd, const PortTimeouts& t, line_state::Line& line,
                 const Request& req, LinkParams& link, uint8_t* tx, uint8_t* rx, size_t capacity) {
  if (!line_state::Awaits(line, req.address, req.function, static_cast<uint8_t>(req.expected)))
    return true;
  if (!Drain(fd, t, line)) {
    link.reserved1 = kIoReadFailed;
    return false;
  }
  if (!line_state::Awaits(line, req.address, req.function, static_cast<uint8_t>(req.expected)))
    return true;  // the late reply came while the line settled

  const SyncExchange x = SendSyncRead(port, fd, t, line, req, rx, capacity, nullptr);
  const Request& sync = x.sync;
  const Wait& w = x.wait;
  const bool found = x.found;
  const bool writeFailed = x.writeFailed;
  const int64_t sentAt = x.sentAt;
  const SideExchange& side = x.side;
  const uint8_t* request = side.tx;

  // Its own reply (an exception as well: late frames a pending request could have drawn
  // were taken out on the way) settles everything asked before it, even cut short: the device
  // answers in order. Late replies that came meanwhile may have settled what mattered.
  const bool answered = !writeFailed && !w.portFailed && StartsAsReplyTo(rx, w.n, sync) &&
                        (found || Complete(rx, w.n, sync));
  if (answered) {
    line_state::Settle(line, req.address);
    line.unquiet = !Complete(rx, w.n, sync);
    line.quietSinceUs = w.lastByteUs;
    if (line.unquiet && !Drain(fd, t, line)) {
      link.reserved1 = kIoReadFailed;
      return false;
    }
    return true;
  }
  Pend(line, sync, sentAt);
  line.unquiet = w.n > 0;
  if (!line_state::Awaits(line, req.address, req.function, static_cast<uint8_t>(req.expected))) {
    line.quietSinceUs = std::max(w.lastByteUs, w.firstByteDeadlineUs);
    return true;
  }
  line.quietSinceUs = std::max(w.lastByteUs, w.firstByteDeadlineUs);
  std::memcpy(tx, request, side.txCount);
  link.txCount = side.txCount;
  link.rxCount = static_cast<uint8_t>(w.n);
  link.reserved1 = side.io;
  return false;
}

// Tells whether the frame in rx answered req or repeated an earlier answer: a read of another
// shape goes, and since the gateway passes answers in order, req's own answer, if that frame
// was not it, comes before the read's. rx then holds req's answer; false when the read's
// answer did not come, so that nothing can be told (req is then still awaited).
bool ResolveRepeat(const PortTransport& port, int fd, const PortTimeouts& t, line_state::Line& line,
                   const Request& req, int64_t sentAt, uint8_t* rx, size_t capacity, size_t* n) {
  Pend(line, req, sentAt);
  std::vector<TakenFrame> taken;
  uint8_t scratch[256];
  const SyncExchange x = SendSyncRead(port, fd, t, line, req, scratch, sizeof scratch, &taken);
  const bool answered = !x.writeFailed && !x.wait.portFailed &&
                        StartsAsReplyTo(scratch, x.wait.n, x.sync) &&
                        Complete(scratch, x.wait.n, x.sync);
  if (!answered) {
    Pend(line, x.sync, x.sentAt);
    return false;
  }
  line_state::Settle(line, req.address);
  line.quietSinceUs = x.wait.lastByteUs;
  Remember(line, scratch, x.wait.n);
  for (auto f = taken.rbegin(); f != taken.rend(); ++f) {
    if (f->bytes[0] == req.address && (f->bytes[1] & 0x7F) == req.function && f->n <= capacity) {
      std::memcpy(rx, f->bytes, f->n);
      *n = f->n;
      break;
    }
  }
  return true;
}

// Sends tx[0..txLength) and receives the reply into rx; expected is the length of a good
// reply to this request, which bounds the total wait. link.reserved1 tells the codec how the
// port did: 0 fine, kIoWriteFailed or kIoReadFailed. On a stream, true when a reply broke off
// there: its rest would come in a later reply's place, so the connection must be made anew.
bool RtuExchange(const PortTransport& port, const PortTimeouts& t, LinkParams& link, uint8_t* tx,
                 size_t txLength, uint8_t* rx, int rxHigh, uint8_t function, size_t expected,
                 bool probe) {
  const bool stream = port.Stream();
  const int fd = static_cast<int>(link.handle);
  const size_t capacity = std::min<size_t>(static_cast<size_t>(rxHigh) + 1, 255);
  Request req{tx[0], function, expected};

  line_state::Key key;
  const bool known = line_state::KeyOf(fd, link, &key);
  line_state::Line line = known ? line_state::Load(key, MonotonicUs()) : line_state::Line{};
  struct Keep {
    bool known;
    const line_state::Key& key;
    line_state::Line& line;
    ~Keep() {
      if (known) line_state::Store(key, std::move(line));
    }
  } keep{known, key, line};

  const int64_t wireUs = CharUs(link.baud) * static_cast<int64_t>(txLength);
  if (probe) {
    // A probe's whole cost is the wait for silence: wait as long as this line's answers need.
    const int64_t learned = LearnedAllowanceUs(line, link, port.AllowanceMs());
    if (learned >= 0) {
      req.firstByteUs =
          std::min(FullFirstByteUs(t), wireUs + learned + 1000 * int64_t{ReplyLatencyAllowance()});
    }
  }

  // The rest of a reply that broke off may still come: let it pass first.
  if (line.unquiet) {
    Drain(fd, t, line);  // a port that failed there fails the write below as well
    line.unquiet = false;
  }

  uint8_t request[64];
  std::memcpy(request, tx, std::min(txLength, sizeof request));
  if (!Synchronise(port, fd, t, line, req, link, tx, rx, capacity)) {
    ForgetTimes();
    return false;
  }

  int64_t firstCopySentAt = 0;  // a copy sent before this one, whose answer may still come
  for (int attempt = 0;; ++attempt) {
    const bool linePending = !line.pending.empty();
    int64_t sentAt = 0;
    bool writeFailed = false;
    const TimesNote note(MonotonicUs());
    Wait w = SendAndReceive(port, fd, t, line, req, request, txLength, rx, capacity, &sentAt,
                            &writeFailed);
    if (w.portFailed) link.reserved1 = kIoReadFailed;
    if (writeFailed) link.reserved1 = kIoWriteFailed;
    bool complete = !writeFailed && Complete(rx, w.n, req);
    const Repeat repeat = complete && stream ? RepeatsRecent(line, rx, w.n, w.lastByteUs,
                                                             port.AllowanceMs(), request, txLength)
                                             : Repeat::None;
    if (repeat == Repeat::OfAnother) {
      if (!ResolveRepeat(port, fd, t, line, req, sentAt, rx, capacity, &w.n)) {
        link.rxCount = 0;  // which request this frame answered cannot be told
        return false;
      }
      w.lateFrames = 1;  // the first byte's time is the repeat's: nothing to learn
    }
    link.rxCount = static_cast<uint8_t>(w.n);
    if (complete && stream) Remember(line, rx, w.n, request, txLength);
    if (repeat == Repeat::OfSame) {
      // The same registers' answer to the same request, either way; but if it was the
      // gateway's repeat, this request's own answer is still to come, and must never be
      // taken for a later request's.
      line.quietSinceUs = std::max(line.quietSinceUs, w.lastByteUs);
      Pend(line, req, sentAt);
      return false;
    }
    if (complete && rx[0] == req.address) {
      line_state::Settle(line, req.address);
      if (w.firstByteUs != 0 && w.lateFrames == 0) Learn(line, w.firstByteUs - sentAt - wireUs);
    }
    // Either copy may have drawn this answer; the other's may still come.
    if (firstCopySentAt != 0) Pend(line, req, firstCopySentAt);
    if (complete) {
      line.quietSinceUs = std::max(line.quietSinceUs, w.lastByteUs);
      return false;
    }
    // No reply came whole: a late one can begin no earlier than the first-byte deadline.
    line.quietSinceUs = std::max(w.lastByteUs, w.firstByteDeadlineUs);
    // A late reply to an earlier request that ran into this one's wait may have hidden the
    // request from the device or garbled its answer: send it once more, so a collision never
    // makes an answering device look silent. Silence alone is not sent again.
    // A reply that began as this request's is its answer, broken off or damaged: no whole
    // frame of it can follow, only its rest, which the next request lets pass.
    const bool answered = StartsAsReplyTo(rx, w.n, req);
    line.unquiet = w.n > 0;
    const bool collided =
        w.brokenLate || (w.n == 0 && w.lateFrames > 0) || (w.n > 0 && linePending && !answered);
    if (attempt > 0 || writeFailed || w.portFailed || !collided) {
      if (!answered) Pend(line, req, sentAt);
      return stream && w.n > 0;
    }
    if (w.n > 0 && !Drain(fd, t, line)) {
      Pend(line, req, sentAt);
      link.reserved1 = kIoReadFailed;
      return stream;
    }
    line.unquiet = false;
    // Out of the pending list while its copy is awaited: either answer is this request's.
    firstCopySentAt = sentAt;
    SideExchange side;
    side.address = req.address;
    side.function = req.function;
    side.start = static_cast<uint16_t>(request[2] << 8 | request[3]);
    side.count = static_cast<uint16_t>(request[4] << 8 | request[5]);
    side.txCount = static_cast<uint8_t>(std::min(txLength, sizeof side.tx));
    std::memcpy(side.tx, request, side.txCount);
    side.rxCount = static_cast<uint8_t>(std::min(w.n, sizeof side.rx));
    std::memcpy(side.rx, rx, side.rxCount);
    side.times = ExchangeTimes{sentAt, MonotonicUs()};
    NoteSideExchange(side);
  }
}

// One exchange through a Modbus TCP gateway: no line to keep in step, the transaction
// identifier attributes every reply.
void MbapExchange(const PortTransport& port, const PortTimeouts& t, LinkParams& link, uint8_t* tx,
                  size_t txLength, uint8_t* rx, int rxHigh, size_t expected) {
  const int fd = static_cast<int>(link.handle);
  const size_t capacity = std::min<size_t>(static_cast<size_t>(rxHigh) + 1, 255);
  const int64_t start = MonotonicUs();
  const TimesNote note(start);
  const int64_t writeDeadline = start + 1000 * (t.WTTC + int64_t{t.WTTM} * txLength);
  const int64_t replyDeadline =
      start + FullFirstByteUs(t) + 1000 * int64_t{t.RTTM} * static_cast<int64_t>(expected);
  const mbap::Result r =
      mbap::Transact(port, fd, tx, txLength, rx, capacity, writeDeadline, replyDeadline);
  link.rxCount = static_cast<uint8_t>(r.n);
  link.reserved1 = r.io;
  if (!r.failure.empty()) port.Drop(link.handle, r.failure);
}

// Sends tx[0..txLength) and receives the reply into rx, on whatever kind of port the link has
// open; link.reserved1 tells the codec how the port did. A gateway that cannot be reached
// fails the write; a connection that failed is dropped and made anew by the next exchange.
void Exchange(LinkParams& link, uint8_t* tx, size_t txLength, uint8_t* rx, int rxHigh,
              uint8_t function, size_t expected, bool probe = false) {
  ForgetSideExchanges();
  link.txCount = static_cast<uint8_t>(txLength);
  link.rxCount = 0;
  link.reserved1 = kIoOk;
  PortTimeouts t;
  if (rxHigh < 0 || !SerialHandleTimeouts(link.handle, t)) {
    ForgetTimes();
    return;
  }
  if (t.RTTC == 0 && t.RTTM == 0) vichTimeOuts(link.speedCode, 32, t);  // never computed
  const PortTransport& port = TransportOf(link.handle);
  if (!port.Connect(link.handle)) {
    link.reserved1 = kIoWriteFailed;
    ForgetTimes();
    return;
  }
  if (port.Tagged()) {
    MbapExchange(port, t, link, tx, txLength, rx, rxHigh, expected);
    return;
  }
  const bool outOfStep =
      RtuExchange(port, t, link, tx, txLength, rx, rxHigh, function, expected, probe);
  if (link.reserved1 == kIoWriteFailed) {
    port.Drop(link.handle, "соединение разорвано при записи");
  } else if (link.reserved1 == kIoReadFailed) {
    port.Drop(link.handle, "соединение закрыто шлюзом");
  } else if (outOfStep) {
    port.Drop(link.handle, "");
  }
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

void ReadRegisters(uint8_t function, uint16_t start, uint16_t count, uint8_t* tx, int txHigh,
                   uint8_t* rx, int rxHigh, LinkParams& link, bool probe) {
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
  Exchange(link, tx, 8, rx, rxHigh, function, 5u + 2u * count, probe);
}

}  // namespace

void mbRead_registers(uint8_t function, uint16_t start, uint16_t count, uint8_t* tx, int txHigh,
                      uint8_t* rx, int rxHigh, LinkParams& link) {
  ReadRegisters(function, start, count, tx, txHigh, rx, rxHigh, link, false);
}

void mbProbe_registers(uint8_t function, uint16_t start, uint16_t count, uint8_t* tx, int txHigh,
                       uint8_t* rx, int rxHigh, LinkParams& link) {
  ReadRegisters(function, start, count, tx, txHigh, rx, rxHigh, link, true);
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

const std::vector<SideExchange>& LastSideExchanges() { return sideExchanges; }

int64_t LearnedReplyAllowanceUs(const LinkParams& link) {
  line_state::Key key;
  if (link.handle < 0 || !line_state::KeyOf(static_cast<int>(link.handle), link, &key)) return -1;
  return LearnedAllowanceUs(line_state::Load(key, MonotonicUs()), link,
                            TransportOf(link.handle).AllowanceMs());
}

size_t PendingReplies(const LinkParams& link) {
  line_state::Key key;
  if (link.handle < 0 || !line_state::KeyOf(static_cast<int>(link.handle), link, &key)) return 0;
  return line_state::Load(key, MonotonicUs()).pending.size();
}

uint16_t CRC16n(const uint8_t* buffer, int high, uint8_t byteCount, int /*reserved*/) {
  if (!buffer || high < 0) return ModbusCrc16(buffer, 0);
  const size_t n = std::min<size_t>(byteCount, static_cast<size_t>(high) + 1);
  return ModbusCrc16(buffer, n);
}
