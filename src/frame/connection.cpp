/*
 * Holds the window's links, their line settings and the device image. The Set calls keep each
 * setting and MainLink's copy equal, while the Adopt calls copy settings into MainLink only.
 * NoteExchange records each exchange, stamps the time of each intact reply and calls
 * ExchangeNoted.
 */
#include "frame/connection.h"

#include <chrono>

#include "device/speed_table.h"

Connection::Connection() : MainLink(&Image, 8, 9) {}

// This also forgets the last exchange, so a fresh window names no line until its first exchange.
void Connection::ResetWindowLinks() {
  MainLink.reset(8, 9);
  MonitorLink.reset();
  LinkSettings = LineSettings{};
  MonitorSettings = LineSettings{};
  Image = DeviceImage{};
  for (uint8_t& code : AddressSpeedTable) code = 0;
  LastExchangeAddress = 0;
  LastGoodExchangeMs = 0;
}

void Connection::SetAddress(uint8_t address) { LinkSettings.address = MainLink.address = address; }

void Connection::SetSpeed(uint8_t speedCode) {
  // The code indexes SpeedTable, so the baud and the speed code change together.
  LinkSettings.baud = MainLink.baud = SpeedTable[speedCode];
  LinkSettings.speedCode = MainLink.speedCode = speedCode;
}

void Connection::SetBaud(uint32_t baud) { LinkSettings.baud = MainLink.baud = baud; }

void Connection::SetParity(uint8_t parity) { LinkSettings.parity = MainLink.parity = parity; }

void Connection::SetStopBits(uint8_t stopBits) {
  LinkSettings.stopBits = MainLink.stopBits = stopBits;
}

void Connection::AdoptSpeed() {
  MainLink.baud = LinkSettings.baud;
  MainLink.speedCode = LinkSettings.speedCode;
}

void Connection::AdoptParity() { MainLink.parity = LinkSettings.parity; }

void Connection::AdoptStopBits() { MainLink.stopBits = LinkSettings.stopBits; }

std::string Connection::StatusText(uint16_t status) const { return MainLink.statusText(status); }

std::string Connection::PacketRequestLine() const { return MainLink.packetRequestLine(); }

std::string Connection::PacketReplyLine() const { return MainLink.packetReplyLine(); }

uint32_t Connection::OpenLink() { return MainLink.openAsSet(); }

void Connection::CloseLink() { MainLink.close(); }

uint16_t Connection::ProbeAddress(uint8_t address, ProbeWait wait) {
  // A probe counts as an exchange, so the window names the probed address as the line its values
  // came from.
  const uint16_t status = MainLink.probeOnce(address, wait);
  NoteExchange(address, status);
  return status;
}

void Connection::NoteExchange(uint8_t address, uint16_t status) {
  LastExchangeAddress = address;
  // Only status 0, an intact reply, moves the time; a failed exchange still changes the address.
  if (status == 0) {
    LastGoodExchangeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  }
  if (ExchangeNoted) ExchangeNoted(address);
}

void Connection::SetExchangeObserver(ExchangeObserver observer, void* context) {
  MainLink.setObserver(observer, context);
}
