// The records that the port, Modbus and codec libraries exchange with the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/port_timeouts.h"

// Field order and widths are those of the link record the libraries agree on; the port name
// pointer and the handle are native width.
struct LinkParams {
  const char* portName = nullptr;  // zero-terminated; interned by the link layer, never freed
  uint8_t portNumber = 0;          // digits after "COM" (monitor link only)
  uint8_t pad0[3] = {0, 0, 0};
  uint32_t baud = 0;
  uint8_t address = 0;
  uint8_t speedCode = 0;
  uint8_t parity = 0;  // 0 none, 1 odd, 2 even
  uint8_t stopBits = 0;
  uint8_t dataBits = 0;
  uint8_t pad1[3] = {0, 0, 0};
  uint32_t reserved0 = 0;
  uint8_t reserved1 = 0;  // the master's word to the codec on the port: kIo... below
  uint8_t libParam = 0;
  uint8_t txCount = 0;
  uint8_t rxCount = 0;
  intptr_t handle = -1;  // file descriptor of the open port, -1 when closed
};

// How the port did in the last request, left by the Modbus master for the codec.
constexpr uint8_t kIoOk = 0;
constexpr uint8_t kIoWriteFailed = 1;
constexpr uint8_t kIoReadFailed = 2;

// Storage that initComPort fills with the port's line settings; the program never reads it.
struct PortDcb {
  uint8_t storage[28] = {};
};

static_assert(offsetof(LinkParams, portNumber) == sizeof(void*), "link record layout");
static_assert(offsetof(LinkParams, baud) == sizeof(void*) + 4, "link record layout");
static_assert(offsetof(LinkParams, address) == sizeof(void*) + 8, "link record layout");
static_assert(offsetof(LinkParams, dataBits) == sizeof(void*) + 12, "link record layout");
static_assert(offsetof(LinkParams, libParam) == sizeof(void*) + 21, "link record layout");
static_assert(offsetof(LinkParams, rxCount) == sizeof(void*) + 23, "link record layout");
static_assert(sizeof(PortDcb) == 28, "device-control storage");

constexpr int kLinkBufferHigh = 63;  // highest index of a link's tx and rx buffers
