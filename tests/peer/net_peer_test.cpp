// Our master against gateways that misbehave: scripted TCP servers on the loopback that answer
// late, wrongly or not at all, and hosts that cannot be reached. Each case ends in a clear
// status within the time-out, with the request written once; a connection that failed is made
// anew by the next exchange.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "device/crc16.h"
#include "device/register_map.h"
#include "devicecodec/devicecodec.h"
#include "fault_proxy.h"
#include "link/link.h"
#include "portlib/net_port.h"
#include "portlib/portlib.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads exactly n bytes within 3 s; short on a close or the time running out.
Bytes ReadBytes(int fd, size_t n) {
  Bytes out;
  uint8_t buffer[300];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 3000) <= 0) break;
    const ssize_t got = read(fd, buffer, n - out.size());
    if (got <= 0) break;
    out.insert(out.end(), buffer, buffer + got);
  }
  return out;
}

void Send(int fd, const Bytes& bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// A request as the server saw it: the MBAP header and the PDU, or the RTU frame.
struct Request {
  uint16_t id = 0;
  Bytes frame;  // unit and PDU (Modbus TCP), the whole frame (RTU)
};

Request ReadMbap(int fd) {
  Request r;
  const Bytes header = ReadBytes(fd, 7);
  if (header.size() < 7) return r;
  r.id = static_cast<uint16_t>(header[0] << 8 | header[1]);
  const size_t length = static_cast<size_t>(header[4] << 8 | header[5]);
  r.frame = {header[6]};
  const Bytes pdu = ReadBytes(fd, length - 1);
  r.frame.insert(r.frame.end(), pdu.begin(), pdu.end());
  return r;
}

Bytes Mbap(uint16_t id, uint16_t protocol, uint16_t length, const Bytes& unitAndPdu) {
  Bytes out = {static_cast<uint8_t>(id >> 8),       static_cast<uint8_t>(id),
               static_cast<uint8_t>(protocol >> 8), static_cast<uint8_t>(protocol),
               static_cast<uint8_t>(length >> 8),   static_cast<uint8_t>(length)};
  out.insert(out.end(), unitAndPdu.begin(), unitAndPdu.end());
  return out;
}

Bytes WithCrc(Bytes frame) {
  frame.resize(frame.size() + 2);
  AppendModbusCrc(frame.data(), frame.size() - 2);
  return frame;
}

// The good answer to a read of HR 2048-2049 at address 1, with the words it carries.
Bytes ReadReply(uint16_t first, uint16_t second, uint8_t unit = 1) {
  return {unit,
          3,
          4,
          static_cast<uint8_t>(first >> 8),
          static_cast<uint8_t>(first),
          static_cast<uint8_t>(second >> 8),
          static_cast<uint8_t>(second)};
}

// A loopback server that runs a script on each connection in turn, one at a time.
class ScriptedServer {
 public:
  using Script = std::function<void(int fd, int connection)>;
  explicit ScriptedServer(Script script) : script_(std::move(script)) {
    listen_ = proxy::BindLoopback(&port_);
    listen(listen_, 4);
    if (pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] {
      for (int connection = 0;; ++connection) {
        pollfd fds[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || fds[1].revents) return;
        const int fd = accept(listen_, nullptr, nullptr);
        if (fd < 0) return;
        ++connections;
        script_(fd, connection);
        close(fd);
      }
    });
  }
  ~ScriptedServer() {
    [[maybe_unused]] ssize_t n = write(stop_[1], "x", 1);
    thread_.join();
    for (int fd : {listen_, stop_[0], stop_[1]}) close(fd);
  }
  uint16_t port() const { return port_; }
  std::atomic<int> requests{0};
  std::atomic<int> connections{0};

 private:
  Script script_;
  int listen_ = -1;
  int stop_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
};

// Waits for the client to close (or 3 s): the server holds the connection as it was left.
void HoldUntilClosed(int fd) {
  uint8_t scrap[64];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 3000) <= 0 || read(fd, scrap, sizeof scrap) <= 0) return;
  }
}

class NetPeer : public ::testing::Test {
 protected:
  // Replies come as fast as the machine allows; a loaded one must not turn them into silence.
  void SetUp() override { SetReplyLatencyAllowance(1000); }
  void TearDown() override { SetReplyLatencyAllowance(0); }
  static LineSettings Line(const std::string& port) {
    LineSettings line;
    line.port = port;
    line.address = 1;
    return line;
  }
};

// One Modbus TCP gateway's misbehaviour on the first connection; later connections answer
// properly, so the next exchange shows that the connection was made anew.
struct MbapCase {
  const char* what;
  std::function<void(int fd, const Request& r)> answer;
  uint16_t status;
  bool dropsConnection;
  const char* failureHas;  // in the status text; nullptr for none
};

TEST_F(NetPeer, ModbusTcpRepliesThatBreakTheProtocolGiveAClearStatus) {
  const MbapCase cases[] = {
      {"a server that never answers", [](int fd, const Request&) { HoldUntilClosed(fd); },
       kStatusNoAnswer, false, "сетевой запас 100 мс (--net-allowance)"},
      {"a header cut at the deadline",
       [](int fd, const Request& r) {
         const Bytes whole = Mbap(r.id, 0, 7, ReadReply(0x11, 0x22));
         Send(fd, Bytes(whole.begin(), whole.begin() + 3));
         HoldUntilClosed(fd);
       },
       kStatusNoAnswer, true, "сетевой запас 100 мс (--net-allowance)"},
      {"closes mid-reply",
       [](int fd, const Request& r) {
         const Bytes whole = Mbap(r.id, 0, 7, ReadReply(0x11, 0x22));
         Send(fd, Bytes(whole.begin(), whole.begin() + 9));
       },
       kStatusReadFailed, true, "закрыто"},
      {"a wrong protocol identifier",
       [](int fd, const Request& r) {
         Send(fd, Mbap(r.id, 1, 7, ReadReply(0x11, 0x22)));
         HoldUntilClosed(fd);
       },
       kStatusReadFailed, true, "протокола MBAP 1"},
      {"a length of nothing",
       [](int fd, const Request& r) {
         Send(fd, Mbap(r.id, 0, 0, {1}));
         HoldUntilClosed(fd);
       },
       kStatusReadFailed, true, "длина 0"},
      {"a reply longer than its header says",
       [](int fd, const Request& r) {
         Send(fd, Mbap(r.id, 0, 5, ReadReply(0x11, 0x22)));
         HoldUntilClosed(fd);
       },
       kStatusBadLength, true, nullptr},
      {"a header longer than its reply",
       [](int fd, const Request& r) {
         Bytes pdu = ReadReply(0x11, 0x22);
         pdu.push_back(0);
         Send(fd, Mbap(r.id, 0, 8, pdu));
         HoldUntilClosed(fd);
       },
       kStatusBadLength, true, nullptr},
      {"only a reply to an earlier transaction",
       [](int fd, const Request& r) {
         Send(fd, Mbap(static_cast<uint16_t>(r.id - 1), 0, 7, ReadReply(0xBA, 0xD0)));
         HoldUntilClosed(fd);
       },
       kStatusNoAnswer, false, nullptr},
      {"another unit",
       [](int fd, const Request& r) {
         Send(fd, Mbap(r.id, 0, 7, ReadReply(0x11, 0x22, 2)));
         HoldUntilClosed(fd);
       },
       kStatusOtherAddress, false, nullptr},
  };
  for (const MbapCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> firstRequests{0};
    ScriptedServer server([&](int fd, int connection) {
      for (;;) {
        const Request r = ReadMbap(fd);
        if (r.frame.empty()) return;
        if (connection == 0) {
          ++firstRequests;
          c.answer(fd, r);
          return;
        }
        Send(fd, Mbap(r.id, 0, 7, ReadReply(0x33, 0x44)));
      }
    });
    const std::string port = "tcp://127.0.0.1:" + std::to_string(server.port());
    Link link(Line(port));
    ASSERT_EQ(link.open(), 0u);
    const uint16_t status = link.readOnce(reg::kReadHolding, reg::HR_int_sysnum, 2);
    EXPECT_EQ(status, c.status) << link.statusText(status);
    if (c.status == kStatusNoAnswer) {
      EXPECT_EQ(link.rxCount, 0);
    }
    EXPECT_EQ(firstRequests.load(), 1);  // written once
    if (c.failureHas) {
      EXPECT_NE(link.statusText(status).find(c.failureHas), std::string::npos)
          << link.statusText(status);
      EXPECT_NE(link.statusText(status).find(port), std::string::npos);
    }
    if (c.dropsConnection) {
      const uint16_t next = link.readOnce(reg::kReadHolding, reg::HR_int_sysnum, 2);
      EXPECT_EQ(next, 0) << link.statusText(next);
      EXPECT_EQ(link.rx[4], 0x33);
      EXPECT_EQ(server.connections.load(), 2);
    }
  }
}

TEST_F(NetPeer, ALateReplyWithThePreviousIdentifierIsDroppedForTheRightOne) {
  ScriptedServer server([](int fd, int) {
    for (;;) {
      const Request r = ReadMbap(fd);
      if (r.frame.empty()) return;
      Send(fd, Mbap(static_cast<uint16_t>(r.id - 1), 0, 7, ReadReply(0xBA, 0xD0)));
      Send(fd, Mbap(r.id, 0, 7, ReadReply(r.frame[2] == 0x08 ? 0x55 : 0, 0x66)));
    }
  });
  Link link(Line("tcp://127.0.0.1:" + std::to_string(server.port())));
  ASSERT_EQ(link.open(), 0u);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(link.readHolding(reg::HR_int_sysnum, 2), 0);
    uint16_t first = 0, second = 0;
    ASSERT_TRUE(link.holdingWord(reg::HR_int_sysnum, &first));
    ASSERT_TRUE(link.holdingWord(reg::HR_int_sysnum + 1, &second));
    EXPECT_EQ(first, 0x55);
    EXPECT_EQ(second, 0x66);
  }
}

TEST_F(NetPeer, GatewaysOutOfReachFailTheWriteAndNameTheHost) {
  // A port nobody listens on: the listener of a server that has ended.
  uint16_t closedPort = 0;
  {
    closedPort = ScriptedServer([](int, int) {}).port();
  }
  const struct {
    std::string port;
    const char* failureHas;
  } cases[] = {
      {"tcp://no-such-host.invalid", "no-such-host.invalid не найден"},
      {"rtu+tcp://no-such-host.invalid:4001", "no-such-host.invalid не найден"},
      {"tcp://127.0.0.1:" + std::to_string(closedPort), "отвергнуто"},
      {"rtu+tcp://127.0.0.1:" + std::to_string(closedPort), "отвергнуто"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    Link link(Line(c.port));
    ASSERT_EQ(link.open(), 0u);
    const uint16_t status = link.readHolding(reg::HR_int_sysnum, 2);
    EXPECT_EQ(status, kStatusWriteFailed);
    const std::string text = link.statusText(status);
    EXPECT_NE(text.find(c.failureHas), std::string::npos) << text;
    EXPECT_NE(text.find(c.port), std::string::npos) << text;
    EXPECT_EQ(link.writeRegister(reg::HR_typ_output1, 1), kStatusWriteFailed);
  }
}

// A gateway whose listen queue is full never takes the connection: connecting gives up on
// its own time-out, and the next exchange tries again.
TEST_F(NetPeer, ConnectingGivesUpAfterItsOwnTimeOut) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);  // fills the queue
  SetConnectTimeout(300);
  const std::string port = "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  Link link(Line(port));
  ASSERT_EQ(link.open(), 0u);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const uint16_t status = link.readHolding(reg::HR_int_sysnum, 2);
    EXPECT_EQ(status, kStatusWriteFailed);
    EXPECT_NE(link.statusText(status).find("за 300 мс"), std::string::npos)
        << link.statusText(status);
  }
  SetConnectTimeout(2000);
  close(filler);
  close(listener);
}

TEST_F(NetPeer, ABadPortNameFailsTheOpen) {
  for (const char* name : {"tcp://", "tcp://host:0", "tcp://host:70000", "rtu+tcp://host",
                           "tcp://host:x", "tcp://a/b:502"}) {
    SCOPED_TRACE(name);
    Link link(Line(name));
    EXPECT_EQ(link.open(), static_cast<uint32_t>(kPortNotFound));
    EXPECT_NE(link.openError(kPortNotFound).find(name), std::string::npos);
  }
}

// Set in the copy of this program that runs inside a namespace of its own, to the namespaces
// it was started from: the copy never mounts anything in those.
constexpr char kInNamespace[] = "R740TM_RESOLVER_NAMESPACE";

std::vector<std::string> Namespaces() {
  std::vector<std::string> names;
  for (const char* link : {"/proc/self/ns/mnt", "/proc/self/ns/net"}) {
    char name[64] = {};
    if (readlink(link, name, sizeof name - 1) <= 0) return {};
    names.push_back(name);
  }
  return names;
}
// The copy's exit status when the namespace could not be set up: skipped, not failed.
constexpr int kNamespaceUnusable = 77;

[[noreturn]] void NamespaceUnusable(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", why.c_str(), std::strerror(errno));
  std::fflush(nullptr);
  _exit(kNamespaceUnusable);
}

// Runs argv with extra in the environment; its exit status (-1 when it could not run) and what
// it wrote to stdout and stderr.
int RunProgram(const std::vector<std::string>& argv, const std::string& extra,
               std::string* output) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "GTEST_OUTPUT=", 13) != 0) env.push_back(*e);  // not the same report
  }
  if (!extra.empty()) env.push_back(const_cast<char*>(extra.c_str()));
  env.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) output->append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Inside the namespace: the loopback up, and a resolver on it that takes queries and never
// answers, named by resolv.conf and the only source of host names.
void SetUpSilentResolver(int* udp, int* tcp) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq lo{};
  std::strcpy(lo.ifr_name, "lo");
  if (s < 0 || ioctl(s, SIOCGIFFLAGS, &lo) != 0) NamespaceUnusable("no loopback");
  lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
  if (ioctl(s, SIOCSIFFLAGS, &lo) != 0) NamespaceUnusable("loopback stays down");
  close(s);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(53);
  *udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  *tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bind(*udp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      bind(*tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(*tcp, 4) != 0) {
    NamespaceUnusable("no resolver on 127.0.0.1:53");
  }
  char dir[] = "/tmp/r740tm-resolver-XXXXXX";
  if (!mkdtemp(dir)) NamespaceUnusable("no temporary directory");
  const struct {
    const char* name;
    const char* text;
  } files[] = {{"resolv.conf", "nameserver 127.0.0.1\n"}, {"nsswitch.conf", "hosts: dns\n"}};
  for (const auto& f : files) {
    const std::string path = std::string(dir) + "/" + f.name;
    std::ofstream(path) << f.text;
    // The mount keeps the file for as long as the namespace lasts.
    const bool mounted = mount(path.c_str(), ("/etc/" + std::string(f.name)).c_str(), nullptr,
                               MS_BIND, nullptr) == 0;
    unlink(path.c_str());
    if (!mounted) NamespaceUnusable(std::string("cannot put in place /etc/") + f.name);
  }
  rmdir(dir);
}

// A resolver that never answers holds a name for 10 s: connecting, resolution included, gives
// up within the connect time-out and says the name was not found in that time.
TEST_F(NetPeer, AResolverThatNeverAnswersIsBoundByTheConnectTimeOut) {
  const char* started = std::getenv(kInNamespace);
  if (!started) {
    std::string output;
    if (RunProgram({"unshare", "--user", "--map-root-user", "--net", "--mount", "true"}, "",
                   &output) != 0) {
      GTEST_SKIP() << "no user and network namespaces here (unshare --user --net --mount): "
                   << (output.empty() ? "unshare cannot be run" : output);
    }
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    output.clear();
    const int code = RunProgram(
        {"unshare", "--user", "--map-root-user", "--net", "--mount", self, filter},
        std::string(kInNamespace) + "=" + Namespaces().at(0) + " " + Namespaces().at(1), &output);
    if (code == kNamespaceUnusable) GTEST_SKIP() << output;
    EXPECT_EQ(code, 0) << output;
    return;
  }
  const std::vector<std::string> own = Namespaces();
  ASSERT_EQ(own.size(), 2u);
  for (const std::string& name : own) {
    ASSERT_EQ(std::strstr(started, name.c_str()), nullptr) << "still in " << name;
  }
  int udp = -1, tcp = -1;
  SetUpSilentResolver(&udp, &tcp);
  SetConnectTimeout(300);
  for (const char* port : {"tcp://unanswered.example", "rtu+tcp://unanswered.example:4001"}) {
    SCOPED_TRACE(port);
    Link link(Line(port));
    ASSERT_EQ(link.open(), 0u);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto start = std::chrono::steady_clock::now();
      const uint16_t status = link.readOnce(reg::kReadHolding, reg::HR_int_sysnum, 2);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
      EXPECT_LT(ms, 5000);  // the resolver's own time-out is 10 s
      EXPECT_EQ(status, kStatusWriteFailed);
      const std::string text = link.statusText(status);
      EXPECT_NE(text.find(std::string(port) + ": узел unanswered.example не найден за 300 мс"),
                std::string::npos)
          << text;
    }
  }
  pollfd query{udp, POLLIN, 0};
  EXPECT_EQ(poll(&query, 1, 0), 1) << "the resolver was never asked";
  SetConnectTimeout(2000);
  close(udp);
  close(tcp);
}

// RTU over TCP: the frames as on the line, and the connection's failures as the adapter's.
TEST_F(NetPeer, RtuOverTcpFailuresGiveAClearStatus) {
  const struct {
    const char* what;
    std::function<void(int fd)> answer;
    uint16_t status;
  } cases[] = {
      {"never answers", [](int fd) { HoldUntilClosed(fd); }, kStatusNoAnswer},
      {"closes mid-reply",
       [](int fd) {
         const Bytes whole = WithCrc(ReadReply(0x11, 0x22));
         Send(fd, Bytes(whole.begin(), whole.begin() + 4));
       },
       kStatusReadFailed},
      {"cuts the reply and stays",
       [](int fd) {
         const Bytes whole = WithCrc(ReadReply(0x11, 0x22));
         Send(fd, Bytes(whole.begin(), whole.begin() + 4));
         HoldUntilClosed(fd);
       },
       kStatusShortReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> firstRequests{0};
    ScriptedServer server([&](int fd, int connection) {
      for (;;) {
        const Bytes request = ReadBytes(fd, 8);
        if (request.size() < 8) return;
        if (connection == 0) {
          ++firstRequests;
          c.answer(fd);
          return;
        }
        Send(fd, WithCrc(ReadReply(0x33, 0x44)));
      }
    });
    Link link(Line("rtu+tcp://127.0.0.1:" + std::to_string(server.port())));
    ASSERT_EQ(link.open(), 0u);
    const uint16_t status = link.readOnce(reg::kReadHolding, reg::HR_int_sysnum, 2);
    EXPECT_EQ(status, c.status) << link.statusText(status);
    EXPECT_EQ(firstRequests.load(), 1);
    if (status == kStatusReadFailed) {
      const uint16_t next = link.readOnce(reg::kReadHolding, reg::HR_int_sysnum, 2);
      EXPECT_EQ(next, 0) << link.statusText(next);
    }
  }
}

}  // namespace
