// The device's Modbus RTU slave against libmodbus's master on the simulator's pty.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "device/register_map.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

class RtuSlaveTest : public SimTest {};

TEST_F(RtuSlaveTest, ReadsHoldingAndInputRegisters) {
  StartSim();
  Modbus m = Master(sim_->rs485Path(), 9600, 1);
  ASSERT_TRUE(m);
  uint16_t line[4] = {};
  // The four line settings sit in consecutive holding registers, starting at HR_int_sysnum.
  ASSERT_EQ(modbus_read_registers(m.get(), reg::HR_int_sysnum, 4, line), 4);
  EXPECT_EQ(line[0], 1);  // address
  EXPECT_EQ(line[1], 2);  // 9600 baud
  // Parity 0 and one stop bit, the same values that the link layer test's OpenMainLink sets.
  EXPECT_EQ(line[2], 0);
  EXPECT_EQ(line[3], 1);

  uint16_t name[5] = {};
  ASSERT_EQ(modbus_read_input_registers(m.get(), reg::IR_name, 5, name), 5);
  // Each register holds two characters, the first in the high byte.
  EXPECT_EQ(name[0], ('R' << 8) | '7');
  EXPECT_EQ(name[2], 0xD2CC);  // "ТМ" in Windows-1251

  sim::Measurement expected;
  ASSERT_TRUE(sim_->measurement(1, &expected));
  uint16_t freq[2] = {};
  ASSERT_EQ(modbus_read_input_registers(m.get(), reg::IR_freq, 2, freq), 2);
  // The first register holds the high word, which is the order modbus_get_float_abcd expects. The
  // value must equal the simulator's own measurement exactly.
  EXPECT_FLOAT_EQ(modbus_get_float_abcd(freq), static_cast<float>(expected.frequency));
}

TEST_F(RtuSlaveTest, WritesAreCheckedAsTheDeviceChecksThem) {
  StartSim();
  Modbus m = Master(sim_->rs485Path(), 9600, 1);
  ASSERT_TRUE(m);
  // The cases sit on both sides of each limit. For HR_Uart2Packet the limit on the low byte
  // depends on the high byte: 11 passes when it is zero, only up to 4 when it is one, and 512 is
  // refused.
  struct Case {
    uint16_t reg;
    uint16_t value;
    bool accepted;
  } cases[] = {
      {reg::HR_inp_range, 11, true},
      {reg::HR_inp_range, 12, false},
      {reg::HR_st_main, 8, true},
      {reg::HR_st_main, 9, false},
      {reg::HR_kol_rejectbits, 10, true},
      {reg::HR_kol_rejectbits, 11, false},
      {reg::HR_eprom_cmd, 84, false},
      {reg::HR_Uart2Packet, 11, true},
      {reg::HR_Uart2Packet, 12, false},
      {reg::HR_Uart2Packet, 256 + 4, true},
      {reg::HR_Uart2Packet, 256 + 5, false},
      {reg::HR_Uart2Packet, 512, false},
      {reg::HR_int_scor, 7, false},
      {reg::HR_int_parity, 3, false},
      {reg::HR_uart2_stopbit, 2, true},
      {reg::HR_uart2_stopbit, 0, false},
      {reg::HR_uart2_sysnum, 0, false},
      {reg::HR_uart2_sysnum, 248, false},
      {reg::HR_uart2_tUart, 499, false},
      {reg::HR_uart2_tUart, 1000, true},
      {reg::HR_uart2_tUart, 1001, false},
      {reg::HR_PWML1, 1234, true},
  };
  // An accepted value returns 1 and is stored. A refused one returns -1 with EMBXILVAL, the
  // illegal data value exception, and leaves the register unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE("HR " + std::to_string(c.reg) + " = " + std::to_string(c.value));
    uint16_t before = 0, after = 0;
    // The register is read straight from the simulator before and after the write, so the check
    // does not depend on a Modbus read.
    ASSERT_TRUE(sim_->getRegister(1, c.reg, &before));
    const int rc = modbus_write_register(m.get(), c.reg, c.value);
    ASSERT_TRUE(sim_->getRegister(1, c.reg, &after));
    if (c.accepted) {
      EXPECT_EQ(rc, 1);
      EXPECT_EQ(after, c.value);
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(errno, EMBXILVAL);
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(RtuSlaveTest, TwoRegisterWritesStoreBothWordsOrNone) {
  StartSim();
  Modbus m = Master(sim_->rs485Path(), 9600, 1);
  ASSERT_TRUE(m);
  // High word first: 15 × 65536 + 16960 = 1000000.
  const uint16_t freq[2] = {15, 16960};  // 1000000
  ASSERT_EQ(modbus_write_registers(m.get(), reg::HR_MinFreq, 2, freq), 2);
  uint16_t back[2] = {};
  ASSERT_EQ(modbus_read_registers(m.get(), reg::HR_MinFreq, 2, back), 2);
  EXPECT_EQ(back[0], 15);
  EXPECT_EQ(back[1], 16960);

  // The second value is refused, so the first is not stored either.
  const uint16_t modes[2] = {3, 99};
  EXPECT_EQ(modbus_write_registers(m.get(), reg::HR_varDiapFreq, 2, modes), -1);
  EXPECT_EQ(errno, EMBXILVAL);
  // Starts at 7, so only a value read from the simulator can make it 0.
  uint16_t variant = 7;
  ASSERT_TRUE(sim_->getRegister(1, reg::HR_varDiapFreq, &variant));
  EXPECT_EQ(variant, 0);
}

TEST_F(RtuSlaveTest, ExceptionRepliesForFunctionRegisterAndCount) {
  StartSim();
  Modbus m = Master(sim_->rs485Path(), 9600, 1);
  ASSERT_TRUE(m);
  uint16_t values[130];
  uint8_t bits[8];
  // Reading coils is a function the device does not serve, and it is answered with the illegal
  // function exception.
  EXPECT_EQ(modbus_read_bits(m.get(), 0, 8, bits), -1);
  EXPECT_EQ(errno, EMBXILFUN);
  EXPECT_EQ(modbus_read_registers(m.get(), 32, 1, values), -1);
  EXPECT_EQ(errno, EMBXILADD);
  // Register 32 lies outside the holding block. 28 × 6 starts inside it but runs past its end,
  // while the link layer test reads 28 × 4 without error.
  EXPECT_EQ(modbus_read_registers(m.get(), 28, 6, values), -1);
  EXPECT_EQ(errno, EMBXILADD);
  // Input register 517 falls in the gap between the 512 and 522 blocks that the link layer test
  // reads.
  EXPECT_EQ(modbus_read_input_registers(m.get(), 517, 1, values), -1);
  EXPECT_EQ(errno, EMBXILADD);
  EXPECT_EQ(modbus_write_register(m.get(), 100, 1), -1);
  EXPECT_EQ(errno, EMBXILADD);

  // libmodbus refuses to ask for more than 125 registers itself, so this one goes raw.
  m.reset();
  RawLine line(sim_->rs485Path(), 9600);
  ASSERT_TRUE(line.ok());
  line.send(ReadRequest(1, 3, 0, 126));
  // 0x83 is function 3 with the exception bit set, and code 3 is the illegal data value, here for
  // a count above 125.
  EXPECT_EQ(line.receive(5), Frame({1, 0x83, 3}));
  // A function without a known length ends at the silence after it.
  line.send(Frame({1, 0x2B, 0x0E, 1, 0}));
  // 0xAB is 0x2B with the exception bit set, and code 1 is the illegal function.
  EXPECT_EQ(line.receive(5), Frame({1, 0xAB, 1}));
}

TEST_F(RtuSlaveTest, ABroadcastWriteIsCarriedOutAndNeverAnswered) {
  StartSim();
  RawLine line(sim_->rs485Path(), 9600);
  ASSERT_TRUE(line.ok());
  // Address 0 is the Modbus broadcast address.
  line.send(WriteRequest(0, reg::HR_nominalI_for75mB, 321));
  ASSERT_TRUE(sim_->waitForRequests(1, 3000));
  EXPECT_FALSE(sim_->requests()[0].answered);
  // The device answers in order: a later request's reply comes first only if nothing did.
  line.send(ReadRequest(1, 3, reg::HR_int_sysnum, 1));
  // Seven bytes make up this reply: address, function, byte count, two bytes for one register and
  // the CRC. The register holds the device's address 1.
  EXPECT_EQ(line.receive(7), Frame({1, 3, 2, 0, 1}));
  uint16_t value = 0;
  ASSERT_TRUE(sim_->getRegister(1, reg::HR_nominalI_for75mB, &value));
  EXPECT_EQ(value, 321);
}

TEST_F(RtuSlaveTest, IgnoresBadCrcAndOtherAddressesButLogsWhatItHeard) {
  StartSim();
  RawLine line(sim_->rs485Path(), 9600);
  ASSERT_TRUE(line.ok());
  std::vector<uint8_t> broken = ReadRequest(1, 3, 0, 5);
  // Flipping the low bit of the last byte spoils the CRC.
  broken.back() ^= 1;
  line.send(broken);
  line.send(ReadRequest(9, 3, 0, 5));
  line.send(ReadRequest(1, 3, 0, 5));
  // Only the third frame is answered. Its 15 bytes are address, function, byte count, ten data
  // bytes for five registers and two CRC bytes.
  const std::vector<uint8_t> reply = line.receive(15);
  ASSERT_EQ(reply.size(), 15u);
  EXPECT_EQ(reply[0], 1);
  ASSERT_TRUE(sim_->waitForRequests(2, 3000));
  const std::vector<sim::RequestRecord> log = sim_->requests();
  ASSERT_EQ(log.size(), 2u);  // the broken frame was never heard
  EXPECT_EQ(log[0].address, 9);
  EXPECT_FALSE(log[0].answered);
  EXPECT_EQ(log[1].address, 1);
  EXPECT_EQ(log[1].function, 3);
  EXPECT_EQ(log[1].start, 0);
  EXPECT_EQ(log[1].count, 5);
  EXPECT_TRUE(log[1].answered);
  sim_->clearRequests();
  EXPECT_TRUE(sim_->requests().empty());
}

TEST_F(RtuSlaveTest, SpeedOrStopBitsMismatchGivesSilence) {
  StartSim();
  struct Case {
    uint32_t baud;
    int stopBits;
  } cases[] = {{19200, 1}, {4800, 1}, {9600, 2}};
  // Each master differs from the device in one setting, either the speed or the stop bits, and
  // none of them gets an answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.baud) + " baud, stop bits " + std::to_string(c.stopBits));
    sim_->clearRequests();
    Modbus m = Master(sim_->rs485Path(), c.baud, 1, c.stopBits, 300);
    ASSERT_TRUE(m);
    uint16_t value = 0;
    EXPECT_EQ(modbus_read_registers(m.get(), reg::HR_int_sysnum, 1, &value), -1);
    ASSERT_TRUE(sim_->waitForRequests(1, 3000));
    EXPECT_FALSE(sim_->requests()[0].answered);
    // The simulator still logs the request, together with the speed the master sent at.
    EXPECT_EQ(sim_->requests()[0].baud, c.baud);
  }
  // A master with matching settings then gets its answer, so the mismatched attempts changed
  // nothing lasting.
  Modbus m = Master(sim_->rs485Path(), 9600, 1);
  uint16_t value = 0;
  EXPECT_EQ(modbus_read_registers(m.get(), reg::HR_int_sysnum, 1, &value), 1);
}

TEST_F(RtuSlaveTest, NewAddressAndSpeedTakeEffectAfterTheReply) {
  StartSim();
  {
    Modbus m = Master(sim_->rs485Path(), 9600, 1);
    ASSERT_TRUE(m);
    // Confirmed under the old address.
    ASSERT_EQ(modbus_write_register(m.get(), reg::HR_int_sysnum, 17), 1);
    // A 0.3 s timeout keeps the expected silence under the old address short. The 1.5 s timeout
    // set below leaves room for a real answer again.
    modbus_set_response_timeout(m.get(), 0, 300000);
    uint16_t value = 0;
    EXPECT_EQ(modbus_read_registers(m.get(), reg::HR_int_sysnum, 1, &value), -1);
    modbus_set_slave(m.get(), 17);
    modbus_set_response_timeout(m.get(), 1, 500000);
    ASSERT_EQ(modbus_read_registers(m.get(), reg::HR_int_sysnum, 1, &value), 1);
    EXPECT_EQ(value, 17);
    // Confirmed at the old speed.
    ASSERT_EQ(modbus_write_register(m.get(), reg::HR_int_scor, 3), 1);
    modbus_set_response_timeout(m.get(), 0, 300000);
    // Speed code 3 is in force once the reply has gone, so a 9600 master now hears nothing. The
    // next master talks at 19200.
    EXPECT_EQ(modbus_read_registers(m.get(), reg::HR_int_sysnum, 1, &value), -1);
  }
  Modbus fast = Master(sim_->rs485Path(), 19200, 17);
  ASSERT_TRUE(fast);
  uint16_t code = 0;
  ASSERT_EQ(modbus_read_registers(fast.get(), reg::HR_int_scor, 1, &code), 1);
  EXPECT_EQ(code, 3);
  // Two stop bits, written as one block with the address: both follow the reply.
  const uint16_t block[4] = {17, 3, 0, 2};
  ASSERT_EQ(modbus_write_registers(fast.get(), reg::HR_int_sysnum, 4, block), 4);
  // The one-stop-bit master is closed before a two-stop-bit master opens the same pty.
  fast.reset();
  Modbus two = Master(sim_->rs485Path(), 19200, 17, 2);
  ASSERT_EQ(modbus_read_registers(two.get(), reg::HR_int_stopbit, 1, &code), 1);
  EXPECT_EQ(code, 2);
}

TEST_F(RtuSlaveTest, SeveralDevicesShareTheLineEachAtItsOwnSpeed) {
  sim::Simulator::Options options;
  options.devices = {{5, 9600}, {6, 9600}, {7, 38400}};
  StartSim(options);
  // Only device 6 has this register changed, so device 5 still reports 100.
  ASSERT_TRUE(sim_->setRegister(6, reg::HR_nominalI_for75mB, 606));
  Modbus m = Master(sim_->rs485Path(), 9600, 5);
  ASSERT_TRUE(m);
  uint16_t value = 0;
  ASSERT_EQ(modbus_read_registers(m.get(), reg::HR_nominalI_for75mB, 1, &value), 1);
  EXPECT_EQ(value, 100);
  modbus_set_slave(m.get(), 6);
  ASSERT_EQ(modbus_read_registers(m.get(), reg::HR_nominalI_for75mB, 1, &value), 1);
  EXPECT_EQ(value, 606);
  modbus_set_slave(m.get(), 7);
  // Device 7 runs at 38400, so a 9600 request to it goes unanswered, and the short timeout keeps
  // the wait brief.
  modbus_set_response_timeout(m.get(), 0, 300000);
  EXPECT_EQ(modbus_read_registers(m.get(), reg::HR_int_sysnum, 1, &value), -1);
  m.reset();
  Modbus fast = Master(sim_->rs485Path(), 38400, 7);
  ASSERT_EQ(modbus_read_registers(fast.get(), reg::HR_int_sysnum, 1, &value), 1);
  EXPECT_EQ(value, 7);
}

TEST_F(RtuSlaveTest, GarbageWithoutPausesIsDroppedAndTheDeviceAnswersAfterIt) {
  StartSim();
  RawLine line(sim_->rs485Path(), 9600);
  ASSERT_TRUE(line.ok());
  // An unknown function code: no length to wait for, only a pause could end it.
  const std::vector<uint8_t> garbage(64 * 1024, 0x77);
  // The pty may accept only part of the buffer, or none for now. On EAGAIN or EINTR the loop polls
  // up to a second for room and tries again, and any other error fails the test.
  for (size_t done = 0; done < garbage.size();) {
    const ssize_t n = write(line.fd(), garbage.data() + done, garbage.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else {
      ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EINTR)) << errno;
      pollfd p{line.fd(), POLLOUT, 0};
      poll(&p, 1, 1000);
    }
  }
  uint64_t dropped = 0;
  // Waits up to about 2 s, in 10 ms steps, until all but the last 256 bytes are counted as
  // dropped. Only some dropping is required to pass.
  for (int i = 0; i < 200 && dropped + 256 < garbage.size(); ++i) {
    dropped = sim_->bytesDropped();
    if (dropped + 256 < garbage.size()) usleep(10000);
  }
  EXPECT_GT(dropped, 0u);
  // After a pause the device takes the next request as ever.
  usleep(100000);
  // Bytes still unread on the line are discarded, so the next receive sees only the reply.
  line.dropUnread();
  line.send(ReadRequest(1, 3, reg::HR_int_sysnum, 1));
  const std::vector<uint8_t> reply = line.receive(7);
  ASSERT_EQ(reply.size(), 7u);
  // Byte 4 is the low byte of HR_int_sysnum, which holds the device's address 1.
  EXPECT_EQ(reply[4], 1);
}

}  // namespace
}  // namespace simtest
