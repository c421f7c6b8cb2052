// The reply checkers on any receive buffer, for every start and count the tool asks with.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "device/crc16.h"
#include "devicecodec/devicecodec.h"
#include "fuzz/request_table.h"
#include "fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < fuzz::kCodecHeader) return 0;
  const fuzz::CodecCase& c = fuzz::kCodecCases[data[0] % fuzz::kCodecCaseCount];
  LinkParams link;
  link.address = data[1];
  link.rxCount = data[2];
  link.reserved1 = data[3];
  // Exactly the size of MainLink.rx, on the heap, so a read past its end is caught.
  constexpr size_t kRx = kLinkBufferHigh + 1;
  std::unique_ptr<uint8_t[]> rx(new uint8_t[kRx]());
  std::memcpy(rx.get(), data + fuzz::kCodecHeader, std::min(size - fuzz::kCodecHeader, kRx));

  DeviceImage image;
  std::memset(&image, 0xA5, sizeof image);
  DeviceImage before;
  std::memcpy(&before, &image, sizeof image);

  uint16_t status = 0;
  switch (c.checker) {
    case fuzz::Checker::ReadHolding:
      status = obrab_buf_readHR_R740(link, rx.get(), kLinkBufferHigh, c.start, c.count, image);
      break;
    case fuzz::Checker::ReadInput:
      status = obrab_buf_readIR_R740(link, rx.get(), kLinkBufferHigh, c.start, c.count, image);
      break;
    case fuzz::Checker::Write:
      status = obrab_buf_writeHR_R740(link, rx.get(), kLinkBufferHigh, c.start, c.count, image);
      break;
  }

  // Every status the checkers give has its line in the status texts, and means what it says.
  FUZZ_REQUIRE(!CodecStatusText(status).empty());
  const uint8_t function = c.checker == fuzz::Checker::ReadHolding ? 3
                           : c.checker == fuzz::Checker::ReadInput ? 4
                                                                   : 16;
  const size_t received = std::min<size_t>(link.rxCount, kRx);
  FUZZ_REQUIRE((status == kStatusWriteFailed) == (link.reserved1 == kIoWriteFailed));
  FUZZ_REQUIRE((status == kStatusReadFailed) == (link.reserved1 == kIoReadFailed));
  if (status == kStatusNoAnswer) FUZZ_REQUIRE(received == 0);
  if (status == kStatusOtherAddress) FUZZ_REQUIRE(received >= 4 && rx[0] != link.address);
  if ((status >= 1 && status <= 5) || status == kStatusOtherException)
    FUZZ_REQUIRE(received == 5 && rx[0] == link.address && rx[1] == (function | 0x80));
  if (status == kStatusBadFunction) FUZZ_REQUIRE(rx[1] != function && rx[1] != (function | 0x80));
  // A failed check leaves the image alone; a write check never touches it.
  if (status != kStatusOk || c.checker == fuzz::Checker::Write)
    FUZZ_REQUIRE(std::memcmp(&image, &before, sizeof image) == 0);
  if (status == kStatusOk) {
    // Only a whole frame from the addressed device with a good CRC passes.
    const size_t n = c.checker == fuzz::Checker::Write ? 8u : 5u + 2u * c.count;
    FUZZ_REQUIRE(link.reserved1 != kIoWriteFailed && link.reserved1 != kIoReadFailed);
    FUZZ_REQUIRE(link.rxCount >= n && n <= kRx);
    FUZZ_REQUIRE(rx[0] == link.address && ModbusCrc16(rx.get(), n) == 0);
  }
  return 0;
}
