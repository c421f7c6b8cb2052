/*
 * Sleep runs the replacement wait when one is set and otherwise sleeps the calling thread. The
 * replacement is copied under the lock and called after it is released, so a slow replacement
 * never blocks SetSleepFunction.
 */
#include "platform/sleep.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {
std::mutex sleepMutex;
std::function<void(uint32_t)>& Replacement() {
  static std::function<void(uint32_t)> function;
  return function;
}
}  // namespace

void Sleep(uint32_t milliseconds) {
  std::function<void(uint32_t)> function;
  {
    std::lock_guard<std::mutex> lock(sleepMutex);
    function = Replacement();
  }
  if (function) {
    function(milliseconds);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

void SetSleepFunction(std::function<void(uint32_t)> function) {
  std::lock_guard<std::mutex> lock(sleepMutex);
  Replacement() = std::move(function);
}
