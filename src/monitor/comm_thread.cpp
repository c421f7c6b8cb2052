#include "monitor/comm_thread.h"

#include <cstring>

#include "lib/devicecodec/devicecodec.h"
#include "link/main_link.h"
#include "monitor/meter_decode.h"
#include "monitor/monitor_port.h"
#include "platform/serial_handle.h"

TCommThread1* CommThread1 = nullptr;

namespace {

// One packet's read: the first byte within the time-outs' window, then the rest, which has
// time enough to arrive whole however late in the window the packet began. Ends early at a
// gap, as a read of the time-outs does. False when the port failed.
bool ReadPacket(uint8_t* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  uint32_t first = 0;
  if (!ReadFile(ThreadPortHandle, buffer, 1, &first)) return false;
  if (first == 0) return true;
  uint32_t rest = 0;
  const bool ok = ReadFile(ThreadPortHandle, buffer + 1, size - 1, &rest);
  *got = 1 + rest;
  return ok;
}

QString RecvText(uint32_t count) {
  return QStringLiteral("recv: ") + QString::number(count) + QStringLiteral(" bytes...");
}

float FloatOfBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

void TCommThread1::Execute() {
  const uint32_t size = MonitorPacketLength(MeterMode);
  for (;;) {
    uint32_t modemStatus = 0;
    if (!GetCommModemStatus(ThreadPortHandle, &modemStatus)) return;
    uint8_t local[kReceiveBufferSize] = {};
    uint32_t got = 0;
    if (!ReadPacket(local, size, &got)) return;
    emit received(RecvText(got));
    if (got > 0) {
      std::memcpy(ReceiveBuffer, local, got);
      MonitorLink.rxCount = static_cast<uint8_t>(got);
      if (MeterMode == 0) {
        if (obrab_buf_write_fromUart2_R740_Tablo(MonitorLink, ReceiveBuffer, kReceiveBufferSize - 1,
                                                 DisplayValue) == 0) {
          Uart2DataReceived = 1;
          Uart2Value = FloatOfBits(DisplayValue);
        }
      } else if (DecodeMeterPacket(MonitorLink, ReceiveBuffer) == 0) {
        Uart2DataReceived = 1;
        Uart2Value = MeterValues[ValueChoice == 1 ? 1 : ValueChoice == 2 ? 2 : 0];
      }
      ReceivedCount = got;
      emit received(RecvText(got));
    }
    if (isInterruptionRequested()) {
      publish();
      emit endedOnRequest();
      return;
    }
  }
}
