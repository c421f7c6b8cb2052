// The window's links and the functions its handlers call on them: MainLink to the
// transducer, MonitorLink to the UART2 monitor port, the settings they are opened with and
// the device image MainLink fills. The command-line tool makes Links of its own.
#pragma once

#include <cstdint>
#include <string>

#include "device/device_image.h"
#include "device/register_table.h"
#include "link/link.h"

// Configured values of a link, as the settings file keeps them.
struct LinkSettingsRec {
  std::string portName = "COM1";
  uint8_t address = 1;
  uint32_t baud = 9600;
  uint8_t speedCode = 2;
  uint8_t parity = 0;
  uint8_t stopBits = 1;
};

// The window's two links, the names the window's handlers use.
extern Link MainLink;     // the transducer on RS-485
extern Link MonitorLink;  // the UART2 monitor port
extern LinkSettingsRec LinkSettings;
extern LinkSettingsRec MonitorSettings;
// Index: the address; value: its speed code, 0 = unknown.
extern uint8_t AddressSpeedTable[regtable::kLastAddress + 1];

// The window's device image; all zeros at start. MainLink fills it.
extern DeviceImage Image;

// The links closed, and they, the line settings, the address table and the device image as
// the program starts with them: the main window begins and ends with this.
void ResetWindowLinks();

// MainLink's status line (see Link::statusText).
std::string StatusText(uint16_t status);

// MainLink opened with its time-outs as they stand, and closed.
uint32_t OpenLink();
void CloseLink();
// A probe of MainLink at another address (see Link::probe).
uint16_t ProbeAddress(uint8_t address, ProbeWait wait = ProbeWait::Full);

// MainLink's packet view.
std::string PacketRequestLine();
std::string PacketReplyLine();
