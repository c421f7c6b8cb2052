// One transducer on the line: its registers, the line settings in force, and the Modbus
// RTU slave that answers a request frame.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/measurement.h"
#include "sim/registers.h"

namespace sim {

struct LineSettings {
  uint8_t address = 1;
  uint8_t speedCode = 2;
  uint8_t parity = 0;
  uint8_t stopBits = 1;
};

// What a request did to the device.
struct RequestResult {
  std::vector<uint8_t> reply;  // CRC included; empty for a broadcast
  bool eepromStore = false;    // HR 7 = 85 was written
  bool lineChanged = false;    // an RS-485 setting was written: adopt it after the reply
  bool uart2Changed = false;   // HR 10 or the pause was written: start the packet clock anew
};

// Address, function, start and count of a frame (start and count 0 where it has none).
struct RequestHead {
  uint8_t address = 0;
  uint8_t function = 0;
  uint16_t start = 0;
  uint16_t count = 0;
};
RequestHead ParseHead(const std::vector<uint8_t>& frame);

// HR 10 (UART2 on) and the UART2 pause: a new value starts the packet clock anew.
bool IsUart2Clock(uint16_t reg);

// Bytes a request frame takes, judged from its first bytes: 0 while too few have come to
// tell, -1 for a function whose length only the gap after it shows.
int ExpectedRequestLength(const uint8_t* data, size_t size);

class Device {
 public:
  Device(uint8_t address, uint8_t speedCode);

  HoldingRegisters& registers() { return hr_; }
  const HoldingRegisters& registers() const { return hr_; }
  const LineSettings& line() const { return line_; }
  // Takes the RS-485 settings from the registers.
  void adoptLine();

  // frame: a whole request with a good CRC, for this device's address or broadcast (no
  // reply). measure is called only when input registers are read.
  RequestResult handle(const std::vector<uint8_t>& frame,
                       const std::function<Measurement()>& measure);

 private:
  RequestResult execute(const std::vector<uint8_t>& frame,
                        const std::function<Measurement()>& measure);

  HoldingRegisters hr_;
  LineSettings line_;
};

}  // namespace sim
