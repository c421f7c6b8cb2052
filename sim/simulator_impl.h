// Inside of Simulator, shared by its source files.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "sim/device.h"
#include "sim/faults.h"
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
  int wake[2] = {-1, -1};
  bool running = false;
  bool stopping = false;

  double level = 50.0;
  bool noise = true;
  mutable Noise rng{740};
  std::vector<Fault> faults;
  std::deque<RequestRecord> log;
  size_t currentDevice = 0;  // the device the control commands act on

  // Bytes of the request being assembled.
  std::vector<uint8_t> rx;
  Clock::time_point firstByte, lastByte;

  struct Pending {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
    size_t device;
    bool adoptLine;
  };
  std::vector<Pending> pending;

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
  void handleFrame(const std::vector<uint8_t>& frame, Clock::time_point arrived);
  void sendDue(Clock::time_point now);
  void tickUart2(Clock::time_point now);
  Clock::duration gapTime() const;
  void storeEeprom(size_t device);
  // After count registers from first were stored by hand: the line settings take effect
  // at once, and the UART2 clock restarts when they touch it.
  void registersSetByHand(Device& device, uint16_t first, int count);
  void poke();  // wakes the thread so it looks at the state again
};

}  // namespace sim
