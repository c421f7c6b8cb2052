// The simulated device's RTU slave: any bytes on the line, cut into request frames as the
// simulator cuts them, handled by two devices at 9600 baud, with or without a line fault.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/crc16.h"
#include "device/register_map.h"
#include "fuzz/require.h"
#include "sim/device.h"
#include "sim/faults.h"
#include "sim/measurement.h"
#include "sim/registers.h"

namespace {

// Faults a test may switch on; a selector byte past the end means none.
const char* const kFaultRules[] = {
    "exception:2",           "truncate",           "noise:5", "otheraddr", "badcrc", "silent 16-27",
    "late:5 addr=2 times=1", "exception:255 2048",
};
constexpr size_t kFaultRuleCount = sizeof kFaultRules / sizeof kFaultRules[0];

uint16_t Word(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint16_t>((f[at] << 8) | f[at + 1]);
}

// A normal reply (no fault) is a whole Modbus frame that answers the request.
void CheckReply(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& reply,
                const sim::HoldingRegisters& before, const sim::HoldingRegisters& after) {
  FUZZ_REQUIRE(reply.size() >= 5 && ModbusCrc16(reply.data(), reply.size()) == 0);
  FUZZ_REQUIRE(reply[0] == frame[0]);
  const uint8_t function = frame[1];
  auto unchanged = [&] {
    for (uint16_t r = 0; r <= 2060; r = r == 60 ? 2048 : r + 1)
      FUZZ_REQUIRE(before.get(r) == after.get(r));
  };
  if (reply[1] == (function | 0x80)) {
    FUZZ_REQUIRE(reply.size() == 5 && reply[2] >= 1 && reply[2] <= 3);
    unchanged();  // a refused request changes nothing
    return;
  }
  FUZZ_REQUIRE(reply[1] == function);
  const sim::RequestHead head = sim::ParseHead(frame);
  switch (function) {
    case reg::kReadHolding:
    case reg::kReadInput:
      FUZZ_REQUIRE(reply.size() == 5u + 2u * head.count && reply[2] == 2 * head.count);
      unchanged();
      if (function == reg::kReadHolding) {
        for (uint16_t i = 0; i < head.count; ++i)
          FUZZ_REQUIRE(Word(reply, 3 + 2 * i) == after.get(static_cast<uint16_t>(head.start + i)));
      }
      break;
    case reg::kWriteSingle:
      FUZZ_REQUIRE(reply.size() == 8 &&
                   std::equal(reply.begin(), reply.begin() + 6, frame.begin()));
      FUZZ_REQUIRE(after.get(head.start) == Word(frame, 4));
      break;
    case reg::kWriteMultiple:
      FUZZ_REQUIRE(reply.size() == 8 &&
                   std::equal(reply.begin(), reply.begin() + 6, frame.begin()));
      for (uint16_t i = 0; i < head.count; ++i) {
        FUZZ_REQUIRE(after.get(static_cast<uint16_t>(head.start + i)) == Word(frame, 7 + 2 * i));
      }
      break;
    default:
      FUZZ_REQUIRE(false);  // the device answers other functions with exception 1
  }
}

struct Line {
  std::vector<sim::Device> devices;
  const sim::Fault* fault = nullptr;
  sim::Fault faultStore;
  double level = 50.0;

  // As the simulator hears a frame: a bad CRC is not heard; every device at the address
  // (or all, for a broadcast) acts; the first matching fault acts on the reply.
  void Handle(const std::vector<uint8_t>& frame) {
    if (frame.size() < 4 || ModbusCrc16(frame.data(), frame.size()) != 0) return;
    const sim::RequestHead head = sim::ParseHead(frame);
    for (sim::Device& device : devices) {
      if (head.address != 0 && head.address != device.line().address) continue;
      const sim::Fault* acting = nullptr;
      if (head.address != 0 && fault &&
          faultStore.takes(head.address, head.start, head.count, head.function))
        acting = fault;
      const sim::HoldingRegisters before = device.registers();
      sim::RequestResult result;
      if (acting && acting->kind == sim::FaultKind::Exception) {
        result.reply = frame;
      } else {
        result =
            device.handle(frame, [&] { return sim::Measure(device.registers(), level, nullptr); });
      }
      if (head.address == 0) {
        FUZZ_REQUIRE(result.reply.empty());
      } else if (!acting) {
        CheckReply(frame, result.reply, before, device.registers());
      } else {
        (void)sim::ApplyFault(acting, frame, result.reply);
      }
      if (result.lineChanged) device.adoptLine();
    }
  }
};

}  // namespace

// Input: the input level (0..255 for 0..100 %), a fault selector, then the bytes on the line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Line line;
  line.level = data[0] * 100.0 / 255.0;
  line.devices.emplace_back(1, 2);
  line.devices.emplace_back(2, 2);
  if (data[1] < kFaultRuleCount) {
    std::string error;
    FUZZ_REQUIRE(sim::ParseFault(kFaultRules[data[1]], &line.faultStore, &error));
    line.fault = &line.faultStore;
  }
  std::vector<uint8_t> rx(data + 2, data + size);
  // Whole frames as their function tells their length; what is left when the line falls
  // silent is one frame of a function without a known length, or dropped.
  for (;;) {
    const int length = sim::ExpectedRequestLength(rx.data(), rx.size());
    if (length <= 0 || rx.size() < static_cast<size_t>(length)) break;
    std::vector<uint8_t> frame(rx.begin(), rx.begin() + length);
    rx.erase(rx.begin(), rx.begin() + length);
    line.Handle(frame);
  }
  if (sim::ExpectedRequestLength(rx.data(), rx.size()) < 0) line.Handle(rx);
  return 0;
}
