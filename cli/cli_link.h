// The command-line tool's own link to one transducer: link record, buffers and device image,
// on the shared port, Modbus and codec libraries.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "lib/device/device_image.h"
#include "lib/portlib/link_params.h"

namespace cli {

struct LineSettings {
  std::string port = "COM1";
  uint8_t address = 1;
  uint32_t baud = 9600;
  uint8_t parity = 0;  // 0 none, 1 odd, 2 even
  uint8_t stopBits = 1;
  uint32_t timeoutMs = 0;  // wait for a reply; 0: the time-out the speed and frame size give
  int retries = 0;         // more tries of a read whose reply was lost or damaged
};

// Requests and bytes on the wire since the last reset, for the benchmarks.
struct ExchangeCounts {
  uint64_t exchanges = 0;
  uint64_t bytes = 0;  // request and reply bytes
};
ExchangeCounts& Exchanges();

class Link {
 public:
  explicit Link(const LineSettings& settings);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Opens the port with the time-outs for frames of byteCount bytes at the link's speed
  // (32 for ordinary exchanges, 8 for search probes); 0 or an initComPort code.
  uint32_t open(uint8_t byteCount = 32);
  void close();
  bool isOpen() const { return link_.handle >= 0; }
  // The text of the last failed open.
  std::string openError(uint32_t code) const;

  // One exchange each; the codec's status. Reads retry once after a cut reply, and the
  // settings' retries more times after any reply that is lost or damaged; writes never.
  uint16_t readHolding(uint16_t start, uint16_t count);
  uint16_t readInput(uint16_t start, uint16_t count);
  uint16_t writeRegister(uint16_t reg, uint16_t value);
  uint16_t writeTwoRegisters(uint16_t reg, uint32_t value);
  // A read of HR 2048 at the given address; the link's own address is kept.
  // learnedWait: wait for an answer only as long as this line's answered exchanges showed it
  // needs (a scan); otherwise the full time-outs (a check that an address is free).
  uint16_t probe(uint8_t address, bool learnedWait = false);

  // Line settings; a change takes effect at the next open (an open link is reopened).
  const LineSettings& settings() const { return settings_; }
  uint32_t setAddress(uint8_t address);
  uint32_t setBaud(uint32_t baud);
  uint32_t setParity(uint8_t parity);
  uint32_t setStopBits(uint8_t stopBits);

  // A holding register's word as the last good read of it carried, the whole 16 bits (the
  // image keeps only the low byte of some); false when none was read.
  bool holdingWord(uint16_t reg, uint16_t* value) const;

  DeviceImage& image() { return image_; }
  const LinkParams& params() const { return link_; }

 private:
  uint32_t reopen();
  uint16_t read(uint8_t function, uint16_t start, uint16_t count);
  void count();

  LineSettings settings_;
  LinkParams link_;
  PortDcb dcb_;
  PortTimeouts timeouts_;
  uint8_t byteCount_ = 32;
  uint8_t tx_[64] = {};
  uint8_t rx_[64] = {};
  DeviceImage image_ = {};
  std::map<uint16_t, uint16_t> holding_;
};

// A status as a line for the user: the codec's text and the number.
std::string StatusLine(uint16_t status);

}  // namespace cli
