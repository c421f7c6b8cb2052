// Link records, buffers, speed tables, status texts and the transactions on the main link.
#include "link/link.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "lib/device/register_map.h"
#include "lib/devicecodec/devicecodec.h"
#include "lib/modbuslib/modbuslib.h"
#include "lib/portlib/portlib.h"
#include "link/exchange_watch.h"
#include "platform/serial_handle.h"

namespace {
// Base record of both links: 8 data bits and the given starting byte counts.
LinkParams StartLink(uint8_t txCount, uint8_t rxCount) {
  LinkParams link;
  link.dataBits = 8;
  link.libParam = 20;
  link.txCount = txCount;
  link.rxCount = rxCount;
  return link;
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
  std::string out;
  char cell[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(cell, sizeof cell, "%.2X ", bytes[i]);
    out += cell;
  }
  return out;
}

// Clamps a byte count to the buffer, so a count above 64 prints only the 64 bytes it holds.
size_t InBuffer(uint8_t count) { return count < sizeof RxBuffer ? count : sizeof RxBuffer; }
}  // namespace

// Starting counts of 8 and 9 mean the packet lines show buffer bytes even before the first
// exchange.
LinkParams MainLink = StartLink(8, 9);
LinkParams MonitorLink = StartLink(0, 0);
PortTimeouts MainTimeouts;
PortTimeouts MonitorTimeouts;
PortDcb MainDcb;
PortDcb SearchDcb;
PortDcb MonitorDcb;
uint8_t TxBuffer[64];
uint8_t RxBuffer[64];
LinkSettingsRec LinkSettings;
LinkSettingsRec MonitorSettings;
LastRequestRec LastRequest;
uint8_t AddressSpeedTable[248];
DeviceImage Image = {};

std::string StatusTexts(uint16_t status) { return CodecStatusText(status); }

std::string StatusText(uint16_t status) {
  char head[16];
  // The head for function 3 at start 16 is " 03 0010 "; the count and reply bytes follow the text,
  // as "5:01 03 02 00 2A ".
  std::snprintf(head, sizeof head, " %.2X %.4X ", LastRequest.function, LastRequest.start);
  return head + StatusTexts(status) + std::to_string(MainLink.rxCount) + ":" +
         HexBytes(RxBuffer, InBuffer(MainLink.rxCount));
}

std::string PacketRequestLine() {
  if (MainLink.txCount == 0) return "нет сообщений";
  return HexBytes(TxBuffer, InBuffer(MainLink.txCount));
}

std::string PacketReplyLine() {
  if (MainLink.rxCount == 0) return "нет ответа";
  return HexBytes(RxBuffer, InBuffer(MainLink.rxCount)) + " dl=" + std::to_string(MainLink.rxCount);
}

void SetLinkPortName(LinkParams& link, const std::string& name) {
  static std::mutex mutex;
  static std::set<std::string> names;  // nodes never move, so the pointers stay valid
  std::lock_guard<std::mutex> lock(mutex);
  // A repeated name reuses the stored copy.
  link.portName = names.insert(name).first->c_str();
}

void ComputeTimeouts(uint8_t speedCode, uint8_t byteCount, PortTimeouts& timeouts) {
  vichTimeOuts(speedCode, byteCount, timeouts);
}

uint32_t OpenLink() {
  return initComPort(MainLink, MainDcb, MainTimeouts.RIT, MainTimeouts.RTTM, MainTimeouts.RTTC,
                     MainTimeouts.WTTM, MainTimeouts.WTTC);
}

void CloseLink() {
  CloseHandle(MainLink.handle);
  // The descriptor number may be handed to another port next; never close it twice.
  MainLink.handle = -1;
}

// Borrows MainLink for one read of a single holding register at another address, then restores the
// configured address. The watcher is told before the restore, so its record names the probed
// address; the status returned is the codec's.
uint16_t ProbeAddress(uint8_t address, ProbeWait wait) {
  const uint8_t saved = MainLink.address;
  MainLink.address = address;
  if (wait == ProbeWait::Learned) {
    mbProbe_registers(reg::kReadHolding, reg::HR_int_sysnum, 1, TxBuffer, kLinkBufferHigh, RxBuffer,
                      kLinkBufferHigh, MainLink);
  } else {
    mbRead_registers(reg::kReadHolding, reg::HR_int_sysnum, 1, TxBuffer, kLinkBufferHigh, RxBuffer,
                     kLinkBufferHigh, MainLink);
  }
  const uint16_t status =
      obrab_buf_readHR_R740(MainLink, RxBuffer, kLinkBufferHigh, reg::HR_int_sysnum, 1, Image);
  NoteExchange(reg::kReadHolding, reg::HR_int_sysnum, 1, status);
  MainLink.address = saved;
  return status;
}
