// The check's exchanges with the device, on a link the caller has opened: its configuration
// first, then the reads at each point.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "verify/protocol.h"

class Link;

namespace verify {

// Reads the configuration, the calibration, the name and the version into p (not the
// points). False with the reason when the device does not answer or a range is unknown.
bool ReadSetup(Link& link, Protocol* p, std::string* error);

// Reads the input signal and both output currents p.reads times, spread over p.settleMs,
// into point (measured and evaluated); the reference readings already in the point stay.
// False with the reason when the device stops answering; the point stays unmeasured.
// wait spends the settling time between reads (the program's Sleep when empty).
bool MeasurePoint(Link& link, const Protocol& p, Point* point, std::string* error,
                  const std::function<void(uint32_t)>& wait = {});

}  // namespace verify
