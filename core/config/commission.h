// Commissioning one unit of a batch: a new unit at its factory line takes a template's
// configuration (keeping its own calibration) and the address it is given, is read back at
// its new line and compared. The CLI's commission and the window's batch dialog run this.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/apply.h"
#include "config/configuration.h"

namespace config {

struct CommissionJob {
  LineSettings factory;     // where a new unit answers: port, address, speed, parity, stop bits
  int target = 0;           // the address it takes
  bool anyVersion = false;  // a template from another version of the device's program
};

// A template is a backup file whose every field can be written: refused (kRefused) with the
// key and the reason when it is damaged, not a configuration, or holds a flagged field.
Failure LoadTemplate(const std::string& path, Configuration* config);

// The line the unit answers on once it has taken the template: its speed, parity and stop
// bits, and the target address.
LineSettings TargetLine(const LineSettings& factory, const Configuration& tmpl, int target);

struct CommissionHooks {
  std::function<void(const std::string&)> say;  // each step, for the user
  // Asked before each write; a failure stops there (a signal, the user's stop).
  std::function<Failure(const Write&)> stopBefore;
};

struct CommissionOutcome {
  Failure failure;                 // empty when the unit is commissioned
  bool touched = false;            // something was (or may have been) written to it
  std::vector<std::string> state;  // after a failure with writes: what was made, truly
  LineSettings line;               // where the unit answers now, when known
  bool done() const { return !failure.failed(); }
  // The failure and, when writes were made, the unit's state, on one line.
  std::string reason() const;
};

// Finds the unit at job.factory, checks that the target line is free (nothing is written
// when it is not), writes what differs from the template but the calibration, moves the
// unit to its address, reads it back there and compares: no difference is allowed.
CommissionOutcome Commission(const CommissionJob& job, const Configuration& tmpl,
                             const CommissionHooks& hooks);

}  // namespace config
