// Judges the transducer's replies and stores what they carry into the device image.
#pragma once

#include <cstdint>
#include <string>

#include "device/device_image.h"
#include "portlib/link_params.h"

// Statuses besides 0 (success) and the Modbus exception codes 1..5.
enum CodecStatus : uint16_t {
  kStatusOk = 0,
  kStatusBadCrc = 6,
  kStatusOtherAddress = 7,
  kStatusBadFields = 8,  // byte count or echoed start/count does not match the request
  kStatusBadFunction = 9,
  kStatusShortReply = 10,  // the reply stopped short of its expected length
  kStatusBadLength = 16,   // a complete frame of the wrong length
  kStatusOtherException = 257,
  // A gateway's own exceptions, 0x0A and 0x0B, kept apart from the codec's 10 and 11.
  kStatusGatewayPath = 266,    // the gateway has no path to the device
  kStatusGatewayTarget = 267,  // the device behind the gateway did not answer it
  kStatusWriteFailed = 258,    // the request could not be written to the port
  kStatusReadFailed = 259,     // the port failed while the reply was awaited
  kStatusNoAnswer = 65535,
};

// The one-line text of a status; empty for a value without one.
std::string CodecStatusText(uint16_t status);

uint16_t obrab_buf_readHR_R740(LinkParams link, const uint8_t* rx, int rxHigh, uint16_t start,
                               uint16_t count, DeviceImage& image);
uint16_t obrab_buf_readIR_R740(LinkParams link, const uint8_t* rx, int rxHigh, uint16_t start,
                               uint16_t count, DeviceImage& image);
uint16_t obrab_buf_writeHR_R740(LinkParams link, const uint8_t* rx, int rxHigh, uint16_t start,
                                uint16_t count, DeviceImage& image);

// Puts a holding register's value into its image field, as a read of it would; for the
// handlers that copy a confirmed write into the image. Registers without a field are ignored.
void StoreHoldingRegister(DeviceImage& image, uint16_t reg, uint16_t value);

// Decodes a display-board packet; link.rxCount holds the bytes received.
uint16_t obrab_buf_write_fromUart2_R740_Tablo(LinkParams link, const uint8_t* buffer, int high,
                                              uint32_t& DisplayValue);
