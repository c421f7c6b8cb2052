// Helpers for the simulator's tests: a private port directory, a raw master line on a
// pseudo-terminal, and a libmodbus master.
#pragma once

#include <gtest/gtest.h>
#include <modbus.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "temp_runtime_dir.h"

namespace simtest {

using ::TempRuntimeDir;

// The master's end of a line, raw bytes, as a program opening the port would see it.
class RawLine {
 public:
  RawLine(const std::string& path, uint32_t baud, int stopBits = 1);
  ~RawLine();
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void send(const std::vector<uint8_t>& bytes);
  // Reads until want bytes came or the line stayed quiet for quietMs after the first byte
  // (or totalMs passed without any).
  std::vector<uint8_t> receive(size_t want, int totalMs = 3000, int quietMs = 150);
  void dropUnread();

 private:
  int fd_ = -1;
};

// A request frame with its CRC.
std::vector<uint8_t> Frame(std::vector<uint8_t> body);
std::vector<uint8_t> ReadRequest(uint8_t address, uint8_t function, uint16_t start, uint16_t count);
std::vector<uint8_t> WriteRequest(uint8_t address, uint16_t reg, uint16_t value);

struct ModbusCloser {
  void operator()(modbus_t* ctx) const;
};
using Modbus = std::unique_ptr<modbus_t, ModbusCloser>;
// A connected libmodbus RTU master (8N1 unless told) with the given reply time-out.
Modbus Master(const std::string& path, uint32_t baud, int slave, int stopBits = 1,
              int timeoutMs = 1500);

// A started simulator in a private port directory.
class SimTest : public ::testing::Test {
 protected:
  void StartSim(sim::Simulator::Options options = {});
  void TearDown() override;

  TempRuntimeDir runtime_;
  std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace simtest
