#include "platform/serial_handle.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/monotonic_clock.h"

namespace {

struct OpenHandle {
  PortTimeouts timeouts;
  termios saved{};
  bool restore = false;
  int driverFlags = -1;
  void (*closeHook)(intptr_t) = nullptr;
};

std::mutex registryMutex;
std::map<int, OpenHandle>& Registry() {
  static std::map<int, OpenHandle> handles;
  return handles;
}

}  // namespace

void RegisterSerialHandle(int fd, const PortTimeouts& timeouts, const termios* saved) {
  OpenHandle entry;
  entry.timeouts = timeouts;
  if (saved) {
    entry.saved = *saved;
    entry.restore = true;
  }
  std::lock_guard<std::mutex> lock(registryMutex);
  Registry()[fd] = entry;
}

bool SerialHandleTimeouts(intptr_t handle, PortTimeouts& timeouts) {
  std::lock_guard<std::mutex> lock(registryMutex);
  auto it = Registry().find(static_cast<int>(handle));
  if (handle < 0 || it == Registry().end()) return false;
  timeouts = it->second.timeouts;
  return true;
}

void SetSerialHandleDriverFlags(intptr_t handle, int flags) {
  std::lock_guard<std::mutex> lock(registryMutex);
  auto it = Registry().find(static_cast<int>(handle));
  if (handle >= 0 && it != Registry().end()) it->second.driverFlags = flags;
}

void SetSerialHandleCloseHook(intptr_t handle, void (*hook)(intptr_t)) {
  std::lock_guard<std::mutex> lock(registryMutex);
  auto it = Registry().find(static_cast<int>(handle));
  if (handle >= 0 && it != Registry().end()) it->second.closeHook = hook;
}

bool CloseHandle(intptr_t handle) {
  OpenHandle entry;
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = Registry().find(static_cast<int>(handle));
    // Only descriptors we opened: a stale or zero handle must never close stdin or a
    // descriptor that has since been reused.
    if (handle < 0 || it == Registry().end()) return false;
    entry = it->second;
    Registry().erase(it);
  }
  const int fd = static_cast<int>(handle);
  if (entry.closeHook) entry.closeHook(handle);
  // A pseudo-terminal may refuse a parity-only change with EINVAL; nothing to do about it.
  if (entry.restore) tcsetattr(fd, TCSANOW, &entry.saved);
  if (entry.driverFlags >= 0) {
    serial_struct serial;
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
      serial.flags = entry.driverFlags;
      ioctl(fd, TIOCSSERIAL, &serial);
    }
  }
  return close(fd) == 0;
}

namespace {

// A read of a handle known to be open, bounded by t.
bool ReadWithin(intptr_t handle, const PortTimeouts& t, void* buffer, uint32_t size,
                uint32_t* bytesRead) {
  const int fd = static_cast<int>(handle);
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t got = 0;
  const bool totalBound = t.RTTC != 0 || t.RTTM != 0;
  const int64_t deadline = MonotonicUs() + 1000 * (t.RTTC + int64_t{t.RTTM} * size);
  while (got < size) {
    int64_t wait = -1;  // in microseconds; -1 waits for the first byte without end
    if (totalBound) wait = deadline - MonotonicUs();
    if (got > 0 && t.RIT != 0) {
      const int64_t gap = 1000 * int64_t{t.RIT};
      wait = (wait < 0 || wait > gap) ? gap : wait;
    }
    if (totalBound && wait <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int rc = poll(&p, 1, wait < 0 ? -1 : static_cast<int>((wait + 999) / 1000));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (rc == 0) break;  // the gap or the total time ran out
    const ssize_t n = read(fd, out + got, size - got);
    if (n > 0) {
      got += static_cast<uint32_t>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      if (bytesRead) *bytesRead = got;
      return got > 0;  // hung up: report what came, fail the next read
    }
  }
  if (bytesRead) *bytesRead = got;
  return true;
}

}  // namespace

bool ReadFile(intptr_t handle, void* buffer, uint32_t size, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  PortTimeouts t;
  if (!SerialHandleTimeouts(handle, t)) return false;
  return ReadWithin(handle, t, buffer, size, bytesRead);
}

bool ReadFile(intptr_t handle, const PortTimeouts& timeouts, void* buffer, uint32_t size,
              uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  // Only a handle still open: a closed one's number may already belong to another file.
  PortTimeouts held;
  if (!SerialHandleTimeouts(handle, held)) return false;
  return ReadWithin(handle, timeouts, buffer, size, bytesRead);
}

bool GetCommModemStatus(intptr_t handle, uint32_t* status) {
  if (status) *status = 0;
  // Only a handle still open: a closed one's number may already belong to another file.
  PortTimeouts unused;
  if (!SerialHandleTimeouts(handle, unused)) return false;
  int lines = 0;
  if (ioctl(static_cast<int>(handle), TIOCMGET, &lines) < 0) {
    return errno == ENOTTY || errno == EINVAL;
  }
  uint32_t s = 0;  // Windows bits: CTS 0x10, DSR 0x20, RING 0x40, RLSD 0x80
  if (lines & TIOCM_CTS) s |= 0x10;
  if (lines & TIOCM_DSR) s |= 0x20;
  if (lines & TIOCM_RNG) s |= 0x40;
  if (lines & TIOCM_CAR) s |= 0x80;
  if (status) *status = s;
  return true;
}
