// The program-wide link state as a fresh start has it, for the window tests and benchmarks
// that create several windows in one process.
#pragma once

#include <cstring>

#include "frame/app_state.h"
#include "link/main_link.h"
#include "platform/serial_handle.h"

inline void ResetProgramState() {
  MainLink.reset();
  MonitorLink.reset();
  LinkSettings = LinkSettingsRec{};
  MonitorSettings = LinkSettingsRec{};
  std::memset(&Image, 0, sizeof Image);
  std::memset(AddressSpeedTable, 0, sizeof AddressSpeedTable);
  WritesArmed = 0;
  LinkConfirmed = false;
  MonitorOpen = false;
  PollPeriodIndex = 1;
  PollPeriod = 2;
}
