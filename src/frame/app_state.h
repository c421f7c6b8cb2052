// Program-wide tables of the main window, and its dialogs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The poll periods that CBtime_opros offers, in seconds.
constexpr int kPollPeriodCount = 8;
extern const uint32_t PollPeriods[kPollPeriodCount];

// The status bar's parity words, by parity code 0..2 (UTF-8).
extern const char* const ParityNames[3];

class TFabout;
class TFmsg;
// The about box and the search wait box of the run (null until created).
extern TFabout* Fabout;
extern TFmsg* Fmsg;
