// Windows-1251 texts and the time-out formula.
#include <gtest/gtest.h>

#include "device/cp1251.h"
#include "device/device_image.h"
#include "device/speed_table.h"
#include "portlib/portlib.h"

namespace {

TEST(Cp1251, RoundTripAndUnmappable) {
  const std::string text = "Скорость ёЁ №1 «R740ТМ» €";
  const std::string bytes = Utf8ToCp1251(text);
  EXPECT_EQ(bytes.size(), 25u);                     // one byte per character
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xD1);  // С
  EXPECT_EQ(Cp1251ToUtf8(bytes), text);
  EXPECT_EQ(Utf8ToCp1251("a中b😀"), "a?b?");
  EXPECT_EQ(Utf8ToCp1251(std::string("x\xFF\xC3")), "x??");  // broken UTF-8
  EXPECT_EQ(Cp1251ToUtf8(std::string("\x98")), "?");         // the one hole in the code page
}

TEST(Timeouts, GapAndConstantFollowTheLineSpeed) {
  PortTimeouts previous;
  vichTimeOuts(1, 32, previous);
  for (uint8_t code = 1; code <= 6; ++code) {
    PortTimeouts t;
    vichTimeOuts(code, 32, t);
    EXPECT_GE(t.RIT, 2u) << int(code);
    EXPECT_GE(t.RTTC, 20u) << int(code);
    EXPECT_GE(t.RTTM, 1u) << int(code);
    EXPECT_LE(t.RIT, previous.RIT) << int(code);
    EXPECT_LE(t.RTTC, previous.RTTC) << int(code);
    previous = t;
  }
  PortTimeouts slow, fast, probe;
  vichTimeOuts(2, 32, slow);
  vichTimeOuts(6, 32, fast);
  vichTimeOuts(2, 8, probe);
  EXPECT_EQ(slow.RIT, 5u);  // 3.5 characters of 11 bits at 9600 baud, rounded up
  EXPECT_EQ(fast.RIT, 2u);
  EXPECT_LT(probe.RTTC, slow.RTTC);  // a short frame waits less
}

// The first reply byte of a device that answers as late as it may, behind a USB adapter that
// holds bytes for its 16 ms latency timer, must come within the budget; a silent search
// probe must stay cheap.
TEST(Timeouts, FirstByteBudgetCoversDeviceAndAdapter) {
  for (uint8_t code = 1; code <= 6; ++code) {
    for (uint8_t bytes : {uint8_t{8}, uint8_t{32}}) {
      PortTimeouts t;
      vichTimeOuts(code, bytes, t);
      const double charMs = 11000.0 / SpeedTable[code];
      const double latest = bytes * charMs + PauseBeforeMs[code] + charMs + 16.0;
      EXPECT_GE(t.RTTC, latest) << int(code) << " " << int(bytes);
    }
  }
  PortTimeouts probe9600, probe115200;
  vichTimeOuts(2, 8, probe9600);
  vichTimeOuts(6, 8, probe115200);
  EXPECT_LE(probe9600.RTTC, 40u);
  EXPECT_LE(probe115200.RTTC, 25u);
}

}  // namespace
