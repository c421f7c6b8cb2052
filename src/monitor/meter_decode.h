// What the UART2 check receives and decodes: the program-wide records shared by the receive
// thread and the GUI thread, the meter packet decoder and the listing of the last packet.
// No Qt: the receive thread and the unit tests use it as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/device/meter_packet.h"
#include "lib/portlib/link_params.h"

constexpr int kReceiveBufferSize = meter::kPacketSize;  // 77

// Written by StartMonitor before the thread starts, read by the thread.
extern uint8_t MeterMode;          // 0: display-board packets, else meter packets
extern uint8_t ValueChoice;        // which meter value becomes Uart2Value (item of RG_numCI_MI)
extern intptr_t ThreadPortHandle;  // the monitor port the thread reads

// Written by the thread, read by the GUI thread once the thread has ended.
extern uint8_t ReceiveBuffer[kReceiveBufferSize];  // bytes of the last non-empty read
extern uint32_t ReceivedCount;                     // byte count of the last non-empty read
extern uint8_t Uart2DataReceived;                  // a packet decoded in this check
extern float Uart2Value;

// The last meter packet that passed the checks, and its three values; kept for the run.
extern meter::Packet MeterPacket;
extern float MeterValues[3];
// The display-board value as the codec returns it (IEEE-754 bits).
extern uint32_t DisplayValue;

// Decodes a meter packet of link.rxCount bytes into MeterPacket and MeterValues. The packet
// kind and the meter's parameter numbers come from the device image. Statuses: 0; 65535 for a
// read shorter than a packet (unpacking it would mix in bytes of an older packet); 7 for
// another address than link.address; 6 for a bad CRC.
uint16_t DecodeMeterPacket(const LinkParams& link, const uint8_t* buffer);

// One field of MeterPacket, scaled as the meter's parameter number selects.
float MeterValue(uint8_t selector);

// Clears the records above, as at start (for tests and a fresh run).
void ResetMonitorRecords();

// A number as the general floating-point text form shows it: up to 15 significant digits,
// no trailing zeros, exponent form only for very large or very small values.
std::string GeneralFloatText(double value, char decimalPoint);

// The eleven lines that list MeterPacket and MeterValues after a check.
std::vector<std::string> MeterListingLines(char decimalPoint);
