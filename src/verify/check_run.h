// The check's exchanges with the device, on a link the caller has opened: its configuration
// first, then the reads at each point.
#pragma once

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
bool MeasurePoint(Link& link, const Protocol& p, Point* point, std::string* error);

}  // namespace verify
