// Program-wide flags and tables of the main window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 1: a selector click is the user's and its handler writes to the device; 0 while the
// program sets selectors from device values.
extern uint8_t WritesArmed;
// The configured address answered at an activation; never cleared during a run.
extern bool LinkConfirmed;
// The monitor port is open (it stays open once opened).
extern bool MonitorOpen;

extern uint8_t PeriodicMode;     // "тип опроса" is on "периодический"
extern uint8_t PollingRunning;   // periodic polling started with "пуск"
extern uint8_t PollPeriodIndex;  // item of CBtime_opros
extern uint32_t PollPeriod;      // seconds
constexpr int kPollPeriodCount = 8;
extern const uint32_t PollPeriods[kPollPeriodCount];

// The status bar's parity words, by parity code 0..2 (UTF-8).
extern const char* const ParityNames[3];

// The port names listed at start-up, kept for the whole run.
extern std::vector<std::string> PortList;

class TFabout;
class TFmsg;
// The about box and the search wait box of the run (null until created).
extern TFabout* Fabout;
extern TFmsg* Fmsg;
