// A request of the test's own, sent after the requests under test: the simulator takes the
// line's frames in order, so once the marker is in its log every request sent before it is
// too. Checking that nothing (more) was sent then needs no fixed pause.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <string>
#include <vector>

#include "device/crc16.h"
#include "sim/simulator.h"

namespace marker {

// An address with no device and a register no request of the tool reads.
constexpr uint8_t kAddress = 247;
constexpr uint16_t kRegister = 0x7A7A;

inline bool IsMarker(const sim::RequestRecord& r) {
  return r.address == kAddress && r.function == 3 && r.start == kRegister && r.count == 1;
}

// Sends the marker on the simulator's RS-485 line and returns the log up to it, earlier markers
// left out; false when it did not arrive within timeoutMs. The port's settings are restored.
inline bool RequestsBefore(const sim::Simulator& s, std::vector<sim::RequestRecord>* log,
                           int timeoutMs = 10000) {
  size_t earlier = 0;
  for (const sim::RequestRecord& r : s.requests()) earlier += IsMarker(r);
  const int fd = open(s.rs485Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  termios saved{};
  const bool haveSaved = tcgetattr(fd, &saved) == 0;
  termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  uint8_t frame[8] = {kAddress, 3, kRegister >> 8, kRegister & 0xFF, 0, 1};
  AppendModbusCrc(frame, 6);
  bool found = false;
  if (write(fd, frame, sizeof frame) == static_cast<ssize_t>(sizeof frame)) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
      const std::vector<sim::RequestRecord> all = s.requests();
      std::vector<sim::RequestRecord> before;
      size_t markers = 0;
      for (const sim::RequestRecord& r : all) {
        if (!IsMarker(r)) {
          before.push_back(r);
        } else if (++markers > earlier) {
          found = true;
          break;
        }
      }
      if (found) {
        *log = std::move(before);
        break;
      }
      const int left = timeoutMs - static_cast<int>(clock.elapsed());
      if (left <= 0) break;
      s.waitForRequests(all.size() + 1, left);
    }
  }
  if (haveSaved) tcsetattr(fd, TCSANOW, &saved);
  close(fd);
  return found;
}

}  // namespace marker
