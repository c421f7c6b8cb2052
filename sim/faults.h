// Switchable line faults: what happens to a reply instead of, or on top of, the normal one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class FaultKind { Silent, BadCrc, OtherAddress, Exception, Truncated, Late, Noise };

struct Fault {
  FaultKind kind = FaultKind::Silent;
  int arg = 0;               // exception code, bytes kept, delay ms, noise bytes
  bool everyRequest = true;  // else only requests that touch first..last
  uint16_t first = 0;
  uint16_t last = 0;
  uint8_t address = 0;      // 0: requests to any address, else only to this one
  int times = -1;           // requests it still acts on; -1: no limit
  bool writesOnly = false;  // only write requests (functions 6 and 16)
  int after = 0;            // matching requests still let through before it acts

  bool applies(uint16_t start, uint16_t count) const;
  // Also checks the address, the function and the count left; true uses up one of the count.
  bool takes(uint8_t requestAddress, uint16_t start, uint16_t count, uint8_t function = 0);
};

// "KIND[:N] [FIRST[-LAST]] [addr=A] [times=N] [after=N] [writes]", KIND one of silent, badcrc,
// otheraddr, exception (N = code, default 4), truncate (N = bytes kept, default half), late (N =
// ms, default 1000), noise (N = bytes, default 3). False with a message on a bad rule.
bool ParseFault(const std::string& rule, Fault* fault, std::string* error);
std::string FaultText(const Fault& fault);

extern const char kFaultHelp[];

// What a fault makes of a reply that the device would send.
struct FaultedReply {
  bool send = true;
  std::vector<uint8_t> bytes;
  int extraDelayMs = 0;
};

// request: the frame received; reply: the normal reply (CRC included).
FaultedReply ApplyFault(const Fault* fault, const std::vector<uint8_t>& request,
                        std::vector<uint8_t> reply);

}  // namespace sim
