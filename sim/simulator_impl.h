// Inside of Simulator, shared by its source files.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/device.h"
#include "sim/faults.h"
#include "sim/gateway.h"
#include "sim/measure_errors.h"
#include "sim/pty_port.h"
#include "sim/simulator.h"
#include "sim/state_file.h"

namespace sim {

using Clock = std::chrono::steady_clock;

struct Simulator::Impl {
  explicit Impl(Options o);

  Options options;
  std::mutex lifecycle;  // held through start and stop, so one stop joins the thread
  mutable std::mutex mutex;
  mutable std::condition_variable logChanged;

  std::vector<Device> devices;
  StoredRegisters stored;
  PtyPort rs485;
  PtyPort uart2;
  std::string rs485Name, uart2Name;
  std::thread thread;
  std::unique_ptr<Gateway> gateway;
  int wake[2] = {-1, -1};
  bool running = false;
  bool stopping = false;

  double level = 50.0;
  bool noise = true;
  mutable NoiseSource rng{740};
  std::vector<Fault> faults;
  MeasureErrors errors;
  std::deque<RequestRecord> log;
  // Input registers a test holds, by device index and register.
  std::map<std::pair<size_t, uint16_t>, uint16_t> heldInputs;
  size_t currentDevice = 0;  // the device the control commands act on

  // Bytes of the request being assembled; never more than a frame can hold.
  std::vector<uint8_t> rx;
  uint64_t rxDropped = 0;
  Clock::time_point firstByte, lastByte;
  Clock::time_point wireEnd;  // with wire time: when the last byte read has crossed the line

  // Reply bytes on their way, each with the time it has crossed the line.
  struct OutByte {
    Clock::time_point at;
    uint8_t byte;
  };
  std::deque<OutByte> outgoing;
  // When each device's last reply has left it: a device answers its requests in order, so
  // a reply it holds back delays the ones asked for after it.
  std::map<size_t, Clock::time_point> busyUntil;
  // The emulated USB adapter: bytes held until its latency timer runs out.
  std::vector<uint8_t> held;
  Clock::time_point heldUntil;
  // A device takes new line settings once the reply that confirmed them is out.
  struct LineChange {
    Clock::time_point at;
    size_t device;
  };
  std::vector<LineChange> lineChanges;

  bool uart2On = false;
  Clock::time_point nextUart2;
  uint64_t uart2Sent = 0;

  // All below: with mutex held.
  Device* deviceAt(uint8_t address);
  const Device* deviceAt(uint8_t address) const;
  Measurement measure(const Device& device, bool withNoise) const;
  void run();
  void readLine(Clock::time_point now);
  void takeFrames(Clock::time_point now);
  // ended: when the request was complete on the line.
  void handleFrame(const std::vector<uint8_t>& frame, Clock::time_point ended);
  void sendDue(Clock::time_point now);
  Clock::time_point nextDue() const;  // of what sendDue has to do
  void tickUart2(Clock::time_point now);
  // When the request being assembled ends for want of further bytes.
  Clock::time_point frameEnd() const;
  void endFrame();  // a frame whose length only the pause after it shows, or a broken one
  uint32_t masterBaud() const;
  void storeEeprom(size_t device);
  void saveState();  // the state file, when a store is not yet written
  bool stateDirty = false;
  // After count registers from first were stored by hand: the line settings take effect
  // at once, and the UART2 clock restarts when they touch it.
  void registersSetByHand(Device& device, uint16_t first, int count);
  // An input register as a read gives it: held, else the model's.
  uint16_t inputRegister(size_t device, const Measurement& m, uint16_t reg) const;
  void poke();  // wakes the thread so it looks at the state again
};

}  // namespace sim
