/*
 * Serves TCP clients from the simulated RS-485 pseudo-terminal on a thread of its own. listenOn
 * binds the listening sockets, start opens the line and a wake pipe before the thread starts, and
 * stop writes to that pipe, joins the thread and only then closes every descriptor. run is one
 * poll loop: listening sockets are watched only while there is no client, and the line only while
 * there is one. Modbus TCP requests queue in fromClient and go onto the line one at a time, each
 * answered, dropped on a damaged reply, or given up at a deadline.
 */
#include "sim/gateway.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/crc16.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

// Between two bytes of one reply on the line: longer than any pause of the device's own.
constexpr int kReplyGapMs = 50;

// Writes the whole buffer, waiting while the descriptor is full; a socket never raises
// SIGPIPE for a client that has gone.
void PutAll(int fd, const uint8_t* data, size_t length, bool socket) {
  // Partial writes resume where they stopped; when the descriptor stays full for a second, or on
  // any other error, the rest of the buffer is dropped without a word.
  size_t sent = 0;
  while (sent < length) {
    const ssize_t n = socket ? send(fd, data + sent, length - sent, MSG_NOSIGNAL)
                             : write(fd, data + sent, length - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}

void SendAll(int fd, const uint8_t* data, size_t length) { PutAll(fd, data, length, true); }
void WriteAll(int fd, const uint8_t* data, size_t length) { PutAll(fd, data, length, false); }

// Reply length judged from the first bytes, 0 while not yet known: 5 for an exception, 5 plus the
// byte count for a read (function 3 or 4), otherwise 8, the length of a write's echo. Example: a
// read of 4 registers has byte count 8 and takes 13 bytes.
size_t ReplyLength(const std::vector<uint8_t>& f) {
  if (f.size() < 2) return 0;
  if (f[1] & 0x80) return 5;
  if (f[1] == 3 || f[1] == 4) return f.size() < 3 ? 0 : 5u + f[2];
  return 8;
}

int MsUntil(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
  // One millisecond is added so poll does not wake just short of the deadline and spin; a deadline
  // already passed gives 0.
  return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

}  // namespace

bool ParseListenAddress(const std::string& text, std::string* host, uint16_t* port) {
  // rfind keeps the colons of an IPv6 host: "502" and ":502" give the loopback, "[::1]:502" gives
  // ::1. Port 0 is accepted.
  const size_t colon = text.rfind(':');
  std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
  *host = colon == std::string::npos || colon == 0 ? "127.0.0.1" : text.substr(0, colon);
  if (host->size() > 2 && host->front() == '[' && host->back() == ']')  // [IPv6 address]
    *host = host->substr(1, host->size() - 2);
  char* end = nullptr;
  const long value = std::strtol(portText.c_str(), &end, 10);
  if (portText.empty() || *end != '\0' || value < 0 || value > 65535 || host->empty()) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

bool Gateway::listenOn(int which, const std::string& address, std::string* error) {
  std::string host;
  uint16_t port = 0;
  if (!ParseListenAddress(address, &host, &port)) {
    *error = "bad listen address " + address;
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    *error = "cannot resolve " + host;
    return false;
  }
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Stored before binding so that stop closes the socket even when bind or listen fails; only the
  // first address getaddrinfo found is used.
  listen_[which] = fd;
  const int on = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const bool bound =
      fd >= 0 && bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 8) == 0;
  freeaddrinfo(found);
  if (!bound) {
    *error = "cannot listen on " + address + ": " + std::strerror(errno);
    return false;
  }
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  // Read back so that port 0 reports the port the system chose.
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  port_[which] =
      ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  return true;
}

bool Gateway::start(const std::string& modbusTcp, const std::string& rtuTcp,
                    const std::string& serialPath, std::string* error) {
  std::string message;
  // Every failure goes through stop, which closes whatever was already opened; the thread starts
  // only after all descriptors exist.
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    stop();
    return false;
  };
  if (!modbusTcp.empty() && !listenOn(0, modbusTcp, &message)) return fail(message);
  if (!rtuTcp.empty() && !listenOn(1, rtuTcp, &message)) return fail(message);
  // The line as a program opens it: the settings the simulator gave it stay.
  serial_ = open(serialPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (serial_ < 0) return fail("cannot open " + serialPath + ": " + std::strerror(errno));
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail("cannot create a pipe");
  thread_ = std::thread([this] { run(); });
  return true;
}

void Gateway::stop() {
  // The byte on the wake pipe ends run's poll, and joining before closing keeps run from using a
  // closed descriptor. Descriptors are set to -1 once closed, so a second call closes nothing.
  if (thread_.joinable()) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = write(wake_[1], &c, 1);
    thread_.join();
  }
  for (int* fd : {&listen_[0], &listen_[1], &serial_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void Gateway::run() {
  int client = -1;
  bool transparent = false;  // the client came to the transparent service
  std::vector<uint8_t> fromClient, fromLine;
  // The Modbus TCP request on the line now: its header comes back with the reply.
  bool pending = false;
  // The transaction and protocol identifiers of the request on the line, put back in front of its
  // reply.
  uint8_t header[4] = {};
  Clock::time_point deadline;
  auto drop = [&] {
    if (client >= 0) close(client);
    client = -1;
    fromClient.clear();
    fromLine.clear();
    pending = false;
  };
  // Takes the next whole MBAP request off fromClient and puts it on the line.
  auto nextRequest = [&] {
    // Requests that arrive together go out one by one: while one is pending the rest stay in
    // fromClient until it is answered or times out. The MBAP length counts the unit identifier and
    // the PDU, which is the RTU frame without its CRC: 00 01 00 00 00 06 01 03 08 01 00 04 goes
    // out as 01 03 08 01 00 04 plus two CRC bytes.
    while (!pending && fromClient.size() >= 7) {
      const uint16_t protocol = static_cast<uint16_t>(fromClient[2] << 8 | fromClient[3]);
      const uint16_t length = static_cast<uint16_t>(fromClient[4] << 8 | fromClient[5]);
      if (protocol != 0 || length < 2 || length > 254) {
        drop();  // not Modbus: a gateway hangs up
        return;
      }
      if (fromClient.size() < 6u + length) return;
      std::vector<uint8_t> frame(fromClient.begin() + 6, fromClient.begin() + 6 + length);
      std::memcpy(header, fromClient.data(), 4);
      fromClient.erase(fromClient.begin(), fromClient.begin() + 6 + length);
      frame.resize(frame.size() + 2);
      AppendModbusCrc(frame.data(), length);
      fromLine.clear();
      tcflush(serial_, TCIFLUSH);  // nothing before the request is its reply
      WriteAll(serial_, frame.data(), frame.size());
      pending = true;
      deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    }
  };
  for (;;) {
    // poll skips a descriptor of -1, so a second client waits in the listen queue and the line is
    // not read without a client; the wait has no limit unless a request is pending.
    pollfd fds[5] = {{wake_[0], POLLIN, 0},
                     {client < 0 ? listen_[0] : -1, POLLIN, 0},
                     {client < 0 ? listen_[1] : -1, POLLIN, 0},
                     {client, POLLIN, 0},
                     {client >= 0 ? serial_ : -1, POLLIN, 0}};
    const int wait = pending ? MsUntil(deadline) : -1;
    if (poll(fds, 5, wait) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    // The loop stops once a client is taken, so of two services ready at once only one is served.
    for (int which = 0; which < 2 && client < 0; ++which) {
      if (!(fds[1 + which].revents & POLLIN)) continue;
      client = accept4(listen_[which], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client < 0) continue;
      const int on = 1;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      transparent = which == 1;
      tcflush(serial_, TCIFLUSH);  // what came while nobody listened is no one's
    }
    uint8_t buffer[512];
    if (client >= 0 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = read(client, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        drop();
      } else if (n > 0 && transparent) {
        WriteAll(serial_, buffer, static_cast<size_t>(n));
      } else if (n > 0) {
        fromClient.insert(fromClient.end(), buffer, buffer + n);
        nextRequest();
      }
    }
    // Only for a client still there: the line is left to other programs otherwise.
    if (client >= 0 && (fds[4].revents & POLLIN)) {
      const ssize_t n = read(serial_, buffer, sizeof buffer);
      if (n > 0 && client >= 0 && transparent) {
        SendAll(client, buffer, static_cast<size_t>(n));
      } else if (n > 0 && pending) {
        fromLine.insert(fromLine.end(), buffer, buffer + n);
        // Each byte moves the deadline to the reply gap from now, so a reply that breaks off is
        // given up 50 ms after its last byte rather than after the full timeout.
        deadline = Clock::now() + std::chrono::milliseconds(kReplyGapMs);
        const size_t length = ReplyLength(fromLine);
        // Bytes past the expected length stay in fromLine until the next request clears it.
        if (length != 0 && fromLine.size() >= length) {
          // A damaged frame is no reply: the client's wait runs out as on the line.
          if (ModbusCrc16(fromLine.data(), length) == 0) {
            std::vector<uint8_t> reply(header, header + 4);
            // The MBAP length is the reply without its CRC: 11 for the 13-byte read reply above.
            const size_t body = length - 2;
            reply.push_back(static_cast<uint8_t>(body >> 8));
            reply.push_back(static_cast<uint8_t>(body));
            reply.insert(reply.end(), fromLine.begin(), fromLine.begin() + body);
            SendAll(client, reply.data(), reply.size());
          }
          pending = false;
          nextRequest();
        }
      }
    }
    // Checked after every wake, so a deadline met while other descriptors kept poll busy still
    // ends the wait.
    if (pending && Clock::now() >= deadline) {
      pending = false;  // silence, or a reply that broke off
      nextRequest();
    }
  }
  drop();
}

}  // namespace sim
