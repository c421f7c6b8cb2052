// The packets the device sends on UART2, built from its registers and a measurement.
#pragma once

#include <cstdint>
#include <vector>

#include "device/meter_packet.h"
#include "sim/measurement.h"
#include "sim/registers.h"

namespace sim {

// The value a display-board packet kind (0..11) names.
float DisplayBoardValue(const Measurement& m, int kind);

// The meter packet's fields for a measurement: the same physical values in every kind's
// positions, so that each packet kind decodes to the input, the outputs and their power.
meter::Packet MeterPacketFor(const HoldingRegisters& hr, const Measurement& m);

// The packet HR 48 asks for: 13 bytes for a display board, 77 for a meter.
std::vector<uint8_t> Uart2Packet(const HoldingRegisters& hr, const Measurement& m);

}  // namespace sim
