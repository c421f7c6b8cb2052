// Network ports: name parsing, the connection behind a handle, and their failure texts.
#include "lib/portlib/net_port.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "lib/portlib/portlib.h"
#include "platform/monotonic_clock.h"
#include "platform/serial_handle.h"

namespace {

constexpr char kModbusTcpScheme[] = "tcp://";
constexpr char kRtuTcpScheme[] = "rtu+tcp://";

// Milliseconds that OpenNetPort adds to RTTC and WTTC of each network port it opens; it is read
// once per open, so a change only reaches ports opened after it.
std::atomic<uint32_t> networkAllowance{100};
// Milliseconds Connect may spend on all resolved addresses together, counted from one deadline;
// the ETIMEDOUT failure text also quotes it.
std::atomic<uint32_t> connectTimeout{2000};
// Process-wide, so that no two connections of a run ever share an identifier.
std::atomic<uint16_t> transactionIds{0};

// What a network handle stands for: the address to connect to, the port name its failures are
// filed under, and whether the descriptor holds a live connection or the placeholder.
struct NetEntry {
  NetAddress address;
  std::string name;
  bool connected = false;
};

// Guards both maps below; it is held only around map access, never across Connect or
// ClosedByPeer's poll.
std::mutex mutex;
// Keyed by descriptor number: OpenNetPort adds entries and the close hook Forget removes them.
std::map<int, NetEntry>& Entries() {
  static std::map<int, NetEntry> entries;
  return entries;
}
// Latest failure text per port name, as name + ": " + reason; a successful NetConnect erases it.
std::map<std::string, std::string>& Failures() {
  static std::map<std::string, std::string> failures;
  return failures;
}

// compare clamps to the string's length, so a string shorter than the prefix simply does not
// match.
bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Replaces any earlier failure text of the same port.
void NoteFailure(const std::string& name, const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex);
  Failures()[name] = name + ": " + reason;
}

// Close hook: dropping the entry keeps a later port that reuses this descriptor number from being
// taken for a network one.
void Forget(intptr_t handle) {
  std::lock_guard<std::mutex> lock(mutex);
  Entries().erase(static_cast<int>(handle));
}

// A descriptor that stands in for the connection while there is none.
int Placeholder() { return open("/dev/null", O_RDWR | O_CLOEXEC); }

// Turns the errno left by Connect into the failure text; both unreachable codes share one text,
// and any other code falls back to strerror.
std::string ConnectError(const std::string& peer, int error) {
  switch (error) {
    case ECONNREFUSED:
      return "соединение с " + peer + " отвергнуто";
    case ETIMEDOUT:
      return "нет соединения с " + peer + " за " + std::to_string(ConnectTimeout()) + " мс";
    case EHOSTUNREACH:
    case ENETUNREACH:
      return peer + " недостижим";
    default:
      return "нет соединения с " + peer + ": " + std::strerror(error);
  }
}

// A connected, non-blocking socket to the address, or -1 with *error set.
int Connect(const NetAddress& address, int* error) {
  // AF_UNSPEC lets the name resolve to IPv4 and IPv6 addresses alike, tried in the order
  // getaddrinfo returns them.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  if (getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    *error = 0;  // the name does not resolve
    return -1;
  }
  // One deadline for all addresses: with 2000 ms, if the first address takes 1500 ms to fail, the
  // next gets only the remaining 500.
  const int64_t deadline = MonotonicUs() + 1000 * int64_t{ConnectTimeout()};
  int fd = -1;
  *error = ETIMEDOUT;
  // Stops at the first address that connects; a failing socket() skips the address without
  // touching *error.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    const int s =
        socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) continue;
    int rc = connect(s, a->ai_addr, a->ai_addrlen);
    // A non-blocking connect normally reports EINPROGRESS, and completion shows as writability;
    // any other immediate error keeps connect's errno.
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{s, POLLOUT, 0};
      for (;;) {
        const int64_t left = deadline - MonotonicUs();
        // The remainder is rounded up to whole ms, so 1 µs left still polls for 1 ms; past the
        // deadline rc is 0, a time-out, and EINTR retries with a recomputed remainder.
        rc = left > 0 ? poll(&p, 1, static_cast<int>((left + 999) / 1000)) : 0;
        if (rc < 0 && errno == EINTR) continue;
        break;
      }
      if (rc > 0) {
        int so = 0;
        socklen_t len = sizeof so;
        // Writability alone is not success: SO_ERROR holds the handshake's result, such as
        // ECONNREFUSED, which becomes errno for the report.
        getsockopt(s, SOL_SOCKET, SO_ERROR, &so, &len);
        rc = so == 0 ? 0 : -1;
        errno = so;
      } else {
        rc = -1;
        errno = ETIMEDOUT;
      }
    }
    if (rc == 0) {
      const int on = 1;  // a request is one small segment: never hold it back
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      fd = s;
    } else {
      *error = errno;
      close(s);
    }
  }
  freeaddrinfo(found);
  return fd;
}

// The peer has closed or reset the connection; what it sent before stays readable.
bool ClosedByPeer(int fd) {
  pollfd p{fd, POLLIN, 0};
  // A zero time-out poll with no event means the connection is open and idle.
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLERR | POLLHUP)) return true;
  uint8_t byte;
  // Peeking leaves any byte the peer did send for the next read; 0 is an orderly close, and an
  // error other than EAGAIN or EINTR is a reset.
  const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

}  // namespace

// Checks only the prefix; ParseNetPortName checks the rest.
bool IsNetPortName(const char* name) {
  if (!name) return false;
  const std::string s(name);
  return StartsWith(s, kModbusTcpScheme) || StartsWith(s, kRtuTcpScheme);
}

bool ParseNetPortName(const std::string& name, NetAddress* address) {
  NetAddress a;
  std::string rest;
  if (StartsWith(name, kModbusTcpScheme)) {
    a.kind = NetKind::ModbusTcp;
    rest = name.substr(std::strlen(kModbusTcpScheme));
  } else if (StartsWith(name, kRtuTcpScheme)) {
    a.kind = NetKind::RtuTcp;
    rest = name.substr(std::strlen(kRtuTcpScheme));
  } else {
    return false;
  }
  std::string portText;
  if (!rest.empty() && rest[0] == '[') {  // [IPv6 address]:port
    const size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    a.host = rest.substr(1, close - 1);
    const std::string after = rest.substr(close + 1);
    if (!after.empty() && after[0] != ':') return false;
    if (!after.empty()) portText = after.substr(1);
    if (after.empty() && a.kind == NetKind::RtuTcp) return false;
  } else {
    const size_t colon = rest.rfind(':');
    a.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      portText = rest.substr(colon + 1);
    } else if (a.kind == NetKind::RtuTcp) {
      return false;  // a transparent gateway has no port of its own to default to
    }
    if (a.host.find(':') != std::string::npos) return false;
  }
  if (a.host.empty() || a.host.find('/') != std::string::npos) return false;
  long port = kModbusTcpPort;
  if (!portText.empty() || rest.back() == ':') {
    char* end = nullptr;
    port = std::strtol(portText.c_str(), &end, 10);
    if (portText.empty() || *end != '\0' || port < 1 || port > 65535) return false;
  }
  // *address is written only on success.
  a.port = static_cast<uint16_t>(port);
  *address = a;
  return true;
}

void SetNetworkAllowance(uint32_t milliseconds) { networkAllowance = milliseconds; }
uint32_t NetworkAllowance() { return networkAllowance; }
void SetConnectTimeout(uint32_t milliseconds) { connectTimeout = milliseconds; }
uint32_t ConnectTimeout() { return connectTimeout; }

// Opens no connection: the handle is a /dev/null descriptor registered like a serial handle, with
// the allowance added to the whole-transfer time-outs (RTTC 25 ms plus 100 gives 125). NetConnect
// later moves a socket onto the same number.
uint32_t OpenNetPort(LinkParams& link, const NetAddress& address, const PortTimeouts& timeouts) {
  const int fd = Placeholder();
  if (fd < 0) return kPortOpenFailed;
  const uint32_t allowance = NetworkAllowance();
  PortTimeouts t = timeouts;
  t.RTTC += allowance;
  t.WTTC += allowance;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The entry is made before registration, so NetKindOf already knows the handle at its first
    // I/O.
    Entries()[fd] = NetEntry{address, link.portName, false};
  }
  RegisterSerialHandle(fd, t, nullptr);
  SetSerialHandleCloseHook(fd, Forget);
  link.handle = fd;
  return kPortOk;
}

// None for a negative handle or one OpenNetPort did not open; PortWrite and DiscardNetInput tell
// serial handles apart this way.
NetKind NetKindOf(intptr_t handle) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = Entries().find(static_cast<int>(handle));
  return handle < 0 || it == Entries().end() ? NetKind::None : it->second.address.kind;
}

// Returns true at once while a connection is up and the peer has not closed it. The entry is
// copied under the lock, so the connect, which may block up to ConnectTimeout, runs without it.
bool NetConnect(intptr_t handle) {
  NetEntry entry;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = Entries().find(static_cast<int>(handle));
    if (handle < 0 || it == Entries().end()) return false;
    entry = it->second;
  }
  if (entry.connected) {
    if (!ClosedByPeer(static_cast<int>(handle))) return true;
    // Closed while idle (a gateway's idle time-out): nothing was sent, so connect anew.
    NetDisconnect(handle, "");
  }
  int error = 0;
  const int s = Connect(entry.address, &error);
  if (s < 0) {
    const std::string peer = entry.address.host + ":" + std::to_string(entry.address.port);
    NoteFailure(entry.name, error == 0 ? "узел " + entry.address.host + " не найден"
                                       : ConnectError(peer, error));
    return false;
  }
  // The connection takes the handle's number: the link record never sees it change.
  const bool placed = dup3(s, static_cast<int>(handle), O_CLOEXEC) >= 0;
  // Once duplicated onto the handle the socket's own number is not needed; the connection stays
  // open on the handle.
  close(s);
  if (!placed) {
    NoteFailure(entry.name, std::string("нет соединения: ") + std::strerror(errno));
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex);
  auto it = Entries().find(static_cast<int>(handle));
  // Looked up again, since a close may have dropped the entry while connecting.
  if (it != Entries().end()) it->second.connected = true;
  Failures().erase(entry.name);
  return true;
}

// An empty reason disconnects without recording a failure, as NetConnect does after an idle close.
void NetDisconnect(intptr_t handle, const std::string& reason) {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = Entries().find(static_cast<int>(handle));
    if (handle < 0 || it == Entries().end()) return;
    name = it->second.name;
    if (it->second.connected) {
      // The placeholder takes the number back, which closes the connection.
      const int placeholder = Placeholder();
      if (placeholder >= 0) {
        dup3(placeholder, static_cast<int>(handle), O_CLOEXEC);
        close(placeholder);
      }
      it->second.connected = false;
    }
  }
  if (!reason.empty()) NoteFailure(name, reason);
}

// Empty when the port has no failure recorded or its last connect succeeded.
std::string NetFailure(const std::string& portName) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = Failures().find(portName);
  return it == Failures().end() ? std::string() : it->second;
}

// The handle is unused: ids come from one process-wide counter, giving 1 to 65535, then 0, 1 and
// so on.
uint16_t NextTransactionId(intptr_t /*handle*/) {
  return static_cast<uint16_t>(transactionIds.fetch_add(1, std::memory_order_relaxed) + 1);
}

// MSG_NOSIGNAL makes a send to a peer-closed socket fail with an error instead of raising SIGPIPE;
// serial handles use plain write.
ssize_t PortWrite(int fd, const void* data, size_t length) {
  if (NetKindOf(fd) == NetKind::None) return write(fd, data, length);
  return send(fd, data, length, MSG_NOSIGNAL);
}

// Reads and drops bytes already queued on a network handle; for a serial handle it reads nothing
// and returns false.
bool DiscardNetInput(int fd) {
  if (NetKindOf(fd) == NetKind::None) return false;
  uint8_t scrap[256];
  // Up to an end of file or an error: the next read reports those.
  while (recv(fd, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
  }
  return true;
}
