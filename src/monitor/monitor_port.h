// The monitor port: the second serial port on which the transducer's UART2 output is read.
#pragma once

#include <cstdint>
#include <string>

#include "portlib/link_params.h"

class Connection;

// Not an initComPort code: the monitor port was not opened because the main link uses it
// (holding it would make every transaction on the main link fail as busy).
constexpr uint32_t kMonitorOnMainPort = 0x10000;

// Bytes of one packet: 13 for a display board (meter mode 0), 77 for a meter.
uint8_t MonitorPacketLength(uint8_t meterMode);

// Time-outs for reading packets of that length at the monitor port's own speed, so that a
// packet that begins inside a read is read whole.
void ComputeMonitorTimeouts(const Connection& connection, uint8_t packetLength,
                            PortTimeouts& timeouts);

// True when the monitor link names the port that the main link uses.
bool MonitorTakesMainPort(const Connection& connection);

// Opens the monitor link's port with MonitorLink.timeouts, closing a handle it still holds first;
// returns the initComPort code or kMonitorOnMainPort.
uint32_t OpenMonitorPort(Connection& connection);

// The text for a failed OpenMonitorPort (UTF-8).
std::string MonitorOpenErrorText(const Connection& connection, uint32_t code);
