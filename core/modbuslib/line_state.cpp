/*
 * Keeps each line's state in one process-wide map, under a mutex, keyed by the device, its change
 * time, speed, framing and gateway peer. KeyOf builds the key from an open handle. Load returns a
 * pruned copy and Store writes a copy back, so callers load, change their copy, then store it.
 * Awaits, Match, Settle and Add work on such a copy without the lock.
 */
#include "modbuslib/line_state.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <tuple>

#include "portlib/transport.h"

namespace line_state {

namespace {

std::mutex mutex;
using Id = std::tuple<dev_t, int64_t, uint32_t, uint8_t, uint8_t, std::string>;
Id IdOf(const Key& k) { return Id{k.device, k.madeNs, k.baud, k.parity, k.stopBits, k.peer}; }
std::map<Id, Line>& Lines() {
  static std::map<Id, Line> lines;
  return lines;
}

// More pending requests than this say only that the device is silent; the oldest go first.
constexpr size_t kMaxPending = 256;

}  // namespace

bool KeyOf(int fd, const LinkParams& link, Key* key) {
  const PortTransport& port = TransportOf(fd);
  // A tagged transport gets no key, so its exchanges keep no line state.
  if (port.Tagged()) return false;
  // A stream's key is cleared first, so its device and change time stay 0 and its port name tells
  // it apart.
  if (port.Stream()) {
    *key = Key{};
    key->peer = link.portName ? link.portName : "";
    key->baud = link.baud;
    key->parity = link.parity;
    key->stopBits = link.stopBits;
    return true;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  key->device = st.st_rdev;
  key->madeNs = int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
  key->baud = link.baud;
  key->parity = link.parity;
  key->stopBits = link.stopBits;
  return true;
}

Line Load(const Key& key, int64_t nowUs) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = Lines().find(IdOf(key));
  if (it == Lines().end()) return Line{};
  Line line = it->second;
  size_t kept = 0;
  for (const Pending& p : line.pending) {
    // Example: sent at 1,000,000 µs and loaded at 4,000,000 µs gives 3,000,000, not below the
    // horizon, so that request is dropped.
    if (nowUs - p.sentUs < kHorizonUs) line.pending[kept++] = p;
  }
  line.pending.resize(kept);
  return line;
}

void Store(const Key& key, Line line) {
  std::lock_guard<std::mutex> lock(mutex);
  // What was known of an earlier device under the same number is of no use any more.
  for (auto it = Lines().begin(); it != Lines().end();) {
    // Only serial keys take part. An entry with the same device number but another change time is
    // erased; entries of that device at another speed keep theirs.
    const bool earlier = key.peer.empty() && std::get<5>(it->first).empty() &&
                         std::get<0>(it->first) == key.device &&
                         std::get<1>(it->first) != key.madeNs;
    it = earlier ? Lines().erase(it) : std::next(it);
  }
  Lines()[IdOf(key)] = std::move(line);
}

bool Awaits(const Line& line, uint8_t address, uint8_t function, uint8_t length) {
  for (const Pending& p : line.pending) {
    if (p.address == address && p.function == function && p.length == length) return true;
  }
  return false;
}

int Match(const Line& line, uint8_t address, uint8_t functionByte, size_t length) {
  const bool exception = (functionByte & 0x80) != 0;
  const uint8_t function = functionByte & 0x7F;
  // The oldest first: the device answers in order.
  for (size_t i = 0; i < line.pending.size(); ++i) {
    const Pending& p = line.pending[i];
    if (p.address != address || p.function != function) continue;
    // An exception matches whatever its length. The scan runs oldest first, so the first hit is
    // returned.
    if (exception || p.length == length) return static_cast<int>(i);
  }
  return -1;
}

void Settle(Line& line, uint8_t address, int upTo) {
  size_t kept = 0;
  for (size_t i = 0; i < line.pending.size(); ++i) {
    const bool answered =
        line.pending[i].address == address && (upTo < 0 || i <= static_cast<size_t>(upTo));
    if (!answered) line.pending[kept++] = line.pending[i];
  }
  line.pending.resize(kept);
}

void Add(Line& line, const Pending& p) {
  // The oldest is dropped before the push, so the list never exceeds 256.
  if (line.pending.size() >= kMaxPending) line.pending.erase(line.pending.begin());
  line.pending.push_back(p);
}

}  // namespace line_state
