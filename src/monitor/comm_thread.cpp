#include "monitor/comm_thread.h"

#include <cstring>

#include "devicecodec/devicecodec.h"
#include "monitor/monitor_port.h"
#include "platform/serial_handle.h"

TCommThread1* CommThread1 = nullptr;

namespace {

// One packet's read: the first byte within the time-outs' window, then the rest, which has
// time enough to arrive whole however late in the window the packet began. Ends early at a
// gap, as a read of the time-outs does. False when the port failed.
bool ReadPacket(const MonitorJob& job, uint8_t* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  uint32_t first = 0;
  if (!ReadFile(job.handle, job.timeouts, buffer, 1, &first)) return false;
  if (first == 0) return true;
  uint32_t rest = 0;
  const bool ok = ReadFile(job.handle, job.timeouts, buffer + 1, size - 1, &rest);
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

TCommThread1::TCommThread1(const MonitorJob& job, QObject* parent) : QThread(parent), job_(job) {
  outcome_.records = job.records;
}

void TCommThread1::Execute() {
  MonitorRecords& r = outcome_.records;
  const uint32_t size = MonitorPacketLength(job_.meterMode);
  // The link record the decoders check a read against.
  LinkParams link;
  link.address = job_.address;
  const int choice = job_.valueChoice == 1 ? 1 : job_.valueChoice == 2 ? 2 : 0;
  for (;;) {
    uint32_t modemStatus = 0;
    if (!GetCommModemStatus(job_.handle, &modemStatus)) return;
    uint8_t local[kReceiveBufferSize] = {};
    uint32_t got = 0;
    if (!ReadPacket(job_, local, size, &got)) return;
    emit received(RecvText(got));
    if (got > 0) {
      std::memcpy(r.ReceiveBuffer, local, got);
      link.rxCount = static_cast<uint8_t>(got);
      if (job_.meterMode == 0) {
        if (obrab_buf_write_fromUart2_R740_Tablo(link, r.ReceiveBuffer, kReceiveBufferSize - 1,
                                                 r.DisplayValue) == 0) {
          r.Uart2DataReceived = 1;
          r.Uart2Value = FloatOfBits(r.DisplayValue);
        }
      } else if (DecodeMeterPacket(link, r.ReceiveBuffer, job_.kind, r.MeterPacket,
                                   r.MeterValues) == 0) {
        r.Uart2DataReceived = 1;
        r.Uart2Value = r.MeterValues[choice];
      }
      r.ReceivedCount = got;
      emit received(RecvText(got));
    }
    if (isInterruptionRequested()) {
      outcome_.end = MonitorEnd::kRequested;
      return;
    }
  }
}
