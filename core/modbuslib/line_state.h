// What the Modbus master remembers about a line between exchanges, also across a close and
// reopen with the same settings: the requests whose replies may still arrive, and how late
// answered replies began.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "portlib/link_params.h"

namespace line_state {

// A request that ended without its complete reply; the device may still answer it.
struct Pending {
  uint8_t address = 0;
  uint8_t function = 0;
  uint8_t length = 0;  // of its good reply
  int64_t sentUs = 0;
};

// Observed first-byte delays of answered exchanges, in microseconds after the request's last
// byte left, the newest last.
constexpr size_t kDelaySamples = 32;

struct Line {
  std::vector<Pending> pending;  // oldest first
  int64_t quietSinceUs = 0;      // the line was last seen busy (or a late reply could begin)
  // The last reply broke off or came damaged: the rest of it may still be on the line, and
  // the next request waits for quiet before it goes.
  bool unquiet = false;
  std::vector<int64_t> delaysUs;
  // On a stream: the last frames taken (answers and late replies) and when they came, to
  // tell a gateway's repeat of one from an answer.
  struct Taken {
    std::vector<uint8_t> bytes;
    int64_t atUs = 0;
    std::vector<uint8_t> request;  // the request it answered; empty for a late reply
  };
  std::vector<Taken> recent;  // the newest last
};

constexpr size_t kRecentFrames = 4;

// Identity of a line: the device a handle is open on, with its speed and framing; each speed
// and framing has its own state. A pseudo-terminal that is freed and made anew under the same
// number is another line: its inode change time tells. A line behind a transparent gateway is
// known by the gateway's host and port instead of a device.
struct Key {
  dev_t device = 0;
  int64_t madeNs = 0;
  uint32_t baud = 0;
  uint8_t parity = 0;
  uint8_t stopBits = 0;
  std::string peer;  // the port name of a transparent gateway; empty for a serial port
};

// The key of an open handle; false when the handle is no character device nor a transparent
// gateway (a Modbus TCP gateway attributes replies by their transaction identifiers).
bool KeyOf(int fd, const LinkParams& link, Key* key);
// The line's state with requests older than the horizon dropped.
Line Load(const Key& key, int64_t nowUs);
void Store(const Key& key, Line line);

// A reply later than this after its request is never waited for: a port closed meanwhile has
// dropped it, and a device that answers so late is out of order.
constexpr int64_t kHorizonUs = 3'000'000;

// True when a good reply of this shape from the address may still come.
bool Awaits(const Line& line, uint8_t address, uint8_t function, uint8_t length);
// The oldest pending request that a frame of this address, function byte and length could
// answer (an exception answers any request of its function); -1 for none.
int Match(const Line& line, uint8_t address, uint8_t functionByte, size_t length);
// The device answers in order: once a reply from the address arrived, nothing it was asked
// before that reply's request is still coming. upTo is the index of the answered entry, or
// -1 to settle every entry of the address.
void Settle(Line& line, uint8_t address, int upTo = -1);
void Add(Line& line, const Pending& p);

}  // namespace line_state
