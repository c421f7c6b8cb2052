// SIGINT and SIGTERM held while a command writes to a device, so an exchange in flight is
// never cut; the command looks at them between exchanges and ends with its own account.
#pragma once

#include <signal.h>

#include <string>

namespace cli {

class HeldSignals {
 public:
  HeldSignals();
  // A signal taken here is answered by the command's own ending, not by the default action.
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  // The signal that came (0 for none), taken off the pending set.
  int taken();

 private:
  sigset_t set_;
  sigset_t old_;
  int signal_ = 0;
};

// "SIGINT", "SIGTERM".
std::string SignalName(int signal);

}  // namespace cli
