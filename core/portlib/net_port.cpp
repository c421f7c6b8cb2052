// Network ports: name parsing, the connection behind a handle, and their failure texts.
#include "portlib/net_port.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/monotonic_clock.h"
#include "platform/serial_handle.h"
#include "portlib/portlib.h"

namespace {

constexpr char kModbusTcpScheme[] = "tcp://";
constexpr char kRtuTcpScheme[] = "rtu+tcp://";

std::atomic<uint32_t> networkAllowance{100};
std::atomic<uint32_t> connectTimeout{2000};
// Process-wide, so that no two connections of a run ever share an identifier.
std::atomic<uint16_t> transactionIds{0};

struct NetEntry {
  NetAddress address;
  std::string name;
  bool connected = false;
};

std::mutex mutex;
std::map<int, NetEntry>& Entries() {
  static std::map<int, NetEntry> entries;
  return entries;
}
std::map<std::string, std::string>& Failures() {
  static std::map<std::string, std::string> failures;
  return failures;
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

void NoteFailure(const std::string& name, const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex);
  Failures()[name] = name + ": " + reason;
}

void Forget(intptr_t handle) {
  std::lock_guard<std::mutex> lock(mutex);
  Entries().erase(static_cast<int>(handle));
}

// A descriptor that stands in for the connection while there is none.
int Placeholder() { return open("/dev/null", O_RDWR | O_CLOEXEC); }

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

// A name being resolved. The helper thread and whoever waits share it, so that a waiter that
// gives up leaves nothing behind: the last one to let go frees the addresses.
struct Lookup {
  std::condition_variable finished;
  bool done = false;
  std::shared_ptr<addrinfo> found;  // none when the name does not resolve
};

// Never destroyed: a helper thread may finish while the process exits.
std::mutex& LookupMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// One lookup at a time per name: a resolver that never answers costs one thread per name, not
// one per attempt to connect.
std::map<std::string, std::weak_ptr<Lookup>>& PendingLookups() {
  static auto* pending = new std::map<std::string, std::weak_ptr<Lookup>>;
  return *pending;
}

std::shared_ptr<addrinfo> Owned(addrinfo* found) {
  return std::shared_ptr<addrinfo>(found, [](addrinfo* a) {
    if (a) freeaddrinfo(a);
  });
}

addrinfo StreamHints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  return hints;
}

// The addresses of host:port by the deadline (µs, monotonic); none when the name does not
// resolve, or with *late set when the resolver did not answer in time. A numeric address is
// taken at once; a name is resolved on a helper thread, since getaddrinfo cannot be bounded.
std::shared_ptr<addrinfo> Resolve(const std::string& host, const std::string& port,
                                  int64_t deadline, bool* late) {
  *late = false;
  const addrinfo numericHints = StreamHints(AI_NUMERICHOST | AI_NUMERICSERV);
  addrinfo* numeric = nullptr;
  const int rc = getaddrinfo(host.c_str(), port.c_str(), &numericHints, &numeric);
  if (rc != EAI_NONAME) return Owned(rc == 0 ? numeric : nullptr);

  const std::string key = host + ":" + port;
  std::unique_lock<std::mutex> lock(LookupMutex());
  std::shared_ptr<Lookup> lookup = PendingLookups()[key].lock();
  if (!lookup) {
    lookup = std::make_shared<Lookup>();
    PendingLookups()[key] = lookup;
    try {
      std::thread([lookup, host, port, key] {
        const addrinfo hints = StreamHints(AI_NUMERICSERV);
        addrinfo* found = nullptr;
        const bool resolved = getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0;
        std::lock_guard<std::mutex> hold(LookupMutex());
        lookup->found = Owned(resolved ? found : nullptr);
        lookup->done = true;
        auto it = PendingLookups().find(key);
        if (it != PendingLookups().end() && it->second.lock() == lookup) PendingLookups().erase(it);
        lookup->finished.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      PendingLookups().erase(key);
      lock.unlock();
      // No thread to spare: resolve here, unbounded.
      const addrinfo hints = StreamHints(AI_NUMERICSERV);
      addrinfo* found = nullptr;
      return Owned(getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0 ? found : nullptr);
    }
  }
  const int64_t left = deadline - MonotonicUs();
  if (left > 0) {
    lookup->finished.wait_for(lock, std::chrono::microseconds(left),
                              [&lookup] { return lookup->done; });
  }
  *late = !lookup->done;
  return lookup->found;
}

enum class ConnectFailure { None, NoName, NameLate, Socket };

// A connected, non-blocking socket to the address, or -1 with *failure set (and *error for a
// socket's failure). The name's resolution and the connection share the connect time-out.
int Connect(const NetAddress& address, ConnectFailure* failure, int* error) {
  const int64_t deadline = MonotonicUs() + 1000 * int64_t{ConnectTimeout()};
  bool late = false;
  const std::shared_ptr<addrinfo> found =
      Resolve(address.host, std::to_string(address.port), deadline, &late);
  if (!found) {
    *failure = late ? ConnectFailure::NameLate : ConnectFailure::NoName;
    return -1;
  }
  *failure = ConnectFailure::Socket;
  int fd = -1;
  *error = ETIMEDOUT;
  for (addrinfo* a = found.get(); a && fd < 0; a = a->ai_next) {
    const int s =
        socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) continue;
    int rc = connect(s, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{s, POLLOUT, 0};
      for (;;) {
        const int64_t left = deadline - MonotonicUs();
        rc = left > 0 ? poll(&p, 1, static_cast<int>((left + 999) / 1000)) : 0;
        if (rc < 0 && errno == EINTR) continue;
        break;
      }
      if (rc > 0) {
        int so = 0;
        socklen_t len = sizeof so;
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
  if (fd >= 0) *failure = ConnectFailure::None;
  return fd;
}

// The peer has closed or reset the connection; what it sent before stays readable.
bool ClosedByPeer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLERR | POLLHUP)) return true;
  uint8_t byte;
  const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

}  // namespace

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
  a.port = static_cast<uint16_t>(port);
  *address = a;
  return true;
}

void SetNetworkAllowance(uint32_t milliseconds) { networkAllowance = milliseconds; }
uint32_t NetworkAllowance() { return networkAllowance; }
void SetConnectTimeout(uint32_t milliseconds) { connectTimeout = milliseconds; }
uint32_t ConnectTimeout() { return connectTimeout; }

uint32_t OpenNetPort(LinkParams& link, const NetAddress& address, const PortTimeouts& timeouts) {
  const int fd = Placeholder();
  if (fd < 0) return kPortOpenFailed;
  const uint32_t allowance = NetworkAllowance();
  PortTimeouts t = timeouts;
  t.RTTC += allowance;
  t.WTTC += allowance;
  {
    std::lock_guard<std::mutex> lock(mutex);
    Entries()[fd] = NetEntry{address, link.portName, false};
  }
  RegisterSerialHandle(fd, t, nullptr);
  SetSerialHandleCloseHook(fd, Forget);
  link.handle = fd;
  return kPortOk;
}

NetKind NetKindOf(intptr_t handle) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = Entries().find(static_cast<int>(handle));
  return handle < 0 || it == Entries().end() ? NetKind::None : it->second.address.kind;
}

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
  ConnectFailure failure = ConnectFailure::None;
  int error = 0;
  const int s = Connect(entry.address, &failure, &error);
  if (s < 0) {
    const std::string peer = entry.address.host + ":" + std::to_string(entry.address.port);
    const std::string unknown = "узел " + entry.address.host + " не найден";
    NoteFailure(entry.name, failure == ConnectFailure::NoName ? unknown
                            : failure == ConnectFailure::NameLate
                                ? unknown + " за " + std::to_string(ConnectTimeout()) + " мс"
                                : ConnectError(peer, error));
    return false;
  }
  // The connection takes the handle's number: the link record never sees it change.
  const bool placed = dup3(s, static_cast<int>(handle), O_CLOEXEC) >= 0;
  close(s);
  if (!placed) {
    NoteFailure(entry.name, std::string("нет соединения: ") + std::strerror(errno));
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex);
  auto it = Entries().find(static_cast<int>(handle));
  if (it != Entries().end()) it->second.connected = true;
  Failures().erase(entry.name);
  return true;
}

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

std::string NetFailure(const std::string& portName) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = Failures().find(portName);
  return it == Failures().end() ? std::string() : it->second;
}

uint16_t NextTransactionId(intptr_t /*handle*/) {
  return static_cast<uint16_t>(transactionIds.fetch_add(1, std::memory_order_relaxed) + 1);
}

ssize_t PortWrite(int fd, const void* data, size_t length) {
  if (NetKindOf(fd) == NetKind::None) return write(fd, data, length);
  return send(fd, data, length, MSG_NOSIGNAL);
}

bool DiscardNetInput(int fd) {
  if (NetKindOf(fd) == NetKind::None) return false;
  uint8_t scrap[256];
  // Up to an end of file or an error: the next read reports those.
  while (recv(fd, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
  }
  return true;
}
