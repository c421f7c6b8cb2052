#include "frame/app_state.h"

uint8_t WritesArmed = 0;
bool LinkConfirmed = false;
bool MonitorOpen = false;

uint8_t PeriodicMode = 0;
uint8_t PollingRunning = 0;
uint8_t PollPeriodIndex = 1;
uint32_t PollPeriod = 2;
const uint32_t PollPeriods[kPollPeriodCount] = {1, 2, 5, 10, 30, 60, 120, 300};

const char* const ParityNames[3] = {"нет ", "нечёт", "чёт"};

std::vector<std::string> PortList;

TFabout* Fabout = nullptr;
TFmsg* Fmsg = nullptr;
