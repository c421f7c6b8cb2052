// What the UART2 check receives and decodes: the window's records of the check, the meter
// packet decoder and the listing of the last packet. The records belong to the GUI thread;
// the receive thread works on a copy of them that it hands back when it has finished.
// No Qt: the receive thread and the unit tests use it as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/device/device_image.h"
#include "lib/device/meter_packet.h"
#include "lib/portlib/link_params.h"

constexpr int kReceiveBufferSize = meter::kPacketSize;  // 77

// The last check's results, stored by the GUI thread once the receive thread has ended.
extern uint8_t ReceiveBuffer[kReceiveBufferSize];  // bytes of the last non-empty read
extern uint32_t ReceivedCount;                     // byte count of the last non-empty read
extern uint8_t Uart2DataReceived;                  // a packet decoded in this check
extern float Uart2Value;

// The last meter packet that passed the checks, and its three values; kept for the run.
extern meter::Packet MeterPacket;
extern float MeterValues[3];
// The display-board value as the codec returns it (IEEE-754 bits).
extern uint32_t DisplayValue;

// The records above in one value: what a check starts from and what it leaves.
struct MonitorRecords {
  uint8_t buffer[kReceiveBufferSize] = {};
  uint32_t receivedCount = 0;
  uint8_t dataReceived = 0;
  float value = 0.0f;
  meter::Packet packet;
  float values[3] = {0.0f, 0.0f, 0.0f};
  uint32_t displayValue = 0;
};
MonitorRecords CurrentMonitorRecords();
void StoreMonitorRecords(const MonitorRecords& records);

// What the meter decoder takes from the device image: the packet kind and the meter's
// parameter numbers for the input and the two outputs.
struct MeterKind {
  uint8_t packet = 0;
  uint8_t params[3] = {0, 0, 0};
};
MeterKind MeterKindOf(const DeviceImage& image);

// Decodes a meter packet of link.rxCount bytes into packet and values. Statuses: 0; 65535 for
// a read shorter than a packet (unpacking it would mix in bytes of an older packet); 7 for
// another address than link.address; 6 for a bad CRC.
uint16_t DecodeMeterPacket(const LinkParams& link, const uint8_t* buffer, const MeterKind& kind,
                           meter::Packet& packet, float (&values)[3]);
// The same into MeterPacket and MeterValues, of the kind the device image holds.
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
