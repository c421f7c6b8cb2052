// Status lines, packet-view lines and speed codes.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/connection.h"
#include "frame_util.h"

namespace {

// Fixture for the status and packet-view texts, which are built from MainLink's last request,
// counters and buffers.
class LinkText : public ::testing::Test {
 protected:
  Connection conn;  // the window\'s links, made afresh for each test

  // Zeroes the last request, both counters and both buffers, so each test's lines follow only from
  // what the test itself puts in.
  void SetUp() override {
    conn.MainLink.lastRequest = LastRequestRec{};
    conn.MainLink.txCount = 0;
    conn.MainLink.rxCount = 0;
    std::memset(conn.MainLink.tx, 0, sizeof conn.MainLink.tx);
    std::memset(conn.MainLink.rx, 0, sizeof conn.MainLink.rx);
  }
  // Stands for a reply: copies the bytes into rx and sets rxCount. The vector must fit rx, and
  // rxCount is an 8-bit count.
  void Receive(const std::vector<uint8_t>& bytes) {
    std::memcpy(conn.MainLink.rx, bytes.data(), bytes.size());
    conn.MainLink.rxCount = static_cast<uint8_t>(bytes.size());
  }
};

// A status line has this shape: the function in two hex digits, the address in four, the status
// text, the received count, a colon and the received bytes in hex.
TEST_F(LinkText, StatusLines) {
  // Nothing noted and nothing received: the line still comes, with the zero head.
  EXPECT_EQ(conn.StatusText(65535), " 00 0000  нет ответа 0:");
  EXPECT_EQ(conn.StatusText(17), " 00 0000 0:");  // an unlisted status has no text

  // 2048 is 0x0800, so the head reads " 03 0800".
  conn.MainLink.lastRequest = {3, 2048};
  std::vector<uint8_t> reply = WithCrc(Hex("01 03 02 00 01"));
  // Flipping the last byte spoils the CRC, which is status 6. The line still shows all 7 received
  // bytes.
  reply.back() ^= 0xFF;
  Receive(reply);
  EXPECT_EQ(conn.StatusText(6),
            " 03 0800  неверная контрольная сумма 7:" + ToHex(reply.data(), 7) + " ");

  // Function 16 prints as 10 and address 0xABCD as ABCD.
  conn.MainLink.lastRequest = {16, 0xABCD};
  Receive(Hex("01 90 02 CD C1"));
  EXPECT_EQ(conn.StatusText(2), " 10 ABCD  \"недопустимый адрес \" 5:01 90 02 CD C1 ");
  EXPECT_EQ(conn.StatusText(0), " 10 ABCD \"ОК: нет ошибок\" 5:01 90 02 CD C1 ");
}

// Every listed code, 0–16, 257–259 and 65535, must give its exact text, quotes and spaces
// included. Code 0 is the only one without a leading space.
TEST_F(LinkText, EveryListedStatusHasItsText) {
  const std::pair<uint16_t, const char*> texts[] = {
      {0, "\"ОК: нет ошибок\" "},
      {1, " \"недопустимая функция \" "},
      {2, " \"недопустимый адрес \" "},
      {3, " \"недопустимое значение\" "},
      {4, " \"специфическая ошибка\" "},
      {5, " занят, отвечу позже "},
      {6, " неверная контрольная сумма "},
      {7, " неверный системный номер "},
      {8, " неверный формат ответа adr|kol "},
      {9, " неверная функция в ответе "},
      {10, " ошибка таймаута "},
      {11, " не дождались ответа "},
      {12, " прервали "},
      {13, " ошибка преобразования % "},
      {14, " ошибка преобразования ТЕ "},
      {15, " неверный идентификатор прибора "},
      {16, " неверная длина ответного пакета "},
      {257, " ошибка в пакете "},
      {258, " ошибка при  записи в порт "},
      {259, " ошибка при  чтении порта "},
      {65535, " нет ответа "},
  };
  for (const auto& t : texts) EXPECT_EQ(StatusTexts(t.first), t.second) << t.first;
  // Codes next to the listed ones give an empty text.
  for (uint16_t other : {17, 256, 260, 65534}) EXPECT_EQ(StatusTexts(other), "") << other;
}

TEST_F(LinkText, PacketViewLines) {
  // Empty buffers give the fixed placeholders.
  EXPECT_EQ(conn.PacketRequestLine(), "нет сообщений");
  EXPECT_EQ(conn.PacketReplyLine(), "нет ответа");

  const std::vector<uint8_t> request = Hex("01 03 08 00 00 01 86 6A");
  std::memcpy(conn.MainLink.tx, request.data(), request.size());
  conn.MainLink.txCount = 8;
  Receive(Hex("01 03 02 00 0A 38 43"));
  // The request line is each byte in hex followed by a space. The reply line adds " dl=" and the
  // received count.
  EXPECT_EQ(conn.PacketRequestLine(), "01 03 08 00 00 01 86 6A ");
  EXPECT_EQ(conn.PacketReplyLine(), "01 03 02 00 0A 38 43  dl=7");
}

// SpeedToCode maps the six supported rates to codes 1–6 and any other rate, 0 included, to 0.
TEST(SpeedCodes, EveryBaudAndOthers) {
  const std::pair<uint32_t, uint8_t> cases[] = {
      {4800, 1},   {9600, 2}, {19200, 3}, {38400, 4}, {57600, 5},
      {115200, 6}, {0, 0},    {1200, 0},  {14400, 0}, {230400, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SpeedToCode(c.first), c.second) << c.first;
  // For codes 1–6, SpeedTable and SpeedToCode invert each other.
  for (uint8_t code = 1; code <= 6; ++code) EXPECT_EQ(SpeedToCode(SpeedTable[code]), code);
}

TEST(LinkRecords, StartValuesAndInternedNames) {
  Connection conn;
  EXPECT_EQ(conn.MainLink.libParam, 20);
  EXPECT_EQ(conn.MainLink.dataBits, 8);
  LinkParams link;
  {
    std::string name = "COM7";
    // name is destroyed at the end of the block, yet portName still reads "COM7". The port name
    // therefore does not point into the caller's string.
    SetLinkPortName(link, name);
  }
  EXPECT_STREQ(link.portName, "COM7");  // survives the string it came from
  LinkParams other;
  SetLinkPortName(other, "COM7");
  // Two links given equal names share one pointer, so each name is stored once.
  EXPECT_EQ(other.portName, link.portName);
}

}  // namespace
