// r740tm-cli scan through the simulator's gateways with a proxy on the loopback between them
// that drops the connection, stops listening, or answers addresses with a gateway's
// exceptions itself.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli_fixture.h"
#include "device/crc16.h"

namespace {

using namespace clitest;
using nlohmann::json;

// Forwards bytes between one client at a time and the gateway, request by request.
class FaultProxy {
 public:
  // The fault plan is copied in at construction and read only by the proxy thread. dropAt is
  // matched against a count that drop() never resets, so after a drop a reconnecting client's
  // requests go on counting from where the last connection stopped.
  struct Faults {
    // The request (counted from 0 over every connection) on which the connection is closed
    // instead of forwarding it; -1 for none.
    int dropAt = -1;
    // Closing the listening socket means nothing accepts on port() any more, although port() still
    // reports the old number.
    bool neverBack = false;  // after the drop nobody listens any more
    // Addresses the proxy answers itself with this exception, as a gateway does.
    std::map<uint8_t, uint8_t> exceptions;
  };

  // Binding port 0 asks the kernel for a free loopback port, and getsockname reads back which one
  // it gave. If any step fails, port_ stays 0 and no thread starts, and callers see this through
  // port().
  FaultProxy(uint16_t upstream, bool mbap, Faults faults)
      : upstream_(upstream), mbap_(mbap), faults_(std::move(faults)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 4) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  // stop_ is raised and the thread joined before any socket is closed, so run() never polls or
  // reads a descriptor while it is being closed.
  ~FaultProxy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    drop();
    if (listen_ >= 0) close(listen_);
  }
  uint16_t port() const { return port_; }

 private:
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
  }
  // Loops because send may take fewer bytes than asked. MSG_NOSIGNAL keeps a vanished peer from
  // raising SIGPIPE, and an error or zero-byte send abandons the rest of the buffer.
  static void SendAll(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
      const ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
      if (w <= 0) return;
      data += w;
      n -= static_cast<size_t>(w);
    }
  }
  // Closes both halves of the pairing together and discards any partly received request, so a new
  // client never inherits an earlier client's bytes. With client_ at -1, the next run() pass polls
  // the listening socket again.
  void drop() {
    for (int* fd : {&client_, &server_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    pending_.clear();
  }
  // The length of the whole request at the front of pending_; 0 while it is incomplete.
  size_t RequestLength() const {
    const std::vector<uint8_t>& p = pending_;
    size_t n = 0;
    if (mbap_) {
      // For Modbus TCP there are six header bytes, and the length field in bytes 4-5 counts
      // everything after it. A read request with length 6 is therefore 12 bytes in all.
      if (p.size() >= 6) n = 6u + (p[4] << 8 | p[5]);
    } else if (p.size() >= 2) {
      // In RTU, function 16 carries its byte count in byte 6: address, function, start, quantity,
      // count byte, data and CRC make 9 + count. Two registers (4 data bytes) give 13. Every other
      // function is taken as a fixed 8-byte request.
      n = p[1] == 16 ? (p.size() >= 7 ? 9u + p[6] : 0) : 8;
    }
    // Returns zero until that many bytes have arrived, so forwardRequests waits for the next read.
    return n != 0 && p.size() >= n ? n : 0;
  }
  // Builds a gateway's exception reply for the request at the front of pending_. It echoes the
  // request's id and unit or address, and sets the top bit of the function code.
  void answer(uint8_t exception) {
    std::vector<uint8_t> reply;
    if (mbap_) {
      // MBAP: the transaction id is copied, the protocol id is 0, and the length is 3, covering
      // unit, function and exception code.
      reply = {pending_[0], pending_[1], 0,           0,
               0,           3,           pending_[6], static_cast<uint8_t>(pending_[7] | 0x80),
               exception};
    } else {
      // Five bytes: address, function with its top bit set, exception, and two zero slots after
      // the three bytes handed to AppendModbusCrc.
      reply = {pending_[0], static_cast<uint8_t>(pending_[1] | 0x80), exception, 0, 0};
      AppendModbusCrc(reply.data(), 3);
    }
    SendAll(client_, reply.data(), reply.size());
  }
  // Handles every complete request already buffered, in order. A request split across reads stays
  // in pending_ until RequestLength sees it whole. Each request is dropped (ending the
  // connection), answered locally, or sent upstream. Upstream's answer comes back through run()
  // without framing.
  void forwardRequests() {
    while (client_ >= 0) {
      const size_t n = RequestLength();
      if (n == 0) return;
      // The post-increment makes dropAt a 0-based index. Drop(2) lets requests 0 and 1 through,
      // then closes the connection instead of sending the third.
      if (requests_++ == faults_.dropAt) {
        drop();
        if (faults_.neverBack) {
          // With listen_ at -1, slot 0 of run()'s poll holds fd -1, which poll ignores, so no
          // client is ever accepted again.
          close(listen_);
          listen_ = -1;
        }
        return;
      }
      // The target address is the unit id at byte 6 under MBAP and the first byte under RTU.
      const auto e = faults_.exceptions.find(pending_[mbap_ ? 6 : 0]);
      if (e != faults_.exceptions.end()) {
        answer(e->second);
      } else {
        SendAll(server_, pending_.data(), n);
      }
      // Removes only the handled request; bytes of the next one stay for the following pass of the
      // loop.
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    }
  }
  // Serves one client at a time: the listening socket is polled only while no client is attached.
  // The 20 ms timeout lets the loop see stop_ soon after the destructor sets it.
  void run() {
    while (!stop_) {
      pollfd fds[3] = {
          {client_ < 0 ? listen_ : -1, POLLIN, 0}, {client_, POLLIN, 0}, {server_, POLLIN, 0}};
      if (poll(fds, 3, 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        // Each accepted client gets a fresh upstream connection of its own. If accept or connect
        // fails, both sockets are closed and the proxy waits for the next client.
        client_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        server_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = Loopback(upstream_);
        if (client_ < 0 || connect(server_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
          drop();
          continue;
        }
        const int on = 1;
        // TCP_NODELAY turns off Nagle batching, so each small frame is sent as soon as SendAll
        // hands it over.
        setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(server_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      }
      uint8_t buffer[512];
      // POLLHUP and POLLERR are taken as well, so a closed or failed peer shows up as a read of 0
      // or -1 and ends the pairing.
      if (client_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = read(client_, buffer, sizeof buffer);
        if (n <= 0) {
          drop();
          continue;
        }
        pending_.insert(pending_.end(), buffer, buffer + n);
        forwardRequests();
      }
      if (server_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = read(server_, buffer, sizeof buffer);
        if (n <= 0) {
          drop();
          continue;
        }
        // Upstream bytes go to the client as they arrive, with no framing and no fault checks.
        SendAll(client_, buffer, static_cast<size_t>(n));
      }
    }
  }

  uint16_t upstream_;
  bool mbap_;
  Faults faults_;
  int listen_ = -1;
  uint16_t port_ = 0;
  int client_ = -1;
  int server_ = -1;
  // Counts requests over the proxy's whole life, across connections; it is used only for
  // comparison with dropAt.
  int requests_ = 0;
  // Bytes from the client that do not yet form a complete request, followed by any requests still
  // waiting their turn.
  std::vector<uint8_t> pending_;
  // Written by the destructor while run() reads it on the other thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One scan scenario: the simulated devices, the proxy's faults and extra CLI options, plus what
// the run must show. That is the exit code, the addresses listed in order, and texts required or
// forbidden on stderr.
struct ScanCase {
  const char* name;
  bool mbap;  // Modbus TCP; RTU over TCP otherwise
  std::vector<uint8_t> devices;
  FaultProxy::Faults faults;
  std::vector<std::string> options;
  int code;
  std::vector<int> found;  // addresses listed, each with its name and own speed
  std::vector<std::string> said;
  std::vector<std::string> notSaid;
};

FaultProxy::Faults Drop(int at, bool neverBack = false) {
  FaultProxy::Faults f;
  f.dropAt = at;
  f.neverBack = neverBack;
  return f;
}

// Every listed address gets the same exception, and the proxy answers those addresses itself
// without reaching the simulator.
FaultProxy::Faults Answer(std::vector<uint8_t> addresses, uint8_t exception) {
  FaultProxy::Faults f;
  for (uint8_t a : addresses) f.exceptions[a] = exception;
  return f;
}

class GatewayScanTest : public CliTest {};

// Every device behind the gateway runs at 9600 baud.
TEST_F(GatewayScanTest, ScanThroughAFaultyGateway) {
  // The never-back case drops the third request with nobody listening afterwards, so the scan ends
  // with exit 1 and address 1 listed but unread. With 0x0A, which Modbus defines as gateway path
  // unavailable, for every address nothing is found and stdout stays empty.
  const std::vector<ScanCase> cases = {
      {"a drop keeps what was found and goes on",
       true,
       {1, 3, 5},
       Drop(2),
       {},
       0,
       {1, 3, 5},
       {"связь прервалась", "соединяюсь заново"},
       {"не опрошены"}},
      {"a drop through a transparent gateway",
       false,
       {1, 3, 5},
       Drop(2),
       {},
       0,
       {1, 3, 5},
       {"связь прервалась"},
       {"не опрошены"}},
      {"a drop during the name read",
       true,
       {1},
       Drop(1),
       {"--to", "1"},
       0,
       {1},
       {"связь прервалась"},
       {"не дочитаны"}},
      {"a line that never comes back",
       true,
       {1, 3, 5},
       Drop(2, true),
       {},
       1,
       {1},
       {"не опрошены адреса 3..6", "отвергнуто"},
       {"ни один прибор"}},
      {"0x0B for the silent ones",
       true,
       {2, 5},
       Answer({1, 3, 4, 6}, 0x0B),
       {},
       0,
       {2, 5},
       {"адрес 2 отвечает", "адрес 5 отвечает"},
       {"шлюз tcp"}},
      {"0x0A for every address",
       true,
       {1},
       Answer({1, 2, 3, 4, 5, 6}, 0x0A),
       {},
       1,
       {},
       {"нет пути к приборам с адресами 1..6"},
       {"ни один прибор"}},
      {"another speed asked",
       true,
       {1},
       Answer({2, 3, 4, 5, 6}, 0x0B),
       {"--baud", "19200"},
       0,
       {1},
       {"поиск 1..6 через шлюз"},
       {"19200"}},
      {"all speeds asked",
       false,
       {1},
       FaultProxy::Faults(),
       {"--to", "2", "--all-speeds"},
       0,
       {1},
       {"--all-speeds здесь не действует"},
       {"115200"}},
  };
  SetReplyLatencyAllowance(100);  // every silent probe costs it
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Simulator::Options options;
    // Every device runs at 9600 baud; the found entries' baud is checked against this below.
    for (uint8_t a : c.devices) options.devices.push_back({a, 9600});
    (c.mbap ? options.tcp : options.rtuTcp) = "0";
    StartSimWith(options);
    // The proxy lives for this iteration only, so each case starts with a fresh request count and
    // no leftover connection.
    FaultProxy proxy(c.mbap ? sim_->tcpPort() : sim_->rtuTcpPort(), c.mbap, c.faults);
    ASSERT_NE(proxy.port(), 0);
    const std::string port =
        std::string(c.mbap ? "tcp" : "rtu+tcp") + "://127.0.0.1:" + std::to_string(proxy.port());
    std::vector<std::string> args = {"scan", "--json", "--from", "1", "--to", "6", "--port", port};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    for (const std::string& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
    for (const std::string& s : c.notSaid) EXPECT_EQ(r.err.find(s), std::string::npos) << r.err;
    if (c.found.empty()) {
      EXPECT_EQ(r.out, "");
    } else {
      const json found = json::parse(r.out, nullptr, false);
      // Bails out before indexing found[i], and stops the simulator itself because continue skips
      // the stop at the end of the loop body.
      if (found.is_discarded() || found.size() != c.found.size()) {
        ADD_FAILURE() << r.out;
        sim_->stop();
        continue;
      }
      // The line lost before the reads leaves names and speeds unknown.
      const bool read = c.code == 0;
      for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i]["port"], port);
        EXPECT_EQ(found[i]["address"], c.found[i]);
        EXPECT_EQ(found[i]["name"], read ? "R740ТМ" : "") << r.out;
        EXPECT_EQ(found[i]["baud"], read ? json(9600) : json(nullptr)) << r.out;
      }
    }
    sim_->stop();
  }
}

// The table shows the device beside its gateway with the speed it holds, not the one asked.
TEST_F(GatewayScanTest, TextShowsTheGatewayAndTheDevicesOwnSpeed) {
  sim::Simulator::Options options;
  options.devices = {{4, 9600}};
  options.tcp = "0";
  StartSimWith(options);
  // Parity register value 2 must come back as even ("чёт"), while the tool is asked for 57600
  // baud. So the row must carry the line settings the device holds, not the options given.
  ASSERT_TRUE(sim_->setRegister(4, reg::HR_int_parity, 2));
  const std::string port = "tcp://127.0.0.1:" + std::to_string(sim_->tcpPort());
  const CliRun r = Cli({"scan", "--from", "4", "--to", "4", "--baud", "57600", "--port", port});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("порт"), std::string::npos) << r.out;
  // The exact spacing pins the column layout of port, address, baud, parity, stop bits and name.
  EXPECT_NE(r.out.find(port + " 4        9600    чёт     1          R740ТМ"), std::string::npos)
      << r.out;
  const CliRun csv =
      Cli({"scan", "--csv", "--from", "4", "--to", "4", "--all-speeds", "--port", port});
  ASSERT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
            "port,address,baud,parity,stop_bits,name,version");
  // The data row must begin right after the header's newline, and the count of two newlines below
  // allows no further row.
  EXPECT_EQ(csv.out.find(port + ",4,9600,even,1,R740ТМ,"), csv.out.find('\n') + 1) << csv.out;
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 2) << csv.out;
}

}  // namespace
