/*
 * Link wraps one serial or network line. It opens the port with timeouts derived from the speed
 * code, sends Modbus requests through modbuslib, and judges the replies with the codec into a
 * DeviceImage. Every transaction ends in note, which adds to process-wide atomic tallies and
 * reports to exchange_watch only while an observer is set. Reads are retried up to
 * settings_.retries extra times, plus one extra try for a cut reply, and successful holding reads
 * also cache the raw words in holding_. The baud, parity and stop-bit setters write both the live
 * record and settings_ and reopen a port that is open.
 */
#include "link/link.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

#include "device/register_map.h"
#include "devicecodec/devicecodec.h"
#include "modbuslib/modbuslib.h"
#include "platform/serial_handle.h"
#include "portlib/net_port.h"
#include "portlib/portlib.h"

namespace {

std::string HexBytes(const uint8_t* bytes, size_t count) {
  std::string out;
  char cell[4];
  for (size_t i = 0; i < count; ++i) {
    // Each cell is at most three characters plus the terminator, which fits in cell[4].
    std::snprintf(cell, sizeof cell, "%.2X ", bytes[i]);
    out += cell;
  }
  return out;
}

// Clamps printed counts above 64 to the 64-byte buffer.
size_t InBuffer(uint8_t count) { return count < 64 ? count : 64; }

// Links of several threads (the command line's parallel lines) add to it.
std::atomic<uint64_t> tallyExchanges{0};
std::atomic<uint64_t> tallyBytes{0};

}  // namespace

Link::Link(DeviceImage* image, uint8_t txCountAtStart, uint8_t rxCountAtStart)
    : image_(image ? image : &ownImage_) {
  reset(txCountAtStart, rxCountAtStart);
}

Link::Link(const LineSettings& settings)
    : settings_(settings), image_(&ownImage_), closesAtEnd_(true) {
  reset();
  setPortName(settings_.port);
  address = settings_.address;
  baud = settings_.baud;
  // A link of the command line takes the code of its baud, whatever the record held.
  speedCode = settings_.speedCode = SpeedToCode(settings_.baud);
  parity = settings_.parity;
  stopBits = settings_.stopBits;
}

Link::~Link() {
  if (closesAtEnd_) close();
}

void Link::reset(uint8_t txCountAtStart, uint8_t rxCountAtStart) {
  close();
  record() = LinkParams{};
  dataBits = 8;
  libParam = 20;
  txCount = txCountAtStart;
  rxCount = rxCountAtStart;
  for (uint8_t& b : tx) b = 0;
  for (uint8_t& b : rx) b = 0;
  timeouts = PortTimeouts{};
  lastRequest = LastRequestRec{};
  holding_.clear();
}

void Link::setPortName(const std::string& name) { SetLinkPortName(record(), name); }

uint32_t Link::openAsSet() {
  return initComPort(record(), dcb, timeouts.RIT, timeouts.RTTM, timeouts.RTTC, timeouts.WTTM,
                     timeouts.WTTC);
}

uint32_t Link::open(uint8_t byteCount) {
  close();
  // byteCount_ is kept so that reopen recomputes the timeouts for the same reply size. A
  // configured timeoutMs replaces the computed RTTC.
  byteCount_ = byteCount;
  vichTimeOuts(speedCode, byteCount, timeouts);
  if (settings_.timeoutMs) timeouts.RTTC = settings_.timeoutMs;
  return openAsSet();
}

void Link::close() {
  if (handle >= 0) CloseHandle(handle);
  // The descriptor number may be handed to another port next; never close it twice.
  handle = -1;
}

std::string Link::openError(uint32_t code) const { return err_initPort(code); }

// A closed link stays closed, and 0 is returned.
uint32_t Link::reopen() { return isOpen() ? open(byteCount_) : 0; }

void Link::note(uint8_t function, uint16_t start, uint16_t count, uint16_t status, bool probe) {
  tallyExchanges.fetch_add(1, std::memory_order_relaxed);
  // txCount + rxCount is added as int, so two counts near 255 do not wrap.
  tallyBytes.fetch_add(txCount + rxCount, std::memory_order_relaxed);
  if (observer_) exchange_watch::Report(*this, function, start, count, status, probe);
}

uint16_t Link::readOnce(uint8_t function, uint16_t start, uint16_t count) {
  mbRead_registers(function, start, count, tx, kLinkBufferHigh, rx, kLinkBufferHigh, record());
  const uint16_t status =
      function == reg::kReadInput
          ? obrab_buf_readIR_R740(record(), rx, kLinkBufferHigh, start, count, *image_)
          : obrab_buf_readHR_R740(record(), rx, kLinkBufferHigh, start, count, *image_);
  note(function, start, count, status);
  if (status == 0 && function == reg::kReadHolding) {
    for (uint16_t k = 0; k < count; ++k) {
      // Caches the words straight from the reply, high byte first: bytes 0x01 0x2C give 300.
      holding_[static_cast<uint16_t>(start + k)] =
          static_cast<uint16_t>(rx[3 + 2 * k] << 8 | rx[4 + 2 * k]);
    }
  }
  return status;
}

uint16_t Link::probeOnce(uint8_t probed, ProbeWait wait) {
  const uint8_t saved = address;
  // The address is swapped only for this request and then restored. The probe's reply still goes
  // into *image_.
  address = probed;
  if (wait == ProbeWait::Learned) {
    mbProbe_registers(reg::kReadHolding, reg::HR_int_sysnum, 1, tx, kLinkBufferHigh, rx,
                      kLinkBufferHigh, record());
  } else {
    mbRead_registers(reg::kReadHolding, reg::HR_int_sysnum, 1, tx, kLinkBufferHigh, rx,
                     kLinkBufferHigh, record());
  }
  const uint16_t status =
      obrab_buf_readHR_R740(record(), rx, kLinkBufferHigh, reg::HR_int_sysnum, 1, *image_);
  note(reg::kReadHolding, reg::HR_int_sysnum, 1, status, true);
  address = saved;
  return status;
}

uint16_t Link::write(uint16_t start, const uint16_t* values, uint16_t count, WriteExport how) {
  // Any count other than 2 is sent as a single-register write; note records kWriteMultiple for all
  // three request forms.
  count = count == 2 ? 2 : 1;
  if (count == 2) {
    mbWrite_holding_2registers(start, 2, values, 0, tx, kLinkBufferHigh, rx, kLinkBufferHigh,
                               record());
  } else if (how == WriteExport::SecondExport) {
    mbWrite_holding_register(start, 1, values[0], tx, kLinkBufferHigh, rx, kLinkBufferHigh,
                             record());
  } else {
    mbWrite_HR_register(start, 1, values[0], tx, kLinkBufferHigh, rx, kLinkBufferHigh, record());
  }
  const uint16_t status =
      obrab_buf_writeHR_R740(record(), rx, kLinkBufferHigh, start, count, *image_);
  note(reg::kWriteMultiple, start, count, status);
  return status;
}

uint16_t Link::readRetrying(uint8_t function, uint16_t start, uint16_t n) {
  uint16_t status = kStatusNoAnswer;
  bool cutRetried = false;
  // retries counts extra tries, so retries 2 allows 3 reads. The first short reply steps attempt
  // back, so that try is not counted.
  for (int attempt = 0; attempt <= settings_.retries; ++attempt) {
    status = readOnce(function, start, n);
    if (status == kStatusShortReply && !cutRetried) {
      cutRetried = true;
      --attempt;
      continue;
    }
    // An exception or a port failure will not change on another try.
    if (status == 0 || (status >= 1 && status <= 5) || status == kStatusOtherException ||
        status == kStatusGatewayPath || status == kStatusWriteFailed ||
        status == kStatusReadFailed) {
      break;
    }
  }
  return status;
}

uint16_t Link::readHolding(uint16_t start, uint16_t n) {
  return readRetrying(reg::kReadHolding, start, n);
}
uint16_t Link::readInput(uint16_t start, uint16_t n) {
  return readRetrying(reg::kReadInput, start, n);
}

uint16_t Link::writeRegister(uint16_t reg, uint16_t value) { return write(reg, &value, 1); }

uint16_t Link::writeTwoRegisters(uint16_t reg, uint32_t value) {
  const uint16_t words[2] = {HighWord(value), LowWord(value)};
  return write(reg, words, 2);
}

bool Link::holdingWord(uint16_t reg, uint16_t* value) const {
  const auto found = holding_.find(reg);
  if (found == holding_.end()) return false;
  *value = found->second;
  return true;
}

uint16_t Link::probe(uint8_t probed, bool learnedWait) {
  // Without the learned wait, a probe is an ordinary read with its retries, at the probed address.
  if (!learnedWait) {
    const uint8_t saved = address;
    address = probed;
    const uint16_t status = readRetrying(reg::kReadHolding, reg::HR_int_sysnum, 1);
    address = saved;
    return status;
  }
  // A scan's whole cost is the wait on silent addresses: wait as long as this line's answers
  // need. A cut reply is tried once more, as any read.
  uint16_t status = kStatusNoAnswer;
  // At most two probes are made, the second one only after a cut reply.
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = probeOnce(probed, ProbeWait::Learned);
    if (status != kStatusShortReply) break;
  }
  return status;
}

uint32_t Link::setAddress(uint8_t value) {
  settings_.address = address = value;
  return 0;
}

uint32_t Link::setBaud(uint32_t value) {
  settings_.baud = baud = value;
  speedCode = settings_.speedCode = SpeedToCode(value);
  return reopen();
}

uint32_t Link::setParity(uint8_t value) {
  settings_.parity = parity = value;
  return reopen();
}

uint32_t Link::setStopBits(uint8_t value) {
  settings_.stopBits = stopBits = value;
  return reopen();
}

std::string Link::statusText(uint16_t status) const {
  char head[16];
  // Prints two-digit function and four-digit start, which fit well within head[16].
  std::snprintf(head, sizeof head, " %.2X %.4X ", lastRequest.function, lastRequest.start);
  const std::string failure = portFailure(status);
  return head + StatusTexts(status) + (failure.empty() ? "" : failure + " ") +
         std::to_string(rxCount) + ":" + HexBytes(rx, InBuffer(rxCount));
}

std::string Link::portFailure(uint16_t status) const {
  // Only network ports add a failure text.
  if (!IsNetPortName(portName)) return "";
  // A reply later than the line's time plus the network's is taken for none: say how long
  // that was, and what lengthens it.
  if (status == kStatusNoAnswer) {
    return std::string(portName) + ": за время ответа и сетевой запас " +
           std::to_string(NetworkAllowance()) + " мс (--net-allowance)";
  }
  if (status != kStatusWriteFailed && status != kStatusReadFailed) return "";
  return NetFailure(portName);
}

std::string Link::packetRequestLine() const {
  if (txCount == 0) return "нет сообщений";
  return HexBytes(tx, InBuffer(txCount));
}

std::string Link::packetReplyLine() const {
  if (rxCount == 0) return "нет ответа";
  return HexBytes(rx, InBuffer(rxCount)) + " dl=" + std::to_string(rxCount);
}

void Link::setObserver(ExchangeObserver watcher, void* context) {
  observer_ = watcher;
  observerContext_ = context;
  // Exchange times are kept only while an observer is set.
  KeepExchangeTimes(watcher != nullptr);
}

ExchangeCounts Link::Tally() {
  // The counts are process-wide and loaded with relaxed ordering: they are totals, not
  // synchronised with other state.
  return ExchangeCounts{tallyExchanges.load(std::memory_order_relaxed),
                        tallyBytes.load(std::memory_order_relaxed)};
}

void Link::ResetTally() {
  tallyExchanges.store(0, std::memory_order_relaxed);
  tallyBytes.store(0, std::memory_order_relaxed);
}

std::string StatusTexts(uint16_t status) { return CodecStatusText(status); }

void SetLinkPortName(LinkParams& link, const std::string& name) {
  static std::mutex mutex;
  static std::set<std::string> names;  // nodes never move, so the pointers stay valid
  std::lock_guard<std::mutex> lock(mutex);
  // Interned names outlive every link, so LinkParams and ExchangeRecord can keep the pointer. The
  // mutex guards the set against links on several threads.
  link.portName = names.insert(name).first->c_str();
}

void ComputeTimeouts(uint8_t speedCode, uint8_t byteCount, PortTimeouts& timeouts) {
  vichTimeOuts(speedCode, byteCount, timeouts);
}
