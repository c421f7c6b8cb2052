// The display-board packet decoder on whatever a UART2 read leaves in the receive buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "device/crc16.h"
#include "device/tablo_packet.h"
#include "devicecodec/devicecodec.h"
#include "fuzz/require.h"
#include "monitor/meter_decode.h"

// Input: the byte count of the read, then the receive buffer (77 bytes, zero-filled).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  LinkParams link;
  link.rxCount = data[0];
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReceiveBufferSize]());
  std::memcpy(buffer.get(), data + 1, std::min<size_t>(size - 1, kReceiveBufferSize));

  uint32_t value = 0x12345678;
  const uint16_t status =
      obrab_buf_write_fromUart2_R740_Tablo(link, buffer.get(), kReceiveBufferSize - 1, value);
  FUZZ_REQUIRE(!CodecStatusText(status).empty());
  if (status != kStatusOk) {
    FUZZ_REQUIRE(value == 0x12345678);
    return 0;
  }
  FUZZ_REQUIRE(link.rxCount == tablo::kPacketSize);
  FUZZ_REQUIRE(ModbusCrc16(buffer.get(), tablo::kPacketSize) == 0);
  FUZZ_REQUIRE(buffer[1] == tablo::kFunction);
  const uint32_t bits = (uint32_t{buffer[3]} << 24) | (uint32_t{buffer[4]} << 16) |
                        (uint32_t{buffer[5]} << 8) | buffer[6];
  FUZZ_REQUIRE(value == bits);
  // The check shows the value as text: any float, NaN and infinities included.
  float shown;
  std::memcpy(&shown, &value, sizeof shown);
  FUZZ_REQUIRE(!GeneralFloatText(shown, ',').empty());
  return 0;
}
