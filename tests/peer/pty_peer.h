// A pseudo-terminal whose far end is served by libmodbus as an RTU slave, or by a hand-made
// responder for the faults libmodbus cannot produce. Our master opens slavePath().
#pragma once

#include <modbus.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "temp_runtime_dir.h"

class PtyPeer {
 public:
  using Responder = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& request)>;

  explicit PtyPeer(int slaveAddress = 1);
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& slavePath() const { return slave_path_; }
  bool ok() const { return ok_; }
  modbus_mapping_t* registers() { return mapping_; }

  // Serves requests with libmodbus until Stop.
  void ServeModbus();
  // Answers each request with what the responder makes of it (nothing for an empty reply).
  void ServeRaw(Responder responder);
  // Nothing answers.
  void Stop();
  // Bytes on their way to our master, ahead of any request.
  void Inject(const std::vector<uint8_t>& bytes);
  // The far end goes away, as an unplugged adapter does: our open port is hung up. From the
  // test's thread after Stop, or from a responder.
  void Vanish();

 private:
  void ModbusLoop();
  void RawLoop(Responder responder);

  int master_ = -1;
  int keep_slave_ = -1;  // keeps the far end up while our master closes and reopens
  std::string slave_path_;
  bool ok_ = false;
  modbus_t* ctx_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
