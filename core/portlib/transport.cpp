// The three port kinds behind one interface.
#include "portlib/transport.h"

#include <errno.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "portlib/net_port.h"

namespace {

// A serial line has no connection: Connect always succeeds and Drop does nothing. Discard flushes
// only the input queue, and replies may also end at silence, carry no tag and get no extra
// allowance.
class SerialTransport final : public PortTransport {
 public:
  bool Connect(intptr_t) const override { return true; }
  void Drop(intptr_t, const std::string&) const override {}
  ssize_t Write(int fd, const void* data, size_t length) const override {
    return write(fd, data, length);
  }
  void Discard(int fd) const override { tcflush(fd, TCIFLUSH); }
  bool Stream() const override { return false; }
  bool Tagged() const override { return false; }
  uint32_t AllowanceMs() const override { return 0; }
};

// Serves both network kinds: tagged_ alone tells Modbus TCP (true) from RTU frames over TCP
// (false). MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE.
class NetTransport final : public PortTransport {
 public:
  explicit NetTransport(bool tagged) : tagged_(tagged) {}
  bool Connect(intptr_t handle) const override { return NetConnect(handle); }
  void Drop(intptr_t handle, const std::string& reason) const override {
    NetDisconnect(handle, reason);
  }
  ssize_t Write(int fd, const void* data, size_t length) const override {
    return send(fd, data, length, MSG_NOSIGNAL);
  }
  void Discard(int fd) const override { DiscardNetInput(fd); }
  bool Stream() const override { return true; }
  bool Tagged() const override { return tagged_; }
  uint32_t AllowanceMs() const override { return NetworkAllowance(); }

 private:
  bool tagged_;
};

}  // namespace

// The three instances are built once, on the first call, and the returned references stay valid
// until the process ends. A handle of any other kind gets the serial one.
const PortTransport& TransportOf(intptr_t handle) {
  static const SerialTransport serial;
  static const NetTransport modbusTcp(true);
  static const NetTransport rtuOverTcp(false);
  switch (NetKindOf(handle)) {
    case NetKind::ModbusTcp:
      return modbusTcp;
    case NetKind::RtuTcp:
      return rtuOverTcp;
    default:
      return serial;
  }
}
