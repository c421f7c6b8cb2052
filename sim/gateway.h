// An Ethernet gateway in front of the simulated RS-485 line: it opens the line's
// pseudo-terminal as a program would, and reads it only while it has a client, so that a
// program on the pseudo-terminal itself works as long as no client is connected. Modbus TCP: each
// MBAP request goes to the line as an RTU frame, and the device's reply comes back under the
// request's transaction identifier; a silent device gets no answer. Transparent: bytes pass
// unchanged both ways.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

namespace sim {

// The gateway's services: either or both may listen, and one client of either is served at
// a time (a second waits in the listen queue until the first has gone).
class Gateway {
 public:
  explicit Gateway(int responseTimeoutMs) : timeoutMs_(responseTimeoutMs) {}
  ~Gateway() { stop(); }
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Listens on "HOST:PORT" for Modbus TCP (modbusTcp) and transparent (rtuTcp) clients, each
  // empty for none (a bare PORT is on the loopback; port 0 takes a free one), and serves the
  // line at serialPath.
  bool start(const std::string& modbusTcp, const std::string& rtuTcp, const std::string& serialPath,
             std::string* error);
  void stop();
  uint16_t modbusTcpPort() const { return port_[0]; }
  uint16_t rtuTcpPort() const { return port_[1]; }

 private:
  void run();
  bool listenOn(int which, const std::string& address, std::string* error);

  int timeoutMs_;
  int listen_[2] = {-1, -1};  // Modbus TCP, transparent
  uint16_t port_[2] = {0, 0};
  int serial_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

// Parses "HOST:PORT" or "PORT" (loopback); false when malformed.
bool ParseListenAddress(const std::string& text, std::string* host, uint16_t* port);

}  // namespace sim
