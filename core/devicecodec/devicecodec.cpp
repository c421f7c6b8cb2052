// Reply checks and the storing of register values into the device image.
#include "devicecodec/devicecodec.h"

#include <cstddef>
#include <cstring>

#include "device/crc16.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "device/speed_table.h"
#include "device/tablo_packet.h"

namespace {

// Gives the bytes that can be used: link.rxCount capped at the buffer size rxHigh + 1, so a count
// larger than the buffer is never used as a length. A negative rxHigh gives 0. For example,
// rxCount 70 with rxHigh 63 gives 64.
size_t Received(const LinkParams& link, int rxHigh) {
  if (rxHigh < 0) return 0;
  return link.rxCount < static_cast<size_t>(rxHigh) + 1 ? link.rxCount
                                                        : static_cast<size_t>(rxHigh) + 1;
}

// Builds a big-endian word, the order Modbus sends: bytes 0x12 0x34 give 0x1234.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The checks shared by every reply. goodLength is the length of a good reply, 0 for reads
// (their length follows from the byte count).
uint16_t CheckFrame(const LinkParams& link, const uint8_t* rx, size_t n, uint8_t function,
                    size_t goodLength) {
  // Port failures recorded in reserved1 are checked before the bytes, so a failed write or read is
  // reported as such even when rx holds bytes.
  if (link.reserved1 == kIoWriteFailed) return kStatusWriteFailed;
  if (link.reserved1 == kIoReadFailed) return kStatusReadFailed;
  if (n == 0) return kStatusNoAnswer;
  // The Modbus CRC taken over a frame that includes its own CRC is 0 when the frame is intact, so
  // a nonzero result means the frame is damaged or cut off.
  if (n < 4 || ModbusCrc16(rx, n) != 0) {
    // A frame that broke off before its end fails the CRC too; tell the two apart.
    size_t expected = 0;
    // Guesses the full length from the function byte. An exception reply is 5 bytes; a normal
    // reply is goodLength, or for reads 5 plus the byte count in rx[2]. For example, 01 03 04
    // starts a 9-byte read reply: 7 bytes is a short reply, 9 bytes with a bad CRC is a CRC error.
    if (n >= 2 && rx[1] == (function | 0x80))
      expected = 5;
    else if (n >= 2 && rx[1] == function)
      expected = goodLength ? goodLength : (n >= 3 ? 5u + rx[2] : 0);
    // Under 5 bytes counts as short whatever the function byte says, since no reply is shorter
    // than an exception.
    if (n < 5 || (expected != 0 && n < expected)) return kStatusShortReply;
    return kStatusBadCrc;
  }
  // Address and function are compared only after the CRC has passed.
  if (rx[0] != link.address) return kStatusOtherAddress;
  // An exception reply has the function's high bit set. Codes 1..5 are returned as the status
  // itself. Gateway codes 0x0A and 0x0B map to 266 and 267 so they stay apart from the codec's own
  // statuses 10 and 11.
  if (rx[1] == (function | 0x80)) {
    if (n != 5) return kStatusBadLength;
    if (rx[2] >= 1 && rx[2] <= 5) return rx[2];
    if (rx[2] == 0x0A) return kStatusGatewayPath;
    if (rx[2] == 0x0B) return kStatusGatewayTarget;
    return kStatusOtherException;
  }
  if (rx[1] != function) return kStatusBadFunction;
  return kStatusOk;
}

// Adds the read rules on top of the frame checks. The length must be exactly 5 plus the byte count
// (address, function, count byte, data, two CRC bytes), and the byte count must be two per
// requested register. For example, count 3 needs rx[2] == 6 and n == 11.
uint16_t CheckRead(const LinkParams& link, const uint8_t* rx, int rxHigh, uint8_t function,
                   uint16_t count) {
  const size_t n = Received(link, rxHigh);
  const uint16_t status = CheckFrame(link, rx, n, function, 0);
  if (status != kStatusOk) return status;
  if (n < 3 || n != 5u + rx[2]) return kStatusBadLength;
  if (rx[2] != 2u * count) return kStatusBadFields;
  return kStatusOk;
}

// Image fields by register: where the value goes and how wide the field is.
enum class Field { None, U8, U16, High32, Low32, Uart2Packet, IntSpeed, Uart2Speed, Text };
// Says where a register's value lands: kind chooses how it is written, and offset is a byte offset
// into DeviceImage.
struct Slot {
  Field kind;
  size_t offset;
};

// The register table says where each holding register goes.
Slot HoldingSlot(uint16_t r) {
  const regtable::Field* f = regtable::FieldForRegister(r);
  if (!f) return {Field::None, 0};
  switch (f->kind) {
    case regtable::FieldKind::Code:
      // A speed code also sets the baud beside it.
      if (r == reg::HR_int_scor) return {Field::IntSpeed, f->offset};
      if (r == reg::HR_uart2_scor) return {Field::Uart2Speed, f->offset};
      return {Field::U8, f->offset};
    case regtable::FieldKind::Word:
      return {Field::U16, f->offset};
    case regtable::FieldKind::Long:
    case regtable::FieldKind::Float:
      // A 32-bit Long or Float field spans two registers: the one at the field's own register
      // number is the high half, the next one the low half.
      return {r == f->reg ? Field::High32 : Field::Low32, f->offset};
    case regtable::FieldKind::Receiver:
      return {Field::Uart2Packet, f->offset};
  }
  return {Field::None, 0};
}

// The register table says where each input register goes; an array's values follow one
// another.
Slot InputSlot(uint16_t r) {
  const regtable::InputField* f = regtable::InputFieldForRegister(r);
  if (!f) return {Field::None, 0};
  // at is the register's index within its field. Word arrays advance 2 bytes per register, and
  // 32-bit arrays advance 4 bytes per register pair. For example, for a Float array at register
  // 100, register 103 has at 3 and goes to the low half at offset + 4.
  const int at = r - f->reg;
  switch (f->kind) {
    case regtable::InputKind::Word:
      return {Field::U16, f->offset + 2u * at};
    case regtable::InputKind::Long:
    case regtable::InputKind::Float:
      return {at % 2 ? Field::Low32 : Field::High32, f->offset + 4u * (at / 2)};
    // Text registers are not stored one at a time; the caller assembles the whole block with
    // StoreText.
    case regtable::InputKind::Text:
      return {Field::Text, f->offset};
  }
  return {Field::None, 0};
}

// The image's multi-byte fields are little-endian, as on the hosts we build for.
void Store(DeviceImage& image, const Slot& slot, uint16_t value) {
  // Offsets index the raw bytes of the image, so the register table's offsets must match
  // DeviceImage's layout.
  auto* bytes = reinterpret_cast<uint8_t*>(&image);
  uint8_t* at = bytes + slot.offset;
  switch (slot.kind) {
    case Field::None:
    case Field::Text:
      break;
    case Field::U8:
      *at = static_cast<uint8_t>(value & 0xFF);
      break;
    case Field::U16:
      std::memcpy(at, &value, 2);
      break;
    // A register replaces half of a 32-bit field and keeps the other half, so a value read in two
    // requests still ends up whole. For example, old 0x11112222 with High32 0xABCD gives
    // 0xABCD2222.
    case Field::High32:
    case Field::Low32: {
      uint32_t v;
      std::memcpy(&v, at, 4);
      v = slot.kind == Field::High32 ? (v & 0x0000FFFFu) | (static_cast<uint32_t>(value) << 16)
                                     : (v & 0xFFFF0000u) | value;
      std::memcpy(at, &v, 4);
      break;
    }
    // Receiver fields keep the register's bytes in wire order, high byte first, unlike the
    // little-endian words.
    case Field::Uart2Packet:
      at[0] = static_cast<uint8_t>(value >> 8);
      at[1] = static_cast<uint8_t>(value & 0xFF);
      break;
    // A speed code also refreshes the baud beside it; a code outside 1..6 gives baud 0.
    case Field::IntSpeed:
      image.int_scor = static_cast<uint8_t>(value & 0xFF);
      image.int_baud = BaudOfCode(image.int_scor);
      break;
    case Field::Uart2Speed:
      image.uart2_scor = static_cast<uint8_t>(value & 0xFF);
      image.uart2_baud = BaudOfCode(image.uart2_scor);
      break;
  }
}

// Ten bytes of a text block, high byte first; the field keeps a length byte and the text up
// to the first zero byte without trailing blanks.
void StoreText(uint8_t (&field)[21], uint16_t firstRegister, uint16_t start, uint16_t count,
               const uint8_t* data) {
  // Starts from the field's current text bytes, so a read that covers only part of the block keeps
  // the rest. Register r of the block fills raw[2r] and raw[2r+1]; registers with r outside
  // 0..kTextRegisters-1 are skipped.
  uint8_t raw[10];
  std::memcpy(raw, field + 1, 10);
  for (uint16_t i = 0; i < count; ++i) {
    const int r = start + i - firstRegister;
    if (r >= 0 && r < reg::kTextRegisters) {
      raw[2 * r] = data[2 * i];
      raw[2 * r + 1] = data[2 * i + 1];
    }
  }
  // The length ends at the first zero byte, then trailing blanks are dropped: "AB  " followed by
  // zeros gives length 2.
  size_t length = 0;
  while (length < 10 && raw[length] != 0) ++length;
  while (length > 0 && raw[length - 1] == ' ') --length;
  // sizeof field is 21 here because field is an array reference. The whole field is cleared, so no
  // bytes of a longer earlier text remain past the new length.
  std::memset(field, 0, sizeof field);
  field[0] = static_cast<uint8_t>(length);
  std::memcpy(field + 1, raw, length);
}

}  // namespace

// After the checks, stores each register's word from the data at rx + 3, in order. Registers
// without a field are ignored by Store, and on any failed check the image is left untouched.
uint16_t obrab_buf_readHR_R740(LinkParams link, const uint8_t* rx, int rxHigh, uint16_t start,
                               uint16_t count, DeviceImage& image) {
  const uint16_t status = CheckRead(link, rx, rxHigh, reg::kReadHolding, count);
  if (status != kStatusOk) return status;
  for (uint16_t i = 0; i < count; ++i) {
    Store(image, HoldingSlot(static_cast<uint16_t>(start + i)), Word(rx + 3 + 2 * i));
  }
  return kStatusOk;
}

uint16_t obrab_buf_readIR_R740(LinkParams link, const uint8_t* rx, int rxHigh, uint16_t start,
                               uint16_t count, DeviceImage& image) {
  const uint16_t status = CheckRead(link, rx, rxHigh, reg::kReadInput, count);
  if (status != kStatusOk) return status;
  // name and version record which text blocks the read touched. Each block is rebuilt once after
  // the loop from all of its registers.
  bool name = false, version = false;
  for (uint16_t i = 0; i < count; ++i) {
    const Slot slot = InputSlot(static_cast<uint16_t>(start + i));
    if (slot.kind == Field::Text)
      (slot.offset == regtable::InputFieldOf(reg::IR_name).offset ? name : version) = true;
    Store(image, slot, Word(rx + 3 + 2 * i));
  }
  if (name) StoreText(image.name, reg::IR_name, start, count, rx + 3);
  if (version) StoreText(image.version, reg::IR_version, start, count, rx + 3);
  return kStatusOk;
}

// A write reply is an 8-byte frame that echoes start and count. The image is not touched here;
// StoreHoldingRegister is meant for copying confirmed writes.
uint16_t obrab_buf_writeHR_R740(LinkParams link, const uint8_t* rx, int rxHigh, uint16_t start,
                                uint16_t count, DeviceImage& /*image*/) {
  const size_t n = Received(link, rxHigh);
  const uint16_t status = CheckFrame(link, rx, n, reg::kWriteMultiple, 8);
  if (status != kStatusOk) return status;
  if (n != 8) return kStatusBadLength;
  if (Word(rx + 2) != start || Word(rx + 4) != count) return kStatusBadFields;
  return kStatusOk;
}

void StoreHoldingRegister(DeviceImage& image, uint16_t reg, uint16_t value) {
  Store(image, HoldingSlot(reg), value);
}

// Checks the exact length before Decode, so missing, short, long and corrupt packets get distinct
// statuses. DisplayValue is set only on success, from FloatBits of the packet's value.
uint16_t obrab_buf_write_fromUart2_R740_Tablo(LinkParams link, const uint8_t* buffer, int high,
                                              uint32_t& DisplayValue) {
  const size_t n = Received(link, high);
  if (n == 0) return kStatusNoAnswer;
  if (n < static_cast<size_t>(tablo::kPacketSize)) return kStatusShortReply;
  if (n > static_cast<size_t>(tablo::kPacketSize)) return kStatusBadLength;
  tablo::Packet packet;
  if (!tablo::Decode(buffer, static_cast<int>(n), packet)) return kStatusBadCrc;
  if (packet.function != tablo::kFunction) return kStatusBadFunction;
  DisplayValue = FloatBits(packet.value);
  return kStatusOk;
}

// Gives text for 0..16, 257..259, 266, 267 and 65535; any other value gives an empty string.
std::string CodecStatusText(uint16_t status) {
  switch (status) {
    case 0:
      return "\"ОК: нет ошибок\" ";
    case 1:
      return " \"недопустимая функция \" ";
    case 2:
      return " \"недопустимый адрес \" ";
    case 3:
      return " \"недопустимое значение\" ";
    case 4:
      return " \"специфическая ошибка\" ";
    case 5:
      return " занят, отвечу позже ";
    case 6:
      return " неверная контрольная сумма ";
    case 7:
      return " неверный системный номер ";
    case 8:
      return " неверный формат ответа adr|kol ";
    case 9:
      return " неверная функция в ответе ";
    case 10:
      return " ошибка таймаута ";
    case 11:
      return " не дождались ответа ";
    case 12:
      return " прервали ";
    case 13:
      return " ошибка преобразования % ";
    case 14:
      return " ошибка преобразования ТЕ ";
    case 15:
      return " неверный идентификатор прибора ";
    case 16:
      return " неверная длина ответного пакета ";
    case 257:
      return " ошибка в пакете ";
    case 258:
      return " ошибка при  записи в порт ";
    case 266:
      return " шлюз: нет пути к прибору ";
    case 267:
      return " шлюз: прибор не ответил шлюзу ";
    case 259:
      return " ошибка при  чтении порта ";
    case 65535:
      return " нет ответа ";
    default:
      return "";
  }
}
