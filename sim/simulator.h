// The simulated R740TM transducer: Modbus RTU slave on one pseudo-terminal (RS-485), its
// UART2 output on another, both published in the per-user port directory. Runs on its own
// thread; every public member may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/measurement.h"

namespace sim {

struct DeviceConfig {
  uint8_t address = 1;
  uint32_t baud = 9600;
};

struct RequestRecord {
  uint8_t address = 0;
  uint8_t function = 0;
  uint16_t start = 0;
  uint16_t count = 0;
  bool answered = false;  // a device sent (or is about to send) a reply
  uint32_t baud = 0;      // the master's speed as the pseudo-terminal showed it
  // What a write request carried, in register order.
  std::vector<uint16_t> values;
};

class Simulator {
 public:
  struct Options {
    std::string name = "r740tm-sim";    // port names: NAME-rs485 and NAME-uart2
    std::string stateFile;              // EEPROM store; empty: nothing survives a restart
    std::vector<DeviceConfig> devices;  // empty: one device, address 1, 9600 baud
    // Line timing: a reply streams out at the line's rate after the request's time on the
    // wire and the turnaround, and a pause longer than the device's byte gap ends a request.
    bool wireTime = false;
    int turnaroundMs = -1;  // pause before a reply; -1: the device's own with wire time, else 0
    // A USB adapter's latency timer on the master's side: reply bytes are held and handed over
    // in chunks, at most this many ms after the first of a chunk arrived; 0 for none.
    int adapterLatencyMs = 0;
    double level = 50.0;              // input level, % of the range
    bool noise = true;                // a little noise on the measured values
    std::vector<std::string> faults;  // fault rules, as the "fault" command takes them
    // Measurement errors, "input|out1|out2:GAIN[,OFFSET]", as the "error" command takes them.
    std::vector<std::string> errors;
    // Ethernet gateways in front of the RS-485 line, "HOST:PORT" or "PORT" (loopback; 0 takes
    // a free port); empty for none. tcp speaks Modbus TCP, rtuTcp passes RTU frames.
    std::string tcp;
    std::string rtuTcp;
    // How long the Modbus TCP gateway waits for a reply's first byte on the line.
    int gatewayTimeoutMs = 50;
  };

  Simulator();
  explicit Simulator(Options options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Creates both ptys, publishes them and starts the thread.
  bool start(std::string* error);
  // Stops the thread and removes the links; also done by the destructor.
  void stop();
  bool running() const;

  // Entry names in the port directory (what the tool's port list shows) and device paths.
  std::string rs485Name() const;
  std::string uart2Name() const;
  std::string rs485Path() const;
  std::string uart2Path() const;
  std::string rs485Link() const;  // full path of the published link
  // The TCP ports the gateways listen on; 0 for a gateway not asked for.
  uint16_t tcpPort() const;
  uint16_t rtuTcpPort() const;
  std::string uart2Link() const;

  // One control-channel command; returns its output (lines ending in '\n').
  std::string command(const std::string& line);
  static std::string commandHelp();

  std::vector<RequestRecord> requests() const;
  void clearRequests();
  // Waits until at least count requests are logged; false on time-out.
  bool waitForRequests(size_t count, int timeoutMs) const;

  // A unit joins the line as a new one comes from the factory: default settings at
  // config's address and speed, and a calibration (HR 12-27) of its own, unlike every other
  // unit's. false with the reason when the address is taken or the line setting is not one
  // the device has.
  bool connect(const DeviceConfig& config, std::string* error);

  // Holding registers of the device that answers at address now; false when there is none
  // (or the register is not in the map). set stores without checks, and a new RS-485
  // setting takes effect at once.
  bool getRegister(uint8_t address, uint16_t reg, uint16_t* value) const;
  bool setRegister(uint8_t address, uint16_t reg, uint16_t value);
  // The model's values for the device now, without noise.
  bool measurement(uint8_t address, Measurement* out) const;
  // An input register held at a value answers with it instead of the model's, until it is
  // released; false when there is no device at address or reg is no input register.
  bool holdInput(uint8_t address, uint16_t reg, uint16_t value);
  void releaseInput(uint8_t address, uint16_t reg);
  void releaseInputs();

  void setLevel(double percent);
  double level() const;
  void setNoise(bool on);

  // Faults apply to every device; the first one that matches a request acts.
  bool addFault(const std::string& rule, std::string* error);
  void clearFaults();
  std::vector<std::string> faults() const;

  uint64_t uart2PacketsSent() const;
  // Received bytes dropped because no request frame could hold them.
  uint64_t bytesDropped() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
