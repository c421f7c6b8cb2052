/*
 * Blocks SIGINT and SIGTERM in the calling thread and keeps the mask it replaced. taken() removes
 * one of them from the pending set without waiting and remembers the first that came. The
 * destructor does the same, then puts the old mask back, so a held signal never gets its default
 * action.
 */
#include "held_signals.h"

#include <pthread.h>

#include <ctime>

namespace cli {

HeldSignals::HeldSignals() {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set_, &old_);
}

HeldSignals::~HeldSignals() {
  taken();
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

int HeldSignals::taken() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return signal_;
  for (int s : {SIGINT, SIGTERM}) {
    // Only signals that were not already blocked are taken; one the caller had blocked stays
    // pending for it.
    if (sigismember(&pending, s) && !sigismember(&old_, s)) {
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, s);
      const timespec zero{0, 0};
      // Later signals are removed from the pending set too, but only the first is kept.
      if (sigtimedwait(&one, nullptr, &zero) == s && !signal_) signal_ = s;
    }
  }
  return signal_;
}

std::string SignalName(int s) {
  return s == SIGINT ? "SIGINT" : s == SIGTERM ? "SIGTERM" : std::to_string(s);
}

}  // namespace cli
