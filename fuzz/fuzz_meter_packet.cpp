// The meter packet decoder and the listing of what it decoded, on any receive buffer and any
// packet kind and parameter numbers the device image may hold.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "device/crc16.h"
#include "fuzz/require.h"
#include "monitor/meter_decode.h"

namespace {

constexpr size_t kHeader = 6;

}  // namespace

// Input: byte count of the read, link address, packet kind (HR 48 low byte), the three meter
// parameter numbers (HR 49-51), then the receive buffer (77 bytes, zero-filled).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  MonitorRecords records;
  LinkParams link;
  link.rxCount = data[0];
  link.address = data[1];
  MeterKind kind;
  kind.packet = data[2];
  kind.params[0] = data[3];
  kind.params[1] = data[4];
  kind.params[2] = data[5];
  // The thread decodes in the records' buffer; it is exactly one packet long.
  uint8_t* buffer = records.ReceiveBuffer;
  std::memcpy(buffer, data + kHeader, std::min(size - kHeader, sizeof records.ReceiveBuffer));

  const uint16_t status =
      DecodeMeterPacket(link, buffer, kind, records.MeterPacket, records.MeterValues);
  FUZZ_REQUIRE(status == 0 || status == 6 || status == 7 || status == 65535);
  if (status == 0) {
    FUZZ_REQUIRE(link.rxCount >= meter::kPacketSize && buffer[0] == link.address);
    FUZZ_REQUIRE(ModbusCrc16(buffer, meter::kPacketSize) == 0);
  }
  for (int selector = 0; selector < 256; ++selector)
    (void)meter::MeterValue(records.MeterPacket, static_cast<uint8_t>(selector));
  for (char point : {'.', ','}) {
    const std::vector<std::string> lines = MeterListingLines(records, point);
    FUZZ_REQUIRE(lines.size() == 11);
  }
  return 0;
}
