/*
 * Answers Modbus RTU requests for one simulated device from its holding registers and, for input
 * registers, from a measurement the caller's function supplies. ParseHead takes address, function,
 * start and count from a frame, and ExpectedRequestLength says from the first bytes how long a
 * request must be. execute checks length, count and that every addressed register is mapped,
 * checks each write value with CheckHoldingWrite, and answers with data, an echo of the write head
 * or an exception, each closed by the CRC. handle wraps execute and drops replies to broadcasts,
 * while the result's flags tell the caller about writes to the EEPROM command, line-setting and
 * UART2 registers.
 */
#include "sim/device.h"

#include "device/crc16.h"
#include "device/register_map.h"

namespace sim {

namespace {

// Big-endian word from f[at] and f[at + 1]; callers check the frame is long enough first.
uint16_t Word(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint16_t>((f[at] << 8) | f[at + 1]);
}

void PutWord(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}

void Finish(std::vector<uint8_t>& out) {
  out.resize(out.size() + 2);
  AppendModbusCrc(out.data(), out.size() - 2);
}

// Exception reply: the function with its top bit set, then the code, e.g. function 3 refused
// becomes 0x83.
std::vector<uint8_t> Exception(uint8_t address, uint8_t function, uint8_t code) {
  std::vector<uint8_t> out = {address, static_cast<uint8_t>(function | 0x80), code};
  Finish(out);
  return out;
}

// Every register numbered from HR_int_sysnum to HR_int_stopbit counts as a line setting.
bool IsLineRegister(uint16_t reg) {
  return reg >= reg::HR_int_sysnum && reg <= reg::HR_int_stopbit;
}
}  // namespace

bool IsUart2Clock(uint16_t reg) { return reg == reg::HR_enableUart2 || reg == reg::HR_uart2_tUart; }

// Bytes the frame lacks leave RequestHead's defaults; single writes (5 and 6) have no count word,
// so their count is 1.
RequestHead ParseHead(const std::vector<uint8_t>& frame) {
  RequestHead head;
  if (frame.size() >= 1) head.address = frame[0];
  if (frame.size() >= 2) head.function = frame[1];
  const uint8_t f = head.function;
  if (frame.size() >= 6 && (f == 1 || f == 2 || f == 3 || f == 4 || f == 15 || f == 16)) {
    head.start = Word(frame, 2);
    head.count = Word(frame, 4);
  } else if (frame.size() >= 6 && (f == 5 || f == 6)) {
    head.start = Word(frame, 2);
    head.count = 1;
  }
  return head;
}

// 0 means more bytes are needed, -1 an unknown function. Multiple writes add the byte count at
// index 6: two registers carry 4, giving 9 + 4 = 13 bytes.
int ExpectedRequestLength(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  switch (data[1]) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      return 8;
    case 15:
    case 16:
      return size < 7 ? 0 : 9 + data[6];
    default:
      return -1;
  }
}

// line_ is read from hr_ at once, so it matches the registers from the start.
Device::Device(uint8_t address, uint8_t speedCode) : hr_(address, speedCode) { adoptLine(); }

void Device::adoptLine() {
  line_.address = static_cast<uint8_t>(hr_.get(reg::HR_int_sysnum));
  line_.speedCode = static_cast<uint8_t>(hr_.get(reg::HR_int_scor));
  line_.parity = static_cast<uint8_t>(hr_.get(reg::HR_int_parity));
  line_.stopBits = static_cast<uint8_t>(hr_.get(reg::HR_int_stopbit));
}

RequestResult Device::handle(const std::vector<uint8_t>& frame,
                             const std::function<Measurement()>& measure) {
  // The request is fully executed even for a broadcast, so its writes take effect; only the reply
  // is dropped.
  RequestResult result = execute(frame, measure);
  if (!frame.empty() && frame[0] == 0) result.reply.clear();  // broadcasts are never answered
  return result;
}

RequestResult Device::execute(const std::vector<uint8_t>& frame,
                              const std::function<Measurement()>& measure) {
  RequestResult result;
  const RequestHead head = ParseHead(frame);
  const uint8_t address = head.address, function = head.function;
  auto fail = [&](uint8_t code) {
    result.reply = Exception(address, function, code);
    return result;
  };
  auto allIn = [](uint16_t start, uint16_t count, bool (*isMapped)(uint16_t)) {
    // Counts in 32 bits so a block past 65535 fails instead of wrapping: start 65535 with count 2
    // reaches 65536 and is refused.
    for (uint32_t r = start; r < static_cast<uint32_t>(start) + count; ++r) {
      if (r > 0xFFFF || !isMapped(static_cast<uint16_t>(r))) return false;
    }
    return true;
  };

  switch (function) {
    case reg::kReadHolding:
    case reg::kReadInput: {
      if (frame.size() != 8) return fail(kIllegalValue);
      // At most 125 registers, so the byte count 2 * count fits its one byte.
      if (head.count < 1 || head.count > 125) return fail(kIllegalValue);
      const bool input = function == reg::kReadInput;
      if (!allIn(head.start, head.count, input ? IsInputRegister : IsHoldingRegister)) {
        return fail(kIllegalAddress);
      }
      Measurement m;
      // Only input reads call measure.
      if (input) m = measure();
      std::vector<uint8_t>& out = result.reply;
      out = {address, function, static_cast<uint8_t>(2 * head.count)};
      for (uint16_t i = 0; i < head.count; ++i) {
        const uint16_t r = static_cast<uint16_t>(head.start + i);
        PutWord(out, input ? InputRegisterValue(m, r) : hr_.get(r));
      }
      Finish(out);
      break;
    }
    case reg::kWriteSingle: {
      if (frame.size() != 8) return fail(kIllegalValue);
      const uint16_t value = Word(frame, 4);
      if (!IsHoldingRegister(head.start)) return fail(kIllegalAddress);
      if (const uint8_t code = CheckHoldingWrite(head.start, value)) return fail(code);
      hr_.set(head.start, value);
      result.eepromStore = head.start == reg::HR_eprom_cmd;
      result.lineChanged = IsLineRegister(head.start);
      result.uart2Changed = IsUart2Clock(head.start);
      // The reply echoes address, function, register and value, with a new CRC.
      result.reply.assign(frame.begin(), frame.begin() + 6);
      Finish(result.reply);
      break;
    }
    case reg::kWriteMultiple: {
      // Count 1..123, byte count exactly twice it and nothing after the data but the CRC: two
      // registers need frame[6] = 4 and 13 bytes.
      if (head.count < 1 || head.count > 123 || frame.size() < 9 || frame[6] != 2 * head.count ||
          frame.size() != 9u + frame[6]) {
        return fail(kIllegalValue);
      }
      if (!allIn(head.start, head.count, IsHoldingRegister)) return fail(kIllegalAddress);
      // All or nothing: every value is checked before any is stored.
      for (uint16_t i = 0; i < head.count; ++i) {
        const uint16_t r = static_cast<uint16_t>(head.start + i);
        if (const uint8_t code = CheckHoldingWrite(r, Word(frame, 7 + 2 * i))) return fail(code);
      }
      for (uint16_t i = 0; i < head.count; ++i) {
        const uint16_t r = static_cast<uint16_t>(head.start + i);
        hr_.set(r, Word(frame, 7 + 2 * i));
        // Flags accumulate, so one matching register anywhere in the block sets each.
        result.eepromStore = result.eepromStore || r == reg::HR_eprom_cmd;
        result.lineChanged = result.lineChanged || IsLineRegister(r);
        result.uart2Changed = result.uart2Changed || IsUart2Clock(r);
      }
      result.reply.assign(frame.begin(), frame.begin() + 6);
      Finish(result.reply);
      break;
    }
    default:
      return fail(kIllegalFunction);
  }
  return result;
}

}  // namespace sim
