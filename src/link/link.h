// The program's link records, buffers, speed tables, status texts and transactions.
#pragma once

#include <cstdint>
#include <string>

#include "lib/device/device_image.h"
#include "lib/device/speed_table.h"
#include "lib/portlib/link_params.h"

// Configured values of a link, as the settings file keeps them.
struct LinkSettingsRec {
  std::string portName = "COM1";
  uint8_t address = 1;
  uint32_t baud = 9600;
  uint8_t speedCode = 2;
  uint8_t parity = 0;
  uint8_t stopBits = 1;
};

struct LastRequestRec {
  uint8_t function = 0;
  uint16_t start = 0;
};

extern LinkParams MainLink;
extern LinkParams MonitorLink;
extern PortTimeouts MainTimeouts;
extern PortTimeouts MonitorTimeouts;
extern PortDcb MainDcb;     // the main window's transactions
extern PortDcb SearchDcb;   // the search probes
extern PortDcb MonitorDcb;  // the monitor port
extern uint8_t TxBuffer[64];
extern uint8_t RxBuffer[64];
extern LinkSettingsRec LinkSettings;
extern LinkSettingsRec MonitorSettings;
extern LastRequestRec LastRequest;
extern uint8_t AddressSpeedTable[248];  // index = address 1..247; speed code, 0 = unknown

// The program-wide device image; all zeros at start.
extern DeviceImage Image;

// The text of a status value; empty for a value without one.
std::string StatusTexts(uint16_t status);
// The status line: head from LastRequest, the text, the RX count and the reply bytes.
std::string StatusText(uint16_t status);

// Points a link record's port name at a copy of the name that lives for the whole run.
void SetLinkPortName(LinkParams& link, const std::string& name);

void ComputeTimeouts(uint8_t speedCode, uint8_t byteCount, PortTimeouts& timeouts);
uint32_t OpenLink();
void CloseLink();
// How long a probe waits for the first byte of an answer: the full budget of the time-outs, or
// (for the searches, where the wait for silence is the whole cost) what the line's answered
// exchanges showed it needs.
enum class ProbeWait { Full, Learned };
uint16_t ProbeAddress(uint8_t address, ProbeWait wait = ProbeWait::Full);

// The two lines of the packet view: the request ("нет сообщений" when none) and the reply
// (bytes then " dl=" and the count, "нет ответа" when none).
std::string PacketRequestLine();
std::string PacketReplyLine();
