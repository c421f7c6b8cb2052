// Serial port library: port list, time-outs, opening and configuring a port, error texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portlib/link_params.h"

// Codes returned by initComPort; 0 means the port is open.
enum PortError : uint32_t {
  kPortOk = 0,
  kPortNoName = 1,        // the link record names no port
  kPortNotFound = 2,      // no such device
  kPortAccessDenied = 3,  // permission denied
  kPortBusy = 4,          // locked by another program
  kPortNotSerial = 5,     // not a terminal device
  kPortBadBaud = 6,       // speed not supported
  kPortBadParity = 7,     // parity not supported
  kPortBadStopBits = 8,   // stop bits not supported
  kPortBadDataBits = 9,   // data bits not supported
  kPortSetupFailed = 10,  // the driver refused the settings
  kPortOpenFailed = 11,   // any other failure of open()
  kPortAlreadyOpen = 12,  // the link record still holds an open handle
};

// Real serial devices, then the entries of the per-user port directory. The list lives until
// the process ends.
const std::vector<std::string>& fGetComPorts();

// The per-user port directory ($XDG_RUNTIME_DIR/r740tm/ports, else /tmp/r740tm-<uid>/ports).
std::string PortDirectory();
// Creates the port directory (mode 0700) when missing; false when it cannot be made safe.
bool EnsurePortDirectory(std::string* error = nullptr);
// The device path a port name stands for (see initComPort).
std::string ResolvePortName(const std::string& name);
// True for an entry of the port directory whose publisher has gone: its lock file
// (the entry's name followed by ".lock") exists and no process holds the lock. An entry
// without a lock file, and any name outside the directory, is never stale.
bool PortIsStale(const std::string& name);

void vichTimeOuts(uint8_t speedCode, uint8_t byteCount, PortTimeouts& timeouts);

// Extra time granted to the first reply byte on top of the handle's time-outs, for peers that
// answer late for reasons of their own (a loaded test machine, a network serial server).
// 0 by default; process-wide.
void SetReplyLatencyAllowance(uint32_t milliseconds);
uint32_t ReplyLatencyAllowance();

// Opens and configures the port that link.portName names; on 0 link.handle holds the
// descriptor and the time-outs are kept with it until CloseHandle.
uint32_t initComPort(LinkParams& link, PortDcb& dcb, uint32_t RIT, uint32_t RTTM, uint32_t RTTC,
                     uint32_t WTTM, uint32_t WTTC);

// A readable Russian description of an initComPort code (UTF-8); the text names the port of
// the last failed open. The text stays valid until the next call in the same thread.
const char* err_initPort(uint32_t code);

// The time-outs kept with an open handle; false for a handle that initComPort did not open.
bool HandleTimeouts(intptr_t handle, PortTimeouts& timeouts);
