/*
 * Defines the poll periods, the parity words taken from the register table's line texts, and the
 * two dialog pointers, which are null at start.
 */
#include "frame/app_state.h"

#include "device/register_table.h"

const uint32_t PollPeriods[kPollPeriodCount] = {1, 2, 5, 10, 30, 60, 120, 300};

const char* const ParityNames[3] = {regtable::kParities[0].lineText,
                                    regtable::kParities[1].lineText,
                                    regtable::kParities[2].lineText};

TFabout* Fabout = nullptr;
TFmsg* Fmsg = nullptr;
