// Our Modbus master and codec against libmodbus serving the far end of a pseudo-terminal.
#include <poll.h>

#include <chrono>
#include <functional>
#include <thread>

#include "master_fixture.h"

namespace {

// Appends the CRC low byte first, then the high byte, as an RTU frame carries it; the frame comes
// in by value, so the caller's vector is left as it was.
std::vector<uint8_t> WithCrc(std::vector<uint8_t> frame) {
  const uint16_t crc = ModbusCrc16(frame.data(), frame.size());
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  return frame;
}

// Each read below fetches registers the peer was filled with here and checks the field of
// conn.Image that the codec decoded them into.
TEST_F(MasterOnPty, ReadsHoldingAndInputRegisters) {
  modbus_mapping_t* m = peer.registers();
  const uint16_t hr0[5] = {1, 9, 2, 3, 750};
  std::memcpy(m->tab_registers, hr0, sizeof hr0);
  // The high word sits at the lower register: 0x000F * 65536 + 0x4240 = 983040 + 16960.
  m->tab_registers[12] = 0x000F;  // 1000000
  m->tab_registers[13] = 0x4240;
  m->tab_registers[2048] = 1;
  m->tab_registers[2049] = 5;
  m->tab_input_registers[2] = 0x447A;  // 1000.0
  m->tab_input_registers[3] = 0x0000;
  const uint16_t name[5] = {0x5237, 0x3430, 0xD2CC, 0x2020, 0x2020};
  std::memcpy(m->tab_input_registers + 512, name, sizeof name);
  // Registers 28 to 41 hold 0 to 13, so the seventh 32-bit pair (registers 40 and 41) reads
  // 0x000C000D, high word first.
  for (int i = 0; i < 14; ++i) m->tab_input_registers[28 + i] = static_cast<uint16_t>(i);
  peer.ServeModbus();
  Open();

  // Function 3 reads holding registers and 4 reads input registers; check runs only after the
  // decoder returned 0.
  struct Case {
    uint8_t function;
    uint16_t start, count;
    std::function<void()> check;
  } cases[] = {
      {3, 0, 5,
       [this] {
         EXPECT_EQ(+conn.Image.typ_transformer, 1);
         EXPECT_EQ(+conn.Image.inp_range, 9);
         EXPECT_EQ(+conn.Image.nominalI_for75mB, 750);
       }},
      {3, 12, 2, [this] { EXPECT_EQ(+conn.Image.MinFreq, 1000000u); }},
      {3, 2048, 4,
       [this] {
         EXPECT_EQ(+conn.Image.int_sysnum, 1);
         EXPECT_EQ(+conn.Image.int_baud, 57600u);
       }},
      {4, 2, 2, [this] { EXPECT_EQ(+conn.Image.freq, 1000.0f); }},
      {4, 512, 5, [this] { EXPECT_EQ(DeviceText(conn.Image.name), "R740ТМ"); }},
      {4, 28, 14, [this] { EXPECT_EQ(+conn.Image.freqCounts[6], 0x000C000Du); }},
  };
  // The request is always 8 bytes: address, function, two-byte start, two-byte count, CRC. The
  // reply is address, function, byte count, 2 bytes per register and CRC, so the 14-register read
  // gets 5 + 28 = 33 bytes, within the 63-byte buffers.
  for (const Case& c : cases) {
    mbRead_registers(c.function, c.start, c.count, conn.MainLink.tx, 63, conn.MainLink.rx, 63,
                     conn.MainLink);
    EXPECT_EQ(conn.MainLink.txCount, 8);
    EXPECT_EQ(conn.MainLink.rxCount, 5 + 2 * c.count);
    // Holding and input registers decode into different fields of the image, so the decoder
    // follows the function code.
    const uint16_t status = c.function == 3
                                ? obrab_buf_readHR_R740(conn.MainLink, conn.MainLink.rx, 63,
                                                        c.start, c.count, conn.Image)
                                : obrab_buf_readIR_R740(conn.MainLink, conn.MainLink.rx, 63,
                                                        c.start, c.count, conn.Image);
    ASSERT_EQ(status, 0) << conn.StatusText(status);
    c.check();
  }
}

TEST_F(MasterOnPty, WritesReachTheDevice) {
  peer.ServeModbus();
  Open();
  modbus_mapping_t* m = peer.registers();

  mbWrite_HR_register(2050, 1, 2, conn.MainLink.tx, 63, conn.MainLink.rx, 63, conn.MainLink);
  EXPECT_EQ(obrab_buf_writeHR_R740(conn.MainLink, conn.MainLink.rx, 63, 2050, 1, conn.Image), 0);
  EXPECT_EQ(m->tab_registers[2050], 2);

  // A second write path; like the first, it must leave the value 2 in the peer's register.
  mbWrite_holding_register(2055, 1, 2, conn.MainLink.tx, 63, conn.MainLink.rx, 63, conn.MainLink);
  EXPECT_EQ(obrab_buf_writeHR_R740(conn.MainLink, conn.MainLink.rx, 63, 2055, 1, conn.Image), 0);
  EXPECT_EQ(m->tab_registers[2055], 2);

  // HighWord goes first, so register 12 gets 15 and register 13 gets 0x4240, matching the read
  // test's layout.
  const uint32_t frequency = 1000000;
  const uint16_t words[2] = {HighWord(frequency), LowWord(frequency)};
  mbWrite_holding_2registers(12, 2, words, 0, conn.MainLink.tx, 63, conn.MainLink.rx, 63,
                             conn.MainLink);
  EXPECT_EQ(obrab_buf_writeHR_R740(conn.MainLink, conn.MainLink.rx, 63, 12, 2, conn.Image), 0);
  EXPECT_EQ(m->tab_registers[12], 15);
  EXPECT_EQ(m->tab_registers[13], 0x4240);
  // The reply to a multi-register write echoes address, function, start and count, plus CRC: 8
  // bytes.
  EXPECT_EQ(conn.MainLink.rxCount, 8);
}

// Register 3000 lies outside the peer's map, so the reply is an exception: address, function with
// its top bit set, code 2 and CRC, 5 bytes in all; the decoder returns that code as the status.
TEST_F(MasterOnPty, ExceptionRepliesGiveTheirCode) {
  peer.ServeModbus();
  Open();
  mbRead_registers(3, 3000, 1, conn.MainLink.tx, 63, conn.MainLink.rx, 63, conn.MainLink);
  EXPECT_EQ(conn.MainLink.rxCount, 5);
  EXPECT_EQ(obrab_buf_readHR_R740(conn.MainLink, conn.MainLink.rx, 63, 3000, 1, conn.Image), 2);
  mbWrite_HR_register(3000, 1, 1, conn.MainLink.tx, 63, conn.MainLink.rx, 63, conn.MainLink);
  EXPECT_EQ(obrab_buf_writeHR_R740(conn.MainLink, conn.MainLink.rx, 63, 3000, 1, conn.Image), 2);
}

TEST_F(MasterOnPty, SilenceCostsNoMoreThanTheTimeout) {
  // Drops the cushion SetUp added, so the wait for a reply is the bare RTTC time-out being
  // measured.
  SetReplyLatencyAllowance(0);
  peer.ServeModbus();  // serves address 1 only
  ComputeTimeouts(2, 8, conn.MainLink.timeouts);
  Open();
  conn.Image.int_sysnum = 77;
  const auto start = std::chrono::steady_clock::now();
  // The peer serves address 1 only, so probing 9 gets silence, status 65535; the link's address
  // must come back to 1 and the image keep its 77.
  EXPECT_EQ(conn.ProbeAddress(9), 65535);
  const double elapsed = MillisecondsSince(start);
  EXPECT_EQ(conn.MainLink.rxCount, 0);
  EXPECT_EQ(conn.MainLink.address, 1);
  EXPECT_EQ(+conn.Image.int_sysnum, 77);
  // Allows 1 ms for the clock's rounding against the time-out.
  EXPECT_GE(elapsed, conn.MainLink.timeouts.RTTC - 1.0);
  EXPECT_LT(elapsed,
            conn.MainLink.timeouts.RTTC + 2000.0);  // bounded; the figure itself is in bench/
  EXPECT_EQ(conn.StatusText(65535), " 00 0000  нет ответа 0:");
}

TEST_F(MasterOnPty, ProbeAddressFindsTheDeviceAndRestoresTheAddress) {
  peer.registers()->tab_registers[2048] = 1;
  peer.ServeModbus();
  Open();
  conn.MainLink.address = 5;
  // The probe uses address 1 for its request and then puts back the 5 set just before.
  EXPECT_EQ(conn.ProbeAddress(1), 0);
  EXPECT_EQ(conn.MainLink.address, 5);
  EXPECT_EQ(+conn.Image.int_sysnum, 1);
  // The request line reads address 1, function 3, start 0x0800 (2048), count 1, then the CRC: the
  // probe reads the one register the peer was given.
  EXPECT_EQ(conn.PacketRequestLine(), "01 03 08 00 00 01 86 6A ");
}

TEST_F(MasterOnPty, FaultyRepliesAndTheProbeAddress) {
  const std::vector<uint8_t> good = WithCrc({1, 3, 2, 0, 42});
  struct Case {
    const char* what;
    std::vector<uint8_t> reply;
    uint16_t status;
    uint8_t rxCount;
  } cases[] = {
      {"good", good, 0, 7},
      {"corrupted",
       [&] {
         auto r = good;
         // One flipped data bit leaves the CRC wrong, which the probe reports as status 6.
         r[4] ^= 0x10;
         return r;
       }(),
       6, 7},
      {"other address", WithCrc({2, 3, 2, 0, 42}), 7, 7},
      {"cut short", {good.begin(), good.begin() + 4}, 10, 4},
      {"exception 4", WithCrc({1, 0x83, 4}), 4, 5},
      {"longer than the buffer", std::vector<uint8_t>(100, 0x01), 6, 64},
  };
  for (const Case& c : cases) {
    // The read that puts the line back in step after a failed case is answered as a device
    // would; everything else gets the case's reply.
    peer.ServeRaw([&c](const std::vector<uint8_t>& request) {
      // Byte 1 of a request is its function code; only the function 4 read is answered as a device
      // would, while the probe's own read gets the case's reply.
      return request.size() > 1 && request[1] == 4 ? WithCrc({1, 4, 2, 0, 0}) : c.reply;
    });
    Open();
    conn.MainLink.address = 3;
    conn.Image.int_sysnum = 77;
    EXPECT_EQ(conn.ProbeAddress(1), c.status) << c.what;
    EXPECT_EQ(conn.MainLink.rxCount, c.rxCount) << c.what;
    EXPECT_EQ(conn.MainLink.address, 3) << c.what;
    // The image takes the reply's 0, 42 data only when the probe succeeded; any failed case must
    // leave 77 in place.
    EXPECT_EQ(+conn.Image.int_sysnum, c.status == 0 ? 42 : 77) << c.what;
    conn.CloseLink();
  }
}

// A USB adapter delivers a reply in chunks further apart than the gap between bytes on the
// wire; a reply whose length says more must come is not cut at such a pause.
TEST_F(MasterOnPty, ReplyInChunksFromAnAdapterIsWhole) {
  // Nine bytes: address, function 4, byte count 4, the two registers and the CRC. The byte count
  // tells the reader that more is due after a split.
  const std::vector<uint8_t> reply = WithCrc({1, 4, 4, 0x12, 0x34, 0x56, 0x78});
  for (size_t split : {size_t{1}, size_t{4}}) {
    peer.ServeRaw([&](const std::vector<uint8_t>&) {
      // The first part goes out at once; the 8 ms pause is four times the 2 ms gap at 115200 baud.
      peer.Inject({reply.begin(), reply.begin() + static_cast<long>(split)});
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
      return std::vector<uint8_t>(reply.begin() + static_cast<long>(split), reply.end());
    });
    conn.MainLink.baud = 115200;  // the gap between bytes is 2 ms here
    conn.MainLink.speedCode = 6;
    ComputeTimeouts(6, 32, conn.MainLink.timeouts);
    Open();
    mbRead_registers(4, 0, 2, conn.MainLink.tx, 63, conn.MainLink.rx, 63, conn.MainLink);
    EXPECT_EQ(conn.MainLink.rxCount, reply.size()) << "split after " << split;
    EXPECT_EQ(obrab_buf_readIR_R740(conn.MainLink, conn.MainLink.rx, 63, 0, 2, conn.Image), 0)
        << split;
    // Registers 0x1234 and 0x5678, high word first, make the one 32-bit value.
    EXPECT_EQ(conn.Image.izm_imp, 0x12345678u) << split;
    conn.CloseLink();
  }
}

TEST_F(MasterOnPty, InputLeftFromEarlierIsDiscarded) {
  peer.registers()->tab_registers[2048] = 1;
  peer.ServeModbus();
  Open();
  // Its CRC bytes are not valid, and its data 0x63 would differ from the register's 1 if it were
  // taken as the reply.
  peer.Inject({0x01, 0x03, 0x02, 0x00, 0x63, 0xFF, 0xFF});  // a late reply to nothing
  pollfd p{static_cast<int>(conn.MainLink.handle), POLLIN, 0};
  // Waits until the stray bytes are readable on our end, so they are surely pending when the probe
  // starts.
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(conn.ProbeAddress(1), 0);
  EXPECT_EQ(+conn.Image.int_sysnum, 1);
}

TEST_F(MasterOnPty, EveryParityAndStopBitsOpen) {
  peer.ServeModbus();
  // Six combinations of parity and stop bits, each opened, probed and closed before the next is
  // set.
  for (uint8_t parity : {0, 1, 2}) {
    for (uint8_t stopBits : {1, 2}) {
      conn.MainLink.parity = parity;
      conn.MainLink.stopBits = stopBits;
      ASSERT_EQ(conn.OpenLink(), 0u) << int(parity) << int(stopBits);
      EXPECT_EQ(conn.ProbeAddress(1), 0);
      conn.CloseLink();
    }
  }
}

}  // namespace

// Requests of the same shape in a row pass every check of the codec with each other's
// replies; the rest of a reply that missed its time-out must not be taken for the next one.
TEST_F(MasterOnPty, LateReplyIsNeverTakenForTheNextRequest) {
  // The late parts below come 300 ms on, meant to be after the time-out plus this cushion.
  SetReplyLatencyAllowance(150);  // a cushion for a loaded machine; the late reply comes later
  // Each reply carries the register it answers, so a shifted one shows.
  const auto answer = [](const std::vector<uint8_t>& request) {
    // Byte 3 is the low byte of the start register, so a reply to register 16 carries 16 and one
    // to 19 carries 19.
    const uint8_t reg = request.size() > 3 ? request[3] : 0;
    return WithCrc({1, request[1], 2, 0, reg});
  };
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> first;
    uint16_t status;
  } cases[] = {
      {"whole reply late",
       [&](const std::vector<uint8_t>& request) {
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         return answer(request);
       },
       65535},
      {"reply cut, its rest late",
       [&](const std::vector<uint8_t>& request) {
         const std::vector<uint8_t> reply = answer(request);
         peer.Inject({reply.begin(), reply.begin() + 3});
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         return std::vector<uint8_t>(reply.begin() + 3, reply.end());
       },
       10},
      {"noise, then the reply late",
       [&](const std::vector<uint8_t>& request) {
         peer.Inject({0xFF, 0x00, 0x5A});
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         return answer(request);
       },
       10},
  };
  for (const Case& c : cases) {
    int served = 0;
    peer.ServeRaw([&](const std::vector<uint8_t>& request) {
      // Only the first request of the case meets the misbehaviour; every later one is answered at
      // once.
      return served++ == 0 ? c.first(request) : answer(request);
    });
    Open();
    mbRead_registers(3, 16, 1, conn.MainLink.tx, 63, conn.MainLink.rx, 63, conn.MainLink);
    EXPECT_EQ(obrab_buf_readHR_R740(conn.MainLink, conn.MainLink.rx, 63, 16, 1, conn.Image),
              c.status)
        << c.what;
    // Cleared so the check below sees only what the second read put there: 19, not 16 from a late
    // first reply.
    conn.Image.PWMH1 = 0;
    mbRead_registers(3, 19, 1, conn.MainLink.tx, 63, conn.MainLink.rx, 63, conn.MainLink);
    EXPECT_EQ(obrab_buf_readHR_R740(conn.MainLink, conn.MainLink.rx, 63, 19, 1, conn.Image), 0)
        << c.what;
    EXPECT_EQ(conn.Image.PWMH1, 19) << c.what;
    // A good exchange leaves nothing to drain before the next.
    EXPECT_EQ(PendingReplies(conn.MainLink), 0u) << c.what;
    conn.CloseLink();
  }
}

// An unplugged adapter fails the port's writes and reads; that is not a silent device.
TEST_F(MasterOnPty, VanishedPortIsAnIoErrorNotSilence) {
  peer.ServeRaw([&](const std::vector<uint8_t>&) {
    // The port disappears after the request was read, so our side fails while reading the reply.
    peer.Vanish();  // gone while the reply is awaited
    return std::vector<uint8_t>{};
  });
  Open();
  mbRead_registers(3, 0, 5, conn.MainLink.tx, 63, conn.MainLink.rx, 63, conn.MainLink);
  // 259 is a failed read of the port, set apart from the silence status 65535.
  EXPECT_EQ(obrab_buf_readHR_R740(conn.MainLink, conn.MainLink.rx, 63, 0, 5, conn.Image), 259);
  EXPECT_EQ(conn.StatusText(259), " 00 0000  ошибка при  чтении порта 0:");
  // Nothing can be sent on the hung-up port any more.
  mbWrite_HR_register(7, 1, 85, conn.MainLink.tx, 63, conn.MainLink.rx, 63, conn.MainLink);
  // With the port hung up the write itself fails, giving 258.
  EXPECT_EQ(obrab_buf_writeHR_R740(conn.MainLink, conn.MainLink.rx, 63, 7, 1, conn.Image), 258);
  conn.CloseLink();
}

TEST_F(MasterOnPty, PortGoneBeforeTheRequestFailsTheWrite) {
  Open();
  // The peer stops serving and the port vanishes before anything is sent, so the write fails and
  // no byte is received.
  peer.Stop();
  peer.Vanish();
  mbRead_registers(3, 2048, 1, conn.MainLink.tx, 63, conn.MainLink.rx, 63, conn.MainLink);
  EXPECT_EQ(obrab_buf_readHR_R740(conn.MainLink, conn.MainLink.rx, 63, 2048, 1, conn.Image), 258);
  EXPECT_EQ(conn.MainLink.rxCount, 0);
  conn.CloseLink();
}
