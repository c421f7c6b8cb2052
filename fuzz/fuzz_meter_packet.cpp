// The meter packet decoder and the listing of what it decoded, on any receive buffer and any
// packet kind and parameter numbers the device image may hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/require.h"
#include "lib/device/crc16.h"
#include "link/main_link.h"
#include "monitor/meter_decode.h"

namespace {

constexpr size_t kHeader = 6;

}  // namespace

// Input: byte count of the read, link address, packet kind (HR 48 low byte), the three meter
// parameter numbers (HR 49-51), then the receive buffer (77 bytes, zero-filled).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  ResetMonitorRecords();
  LinkParams link;
  link.rxCount = data[0];
  link.address = data[1];
  Image.packetUart2 = data[2];
  Image.num_parMI_forInput = data[3];
  Image.num_parMI_forOutput1 = data[4];
  Image.num_parMI_forOutput2 = data[5];
  // The thread decodes in the program-wide buffer; it is exactly one packet long.
  std::memset(ReceiveBuffer, 0, sizeof ReceiveBuffer);
  std::memcpy(ReceiveBuffer, data + kHeader, std::min(size - kHeader, sizeof ReceiveBuffer));

  const uint16_t status = DecodeMeterPacket(link, ReceiveBuffer);
  FUZZ_REQUIRE(status == 0 || status == 6 || status == 7 || status == 65535);
  if (status == 0) {
    FUZZ_REQUIRE(link.rxCount >= meter::kPacketSize && ReceiveBuffer[0] == link.address);
    FUZZ_REQUIRE(ModbusCrc16(ReceiveBuffer, meter::kPacketSize) == 0);
  }
  for (int selector = 0; selector < 256; ++selector)
    (void)MeterValue(static_cast<uint8_t>(selector));
  for (char point : {'.', ','}) {
    const std::vector<std::string> lines = MeterListingLines(point);
    FUZZ_REQUIRE(lines.size() == 11);
  }
  return 0;
}
