// What the Modbus master needs of a port, whatever its kind: a serial line, a transparent
// gateway (RTU frames on a TCP stream) or a Modbus TCP gateway. Each kind is one
// implementation; the master asks the handle's kind for what differs and never tests a port's
// name.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

class PortTransport {
 public:
  virtual ~PortTransport() = default;
  // Makes the connection when the kind has one and there is none; false when it cannot be
  // made, the reason kept for the status text.
  virtual bool Connect(intptr_t handle) const = 0;
  // After an exchange that left the connection unusable: drops it, noting why (nothing when
  // reason is empty); the next Connect makes a new one.
  virtual void Drop(intptr_t handle, const std::string& reason) const = 0;
  // Writes without the signal a socket raises when its peer has gone.
  virtual ssize_t Write(int fd, const void* data, size_t length) const = 0;
  // Throws away what came and was not read.
  virtual void Discard(int fd) const = 0;
  // Replies end where their length says, never at a pause (a TCP stream carries no
  // character timing); a serial line's end at its silence as well.
  virtual bool Stream() const = 0;
  // Replies carry their request's transaction identifier (Modbus TCP), so there is no line
  // whose order the master must keep.
  virtual bool Tagged() const = 0;
  // Added to the reply budget for the network's round trip; 0 for a serial line.
  virtual uint32_t AllowanceMs() const = 0;
};

// The kind of port behind an open handle (a serial line for any handle that is no network
// port).
const PortTransport& TransportOf(intptr_t handle);
