// The window's connection to the device: MainLink to the transducer, MonitorLink to the
// UART2 monitor port, the settings they are opened with, the speed each address answered at
// and the device image MainLink fills, with the calls the window's handlers make on them.
// The main window owns one; pages reach it through the frame. The command-line tool makes
// Links of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/device_image.h"
#include "device/register_table.h"
#include "link/link.h"

class Connection {
 public:
  Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The device image; all zeros at start. MainLink fills it, so it comes first.
  DeviceImage Image = {};
  Link MainLink;                 // the transducer on RS-485
  Link MonitorLink;              // the UART2 monitor port
  LineSettings LinkSettings;     // MainLink's, as the settings file keeps them
  LineSettings MonitorSettings;  // MonitorLink's
  // Index: the address; value: its speed code, 0 = unknown.
  uint8_t AddressSpeedTable[regtable::kLastAddress + 1] = {};

  // The links closed, and they, the line settings, the address table and the device image
  // as the program starts with them: the main window begins and ends with this.
  void ResetWindowLinks();

  // The main line's settings and MainLink together: the next exchange uses them.
  void SetAddress(uint8_t address);
  void SetSpeed(uint8_t speedCode);  // the baud of the speed table's code
  void SetBaud(uint32_t baud);       // the baud only; the speed codes stay
  void SetParity(uint8_t parity);
  void SetStopBits(uint8_t stopBits);
  // MainLink takes what the settings hold, once a test open at its old values passed.
  void AdoptSpeed();
  void AdoptParity();
  void AdoptStopBits();

  // MainLink's status line (see Link::statusText).
  std::string StatusText(uint16_t status) const;

  // MainLink opened with its time-outs as they stand, and closed.
  uint32_t OpenLink();
  void CloseLink();
  // A probe of MainLink at another address (see Link::probe).
  uint16_t ProbeAddress(uint8_t address, ProbeWait wait = ProbeWait::Full);

  // MainLink's packet view.
  std::string PacketRequestLine() const;
  std::string PacketReplyLine() const;

  // MainLink's exchange watcher; nullptr removes it.
  void SetExchangeObserver(ExchangeObserver observer, void* context);

  // Every exchange on MainLink, told here by whoever made it, so that the window can name
  // the line every value came from.
  void NoteExchange(uint8_t address, uint16_t status);
  uint8_t LastExchangeAddress = 0;  // 0: no exchange yet
  int64_t LastGoodExchangeMs = 0;   // system clock, ms since 1970; 0: no intact reply yet
  std::function<void(uint8_t address)> ExchangeNoted;
};
