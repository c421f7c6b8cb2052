#include "frame/app_state.h"

const uint32_t PollPeriods[kPollPeriodCount] = {1, 2, 5, 10, 30, 60, 120, 300};

const char* const ParityNames[3] = {"нет ", "нечёт", "чёт"};

TFabout* Fabout = nullptr;
TFmsg* Fmsg = nullptr;
