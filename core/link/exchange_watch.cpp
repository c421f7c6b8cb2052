/*
 * Builds ExchangeRecords for a link's transactions and hands them to the link's observer. Report
 * first replays the master's side exchanges through the codec against a scratch image, so their
 * statuses are judged like any reply without touching the link's image. It then reports the main
 * exchange with its status, learned reply allowance, frames and reason. Frames are copied up to 64
 * bytes, and the round trip is filled only when the send and done times are consistent.
 */
#include "link/exchange_watch.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "devicecodec/devicecodec.h"
#include "link/link.h"
#include "modbuslib/modbuslib.h"

namespace exchange_watch {

namespace {

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A byte count can exceed the record's 64 bytes, so the copy is capped.
void CopyFrame(uint8_t (&to)[64], const uint8_t* from, uint8_t count) {
  std::memcpy(to, from, std::min<size_t>(count, sizeof to));
}

// The master's own exchanges within the request just made, judged by the codec as any other.
void ReportSideExchanges(const Link& main) {
  for (const SideExchange& side : LastSideExchanges()) {
    // Copies the main link's record and gives it the side exchange's address, counts and I/O
    // result, so CheckFrame judges that exchange's own outcome.
    LinkParams link = main.record();
    link.address = side.address;
    link.txCount = side.txCount;
    link.rxCount = side.rxCount;
    link.reserved1 = side.io;
    DeviceImage scratch{};
    uint16_t status = kStatusNoAnswer;
    // Any function other than 3 or 4 is judged as a write.
    if (side.function == 3) {
      status = obrab_buf_readHR_R740(link, side.rx, 63, side.start, side.count, scratch);
    } else if (side.function == 4) {
      status = obrab_buf_readIR_R740(link, side.rx, 63, side.start, side.count, scratch);
    } else {
      status = obrab_buf_writeHR_R740(link, side.rx, 63, side.start, side.count, scratch);
    }
    ExchangeRecord r;
    r.wallMs = WallMs();
    r.address = side.address;
    r.function = side.function;
    r.start = side.start;
    r.count = side.count;
    r.status = status;
    r.txCount = side.txCount;
    r.rxCount = side.rxCount;
    CopyFrame(r.tx, side.tx, side.txCount);
    CopyFrame(r.rx, side.rx, side.rxCount);
    r.port = main.portName;
    if (side.times.sentUs != 0 && side.times.doneUs >= side.times.sentUs) {
      r.roundTripUs = side.times.doneUs - side.times.sentUs;
    }
    main.observer()(r, main.observerContext());
  }
}

}  // namespace

void Report(const Link& main, uint8_t function, uint16_t start, uint16_t count, uint16_t status,
            bool probe) {
  ReportSideExchanges(main);
  ExchangeRecord r;
  r.wallMs = WallMs();
  r.address = main.address;
  r.learnedAllowanceUs = LearnedReplyAllowanceUs(main.record());
  r.function = function;
  r.start = start;
  r.count = count;
  r.status = status;
  r.txCount = main.txCount;
  r.rxCount = main.rxCount;
  CopyFrame(r.tx, main.tx, main.txCount);
  CopyFrame(r.rx, main.rx, main.rxCount);
  r.port = main.portName;
  r.probe = probe;
  if (status != 0) r.reason = main.portFailure(status);
  const ExchangeTimes times = LastExchangeTimes();
  if (times.sentUs != 0 && times.doneUs >= times.sentUs) {
    r.roundTripUs = times.doneUs - times.sentUs;
  }
  main.observer()(r, main.observerContext());
}

}  // namespace exchange_watch
