// Our link through the simulator's gateways with a faulty network between: a proxy on the
// loopback that delays, splits, merges, repeats, holds back or drops the gateway's replies,
// or answers with the gateway exceptions itself. Whatever the fault, a read either carries
// the values of the registers it asked for or fails with a status that says why: never
// another request's values.
#include <vector>

#include "device/register_map.h"
#include "devicecodec/devicecodec.h"
#include "fault_proxy.h"
#include "link/link.h"
#include "portlib/net_port.h"
#include "portlib/portlib.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

using proxy::Fault;
using proxy::FaultProxy;

class GatewayFaultTest : public SimTest {
 protected:
  void Start(std::vector<sim::DeviceConfig> devices = {{7, 9600}}) {
    sim::Simulator::Options options;
    options.devices = std::move(devices);
    options.tcp = "0";
    options.rtuTcp = "127.0.0.1:0";
    StartSim(options);
    ASSERT_NE(sim_->tcpPort(), 0);
    ASSERT_NE(sim_->rtuTcpPort(), 0);
    // A loaded machine must not turn a prompt reply into silence.
    SetReplyLatencyAllowance(700);
  }
  void TearDown() override {
    SetReplyLatencyAllowance(0);
    SimTest::TearDown();
  }
  static constexpr uint16_t kBlocks = 3;
};

struct FaultCase {
  const char* what;
  Fault fault;
  int ms;
  uint8_t code;
  bool modbusTcp;   // the row applies to Modbus TCP
  bool rtuOverTcp;  // and to RTU over TCP
  uint16_t first;   // the status of the first read
  const char* firstText;
  bool recovers;  // the reads after the first succeed
};

TEST_F(GatewayFaultTest, EveryReadCarriesItsOwnRegistersOrFailsWithAClearStatus) {
  Start();
  // Three blocks of one shape that each hold words of their own.
  for (uint16_t reg = 0; reg < kBlocks * 2; ++reg)
    ASSERT_TRUE(sim_->holdInput(7, static_cast<uint16_t>(reg::IR_outputI_1 + reg),
                                static_cast<uint16_t>(0x1100 * (reg / 2 + 1) + reg)));
  const FaultCase cases[] = {
      {"no fault", Fault::None, 0, 0, true, true, kStatusOk, nullptr, true},
      {"a gateway that never answers", Fault::Silent, 0, 0, true, true, kStatusNoAnswer,
       "нет ответа", false},
      {"dropped mid-reply", Fault::DropMidReply, 0, 0, true, true, kStatusOk, nullptr, true},
      {"delayed 150 ms", Fault::Delay, 150, 0, true, true, kStatusOk, nullptr, true},
      {"delayed 2000 ms", Fault::Delay, 2000, 0, true, true, kStatusNoAnswer, "нет ответа", true},
      {"split into pieces 35 ms apart", Fault::Split, 35, 0, true, true, kStatusOk, nullptr, true},
      {"a reply and its copy in one segment", Fault::Merged, 0, 0, true, true, kStatusOk, nullptr,
       true},
      {"a reply repeated in its own segment", Fault::Repeated, 0, 0, true, true, kStatusOk, nullptr,
       true},
      {"an earlier reply first", Fault::EarlierFirst, 0, 0, true, true, kStatusNoAnswer,
       "нет ответа", true},
      {"a wrong transaction id first", Fault::WrongIdFirst, 0, 0, true, false, kStatusOk, nullptr,
       true},
      {"path unavailable", Fault::Exception, 0, 0x0A, true, true, kStatusGatewayPath,
       "нет пути к прибору", false},
      {"target failed to respond at once", Fault::Exception, 0, 0x0B, true, true,
       kStatusGatewayTarget, "прибор не ответил", false},
      {"target failed to respond after 50 ms", Fault::Exception, 50, 0x0B, true, true,
       kStatusGatewayTarget, "прибор не ответил", false},
  };
  for (const FaultCase& c : cases) {
    for (const bool mbap : {true, false}) {
      if (!(mbap ? c.modbusTcp : c.rtuOverTcp)) continue;
      SCOPED_TRACE(std::string(c.what) + (mbap ? " (Modbus TCP)" : " (RTU over TCP)"));
      FaultProxy proxy(mbap ? sim_->tcpPort() : sim_->rtuTcpPort(), mbap, c.fault, c.ms, c.code);
      const std::string port =
          (mbap ? "tcp://127.0.0.1:" : "rtu+tcp://127.0.0.1:") + std::to_string(proxy.port());
      LineSettings line;
      line.port = port;
      line.address = 7;
      Link link(line);
      ASSERT_EQ(link.open(), 0u);
      int good = 0;
      for (int round = 0; round < (c.recovers ? 3 : 1); ++round) {
        for (uint16_t block = 0; block < kBlocks; ++block) {
          const auto start = static_cast<uint16_t>(reg::IR_outputI_1 + 2 * block);
          const uint16_t status = link.readOnce(reg::kReadInput, start, 2);
          const std::string text = link.statusText(status);
          const bool first = round == 0 && block == 0;
          if (first) {
            EXPECT_EQ(status, c.first) << text;
            if (c.firstText) EXPECT_NE(text.find(c.firstText), std::string::npos) << text;
          } else if (c.recovers && round > 0) {
            EXPECT_EQ(status, kStatusOk) << text;
          }
          if (status != kStatusOk) continue;
          ++good;
          // The words are those of the registers asked for, whichever fault came between.
          ASSERT_GE(link.rxCount, 7);
          for (uint16_t w = 0; w < 2; ++w) {
            const uint16_t reg = static_cast<uint16_t>(2 * block + w);
            const auto got = static_cast<uint16_t>(link.rx[3 + 2 * w] << 8 | link.rx[4 + 2 * w]);
            EXPECT_EQ(got, 0x1100 * (reg / 2 + 1) + reg) << "round " << round << " block " << block;
          }
        }
      }
      if (c.recovers) EXPECT_GE(good, 2 * kBlocks);
      if (!c.recovers) EXPECT_EQ(good, 0);
    }
  }
}

// A scan's probes wait only as long as the line's answers showed they need; behind a gateway
// one answer delayed by ordinary network jitter must not make a unit look absent.
TEST_F(GatewayFaultTest, AScanFindsAUnitWhoseAnswerTheNetworkDelays) {
  Start({{1, 9600}, {3, 9600}, {5, 9600}});
  SetReplyLatencyAllowance(0);  // the wait under test is the learned one
  for (const bool mbap : {true, false}) {
    SCOPED_TRACE(mbap ? "Modbus TCP" : "RTU over TCP");
    FaultProxy proxy(mbap ? sim_->tcpPort() : sim_->rtuTcpPort(), mbap, Fault::DelayUnit, 80, 3);
    LineSettings line;
    line.port = (mbap ? "tcp://127.0.0.1:" : "rtu+tcp://127.0.0.1:") + std::to_string(proxy.port());
    Link link(line);
    ASSERT_EQ(link.open(8), 0u);
    std::vector<int> found;
    for (uint8_t address = 1; address <= 6; ++address) {
      if (link.probe(address, true) == kStatusOk) found.push_back(address);
    }
    EXPECT_EQ(found, (std::vector<int>{1, 3, 5}));
  }
}

// A repeat of the answer to the same request may be taken for the request sent again at once
// (it carries the same registers), but then that request's own answer is still to come: it
// must never be taken for the next request's, even when it is of the same shape.
TEST_F(GatewayFaultTest, TheAnswerBehindARepeatIsNeverTakenForTheNextRequest) {
  Start();
  FaultProxy proxy(sim_->rtuTcpPort(), false, Fault::Repeated, 0);
  LineSettings line;
  line.port = "rtu+tcp://127.0.0.1:" + std::to_string(proxy.port());
  line.address = 7;
  Link link(line);
  ASSERT_EQ(link.open(), 0u);
  const auto word = [&link] { return static_cast<uint16_t>(link.rx[3] << 8 | link.rx[4]); };
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(sim_->holdInput(7, reg::IR_outputI_1, 0x1000));
    ASSERT_TRUE(sim_->holdInput(7, reg::IR_outputI_2, 0x2000));
    ASSERT_EQ(link.readOnce(reg::kReadInput, reg::IR_outputI_1, 2), kStatusOk);
    EXPECT_EQ(word(), 0x1000);
    // The same request again while the device's value moves on: its answer is the old value's
    // repeat or the new value, both the register asked for.
    ASSERT_TRUE(sim_->holdInput(7, reg::IR_outputI_1, 0x1111));
    uint16_t status = link.readOnce(reg::kReadInput, reg::IR_outputI_1, 2);
    if (status == kStatusOk) EXPECT_TRUE(word() == 0x1000 || word() == 0x1111) << word();
    status = link.readOnce(reg::kReadInput, reg::IR_outputI_2, 2);
    ASSERT_EQ(status, kStatusOk) << link.statusText(status);
    EXPECT_EQ(word(), 0x2000);
  }
}

}  // namespace
}  // namespace simtest
