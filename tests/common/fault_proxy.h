// A proxy on the loopback between a client and a gateway that delays, splits, merges,
// repeats, holds back or drops the gateway's replies, or answers with the gateway exceptions
// itself; for the tests and the benchmarks of the network port kinds.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace proxy {

// A TCP socket bound to a free port of 127.0.0.1, not yet listening; -1 when none could be
// made.
int BindLoopback(uint16_t* port);

using Bytes = std::vector<uint8_t>;

enum class Fault {
  None,
  Silent,        // takes the requests, never answers
  DropMidReply,  // the second reply breaks off and the connection closes
  Delay,         // the first reply comes ms late
  Split,         // every reply in three pieces, ms apart
  Merged,        // every reply and a copy of it in one segment
  Repeated,      // every reply, then a copy of it in a segment of its own
  EarlierFirst,  // the first reply held back, then sent just before the second
  WrongIdFirst,  // Modbus TCP: a reply with the previous transaction id first
  Exception,     // the proxy answers every request with exception code, after ms
  DelayUnit,     // the replies of the unit whose address is code come ms late
};

// One client at a time, each with its own connection to the gateway behind. The faults of
// one reply (DropMidReply, Delay, EarlierFirst) strike on the first connection after the
// fault was set only.
class FaultProxy {
 public:
  FaultProxy(uint16_t upstream, bool mbap, Fault fault, int ms, uint8_t code = 0);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;
  uint16_t port() const { return port_; }
  // Another fault from the next connection on; the one open is closed.
  void setFault(Fault fault, int ms, uint8_t code = 0);
  std::atomic<int> connections{0};

 private:
  struct Setting {
    Fault fault;
    int ms;
    uint8_t code;
  };
  void Run();
  void Serve(int client, int gateway, bool firstConnection, const Setting& setting);
  bool Pass(int client, const Setting& setting, const Bytes& reply, int index, Bytes& held,
            const Bytes& previous);

  uint16_t upstream_;
  bool mbap_;
  std::mutex mutex_;
  Setting setting_;
  int generation_ = 0;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace proxy
