// What the UART2 check receives and decodes: the records of a check, the meter packet
// decoder and the listing of the last packet.
// No Qt: the receive thread and the unit tests use it as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/device_image.h"
#include "device/meter_packet.h"
#include "portlib/link_params.h"

constexpr int kReceiveBufferSize = meter::kPacketSize;  // 77

// What a UART2 check leaves: the page keeps the last check's records, and the receive thread
// works on a copy of them that it hands back when it has finished.
struct MonitorRecords {
  uint8_t ReceiveBuffer[kReceiveBufferSize] = {};  // bytes of the last non-empty read
  uint32_t ReceivedCount = 0;                      // byte count of the last non-empty read
  uint8_t Uart2DataReceived = 0;                   // a packet decoded in this check
  float Uart2Value = 0.0f;
  // The last meter packet that passed the checks, and its three values; kept for the run.
  meter::Packet MeterPacket = EmptyMeterPacket();
  float MeterValues[3] = {0.0f, 0.0f, 0.0f};
  // The display-board value as the codec returns it (IEEE-754 bits).
  uint32_t DisplayValue = 0;

  static meter::Packet EmptyMeterPacket() {
    meter::Packet p;
    p.function = 0;
    p.byteCount = 0;
    return p;
  }
};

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
// A number as the general floating-point text form shows it: up to 15 significant digits,
// no trailing zeros, exponent form only for very large or very small values.
std::string GeneralFloatText(double value, char decimalPoint);

// The eleven lines that list the records' MeterPacket and MeterValues after a check.
std::vector<std::string> MeterListingLines(const MonitorRecords& records, char decimalPoint);
