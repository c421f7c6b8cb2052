/*
 * Sits on the loopback between a client and a gateway and forwards Modbus RTU or MBAP traffic
 * whole message by message, putting each gateway reply through the chosen fault. The constructor
 * binds and listens, then starts Run on its own thread. Run accepts one client at a time, opens a
 * new gateway connection for it, and hands both to Serve. Serve cuts each byte stream into
 * messages with MessageLength and sends every reply through Pass. setFault and the serving thread
 * share the setting and a generation counter under mutex_, and a change of generation ends the
 * open connection.
 */
#include "fault_proxy.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "device/crc16.h"

namespace proxy {
namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void SendAll(int fd, const Bytes& b) {
  size_t sent = 0;
  while (sent < b.size()) {
    // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE, and any error or
    // zero-byte send gives up silently.
    const ssize_t n = send(fd, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// The length of the first whole message in b (an RTU frame or an MBAP frame); 0 while it is
// not whole yet.
size_t MessageLength(const Bytes& b, bool mbap, bool request) {
  if (mbap) {
    if (b.size() < 6) return 0;
    // The length field counts from the unit id on, so a field of 6 gives a 12-byte message.
    const size_t length = 6u + (b[4] << 8 | b[5]);
    return b.size() >= length ? length : 0;
  }
  if (b.size() < 3) return 0;
  // The eight-byte default covers the fixed requests and the echoed write replies: address,
  // function, four data bytes and the CRC.
  size_t length = 8;
  if (request && b[1] == 16) {
    if (b.size() < 7) return 0;
    // Seven header bytes, then the byte count at b[6], then the data and the CRC; writing two
    // registers (b[6]=4) gives 13.
    length = 9u + b[6];
  } else if (!request && (b[1] & 0x80)) {
    length = 5;
  } else if (!request && (b[1] == 3 || b[1] == 4)) {
    // For a read reply with b[2]=4 this is address, function, count, 4 data bytes and the CRC,
    // which makes 9.
    length = 5u + b[2];
  }
  return b.size() >= length ? length : 0;
}

// The gateway's exception to a request, as the gateway itself would send it.
Bytes ExceptionTo(const Bytes& request, bool mbap, uint8_t code) {
  if (mbap) {
    // Keeps the transaction id, protocol id and unit id, and sets the length to 3 for unit,
    // function and code.
    Bytes out(request.begin(), request.begin() + 7);
    out[4] = 0;
    out[5] = 3;
    out.push_back(static_cast<uint8_t>(request[7] | 0x80));
    out.push_back(code);
    return out;
  }
  // The two trailing zero bytes leave room for the CRC computed over the first three.
  Bytes out = {request[0], static_cast<uint8_t>(request[1] | 0x80), code, 0, 0};
  AppendModbusCrc(out.data(), 3);
  return out;
}

}  // namespace

int BindLoopback(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  // The port is left at zero, so the kernel picks a free one, and getsockname reads it back.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

FaultProxy::FaultProxy(uint16_t upstream, bool mbap, Fault fault, int ms, uint8_t code)
    : upstream_(upstream), mbap_(mbap), setting_{fault, ms, code} {
  listen_ = BindLoopback(&port_);
  listen(listen_, 4);
  thread_ = std::thread([this] { Run(); });
}

FaultProxy::~FaultProxy() {
  // Run polls with a 50 ms timeout, so it sees stop_ within about that long and join returns.
  stop_ = true;
  thread_.join();
  close(listen_);
}

void FaultProxy::setFault(Fault fault, int ms, uint8_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  setting_ = Setting{fault, ms, code};
  // The bump makes the next accepted connection count as first, and Serve drops the one that is
  // open.
  ++generation_;
}

void FaultProxy::Run() {
  // Starts at -1, so the first connection after construction counts as first even though
  // generation_ is 0.
  int servedGeneration = -1;
  while (!stop_) {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int client = accept(listen_, nullptr, nullptr);
    if (client < 0) continue;
    ++connections;
    Setting setting;
    bool first = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      setting = setting_;
      first = servedGeneration != generation_;
      servedGeneration = generation_;
    }
    const int gateway = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(upstream_);
    if (connect(gateway, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
      Serve(client, gateway, first, setting);
    close(gateway);
    close(client);
  }
}

// Passes requests on and replies back, each reply through the fault. Returns when either side
// closes, the fault closes, the fault is changed or the proxy stops.
void FaultProxy::Serve(int client, int gateway, bool firstConnection, const Setting& setting) {
  Bytes fromClient, fromGateway, held, previous;
  int replies = 0;
  // Taken when the connection starts; checked on every 50 ms turn, so a setFault ends this
  // connection.
  int generation = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation = generation_;
  }
  while (!stop_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (generation != generation_) return;
    }
    pollfd p[2] = {{client, POLLIN, 0}, {gateway, POLLIN, 0}};
    if (poll(p, 2, 50) <= 0) continue;
    uint8_t buffer[512];
    if (p[0].revents) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      fromClient.insert(fromClient.end(), buffer, buffer + n);
      // A single recv can carry several messages or only part of one; the leftover bytes wait for
      // the next recv.
      while (const size_t length = MessageLength(fromClient, mbap_, true)) {
        const Bytes request(fromClient.begin(), fromClient.begin() + length);
        fromClient.erase(fromClient.begin(), fromClient.begin() + length);
        if (setting.fault == Fault::Exception) {
          SleepMs(setting.ms);
          SendAll(client, ExceptionTo(request, mbap_, setting.code));
        } else {
          SendAll(gateway, request);
        }
      }
    }
    if (p[1].revents) {
      const ssize_t n = recv(gateway, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      fromGateway.insert(fromGateway.end(), buffer, buffer + n);
      while (const size_t length = MessageLength(fromGateway, mbap_, false)) {
        const Bytes reply(fromGateway.begin(), fromGateway.begin() + length);
        fromGateway.erase(fromGateway.begin(), fromGateway.begin() + length);
        // Only the first connection after a fault is set numbers its replies, and -1 keeps the
        // one-reply faults from firing on later ones.
        const int index = firstConnection ? replies++ : -1;
        if (!Pass(client, setting, reply, index, held, previous)) return;
        previous = reply;
      }
    }
  }
}

// False when the connection is to close.
bool FaultProxy::Pass(int client, const Setting& setting, const Bytes& reply, int index,
                      Bytes& held, const Bytes& previous) {
  switch (setting.fault) {
    case Fault::Silent:
      return true;
    case Fault::DropMidReply:
      if (index == 1) {
        SendAll(client, Bytes(reply.begin(), reply.begin() + reply.size() / 2));
        // The pause lets the partial reply reach the client before the connection is closed.
        SleepMs(20);
        return false;
      }
      break;
    case Fault::Delay:
      if (index == 0) SleepMs(setting.ms);
      break;
    case Fault::DelayUnit:
      // The unit address is byte 6 in MBAP and byte 0 in RTU.
      if (reply[mbap_ ? 6 : 0] == setting.code) SleepMs(setting.ms);
      break;
    case Fault::Split: {
      // A 10-byte reply goes out as 3, 3 and 4 bytes.
      const size_t third = reply.size() / 3;
      SendAll(client, Bytes(reply.begin(), reply.begin() + third));
      SleepMs(setting.ms);
      SendAll(client, Bytes(reply.begin() + third, reply.begin() + 2 * third));
      SleepMs(setting.ms);
      SendAll(client, Bytes(reply.begin() + 2 * third, reply.end()));
      return true;
    }
    case Fault::Merged: {
      Bytes twice = reply;
      twice.insert(twice.end(), reply.begin(), reply.end());
      SendAll(client, twice);
      return true;
    }
    case Fault::Repeated:
      SendAll(client, reply);
      SleepMs(1);
      SendAll(client, reply);
      return true;
    case Fault::EarlierFirst:
      if (index == 0) {
        held = reply;  // until the next reply comes
        return true;
      }
      if (!held.empty()) {
        SendAll(client, held);
        held.clear();
        SleepMs(1);
      }
      break;
    case Fault::WrongIdFirst:
      if (!previous.empty() && reply.size() >= 2) {
        Bytes stale = previous;
        // The previous reply gets the current transaction id minus one, borrowing from the high
        // byte: id 0x0100 becomes 0x00FF.
        stale[0] = static_cast<uint8_t>(reply[0] - (reply[1] == 0 ? 1 : 0));
        stale[1] = static_cast<uint8_t>(reply[1] - 1);
        SendAll(client, stale);
      }
      break;
    default:
      break;
  }
  SendAll(client, reply);
  return true;
}

}  // namespace proxy
