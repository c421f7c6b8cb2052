// Network gateways as ports: "tcp://HOST[:PORT]" speaks Modbus TCP (MBAP frames, the unit
// identifier being the device address) to a gateway, "rtu+tcp://HOST:PORT" passes RTU frames
// unchanged through a transparent one. The handle is a descriptor that stays the same while
// the connection behind it is made, dropped and made again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "portlib/link_params.h"

enum class NetKind { None, ModbusTcp, RtuTcp };

struct NetAddress {
  NetKind kind = NetKind::None;
  std::string host;
  uint16_t port = 0;
};

constexpr uint16_t kModbusTcpPort = 502;

// True for a name of a network port, well formed or not.
bool IsNetPortName(const char* name);
// The parts of a network port name; false for a serial name or a malformed one.
bool ParseNetPortName(const std::string& name, NetAddress* address);

// Added to a network port's reply and write budgets: the round trip through the network and
// the gateway. 100 ms by default; process-wide.
void SetNetworkAllowance(uint32_t milliseconds);
uint32_t NetworkAllowance();
// How long a connection may take to be made; 2000 ms by default; process-wide.
void SetConnectTimeout(uint32_t milliseconds);
uint32_t ConnectTimeout();

// Opens a network port for initComPort: the handle is made at once, the connection at the
// first exchange (NetConnect), so that a gateway out of reach shows as a failed exchange.
uint32_t OpenNetPort(LinkParams& link, const NetAddress& address, const PortTimeouts& timeouts);

// The kind of port behind an open handle; None for a serial port or a closed handle.
NetKind NetKindOf(intptr_t handle);
// Makes the connection when there is none; false when it cannot be made, the reason then
// noted for NetFailure.
bool NetConnect(intptr_t handle);
// Drops the connection, noting why; the next NetConnect makes a new one.
void NetDisconnect(intptr_t handle, const std::string& reason);
// The reason the port named so last failed ("tcp://host:502: соединение отвергнуто"); empty
// when it has not failed.
std::string NetFailure(const std::string& portName);
// A new MBAP transaction identifier for the handle's next request.
uint16_t NextTransactionId(intptr_t handle);
// Writes to a port without the signal a socket raises when its peer has gone.
ssize_t PortWrite(int fd, const void* data, size_t length);
// Throws away what came on a connection and was not read; false for a port that is no
// connection (the caller flushes a serial port itself).
bool DiscardNetInput(int fd);
