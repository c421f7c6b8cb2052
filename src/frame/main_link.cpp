/*
 * Defines the window's links, their settings, the address speed table and the device image as
 * globals. The wrappers forward to MainLink, and ResetWindowLinks returns all of these to their
 * start values.
 */
#include "frame/main_link.h"

DeviceImage Image = {};
Link MainLink(&Image, 8, 9);
Link MonitorLink;
LinkSettingsRec LinkSettings;
LinkSettingsRec MonitorSettings;
// Static storage starts this table at zero.
uint8_t AddressSpeedTable[regtable::kLastAddress + 1];

void ResetWindowLinks() {
  MainLink.reset(8, 9);
  MonitorLink.reset();
  LinkSettings = LinkSettingsRec{};
  MonitorSettings = LinkSettingsRec{};
  Image = DeviceImage{};
  for (uint8_t& code : AddressSpeedTable) code = 0;
}

std::string StatusText(uint16_t status) { return MainLink.statusText(status); }

std::string PacketRequestLine() { return MainLink.packetRequestLine(); }

std::string PacketReplyLine() { return MainLink.packetReplyLine(); }

uint32_t OpenLink() { return MainLink.openAsSet(); }

void CloseLink() { MainLink.close(); }

uint16_t ProbeAddress(uint8_t address, ProbeWait wait) { return MainLink.probeOnce(address, wait); }

void SetExchangeObserver(ExchangeObserver observer, void* context) {
  MainLink.setObserver(observer, context);
}
