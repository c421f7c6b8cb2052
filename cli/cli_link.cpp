#include "cli_link.h"

#include "lib/device/register_map.h"
#include "lib/device/speed_table.h"
#include "lib/devicecodec/devicecodec.h"
#include "lib/modbuslib/modbuslib.h"
#include "lib/portlib/portlib.h"
#include "platform/serial_handle.h"

namespace cli {

ExchangeCounts& Exchanges() {
  static ExchangeCounts counts;
  return counts;
}

Link::Link(const LineSettings& settings) : settings_(settings) {
  link_.dataBits = 8;
  link_.libParam = 20;
  link_.portName = settings_.port.c_str();
  link_.address = settings_.address;
  link_.baud = settings_.baud;
  link_.speedCode = SpeedToCode(settings_.baud);
  link_.parity = settings_.parity;
  link_.stopBits = settings_.stopBits;
}

Link::~Link() { close(); }

uint32_t Link::open(uint8_t byteCount) {
  close();
  byteCount_ = byteCount;
  vichTimeOuts(link_.speedCode, byteCount, timeouts_);
  if (settings_.timeoutMs) timeouts_.RTTC = settings_.timeoutMs;
  return initComPort(link_, dcb_, timeouts_.RIT, timeouts_.RTTM, timeouts_.RTTC, timeouts_.WTTM,
                     timeouts_.WTTC);
}

void Link::close() {
  if (link_.handle >= 0) CloseHandle(link_.handle);
  link_.handle = -1;
}

std::string Link::openError(uint32_t code) const { return err_initPort(code); }

uint32_t Link::reopen() { return isOpen() ? open(byteCount_) : 0; }

void Link::count() {
  ExchangeCounts& c = Exchanges();
  ++c.exchanges;
  c.bytes += link_.txCount + link_.rxCount;
}

uint16_t Link::read(uint8_t function, uint16_t start, uint16_t n) {
  uint16_t status = kStatusNoAnswer;
  bool cutRetried = false;
  for (int attempt = 0; attempt <= settings_.retries; ++attempt) {
    mbRead_registers(function, start, n, tx_, kLinkBufferHigh, rx_, kLinkBufferHigh, link_);
    count();
    status = function == reg::kReadHolding
                 ? obrab_buf_readHR_R740(link_, rx_, kLinkBufferHigh, start, n, image_)
                 : obrab_buf_readIR_R740(link_, rx_, kLinkBufferHigh, start, n, image_);
    if (status == kStatusShortReply && !cutRetried) {
      cutRetried = true;
      --attempt;
      continue;
    }
    // An exception or a port failure will not change on another try.
    if (status == 0 || (status >= 1 && status <= 5) || status == kStatusOtherException ||
        status == kStatusWriteFailed || status == kStatusReadFailed) {
      break;
    }
  }
  if (status == 0 && function == reg::kReadHolding) {
    for (uint16_t k = 0; k < n; ++k) {
      holding_[static_cast<uint16_t>(start + k)] =
          static_cast<uint16_t>(rx_[3 + 2 * k] << 8 | rx_[4 + 2 * k]);
    }
  }
  return status;
}

uint16_t Link::readHolding(uint16_t start, uint16_t n) { return read(reg::kReadHolding, start, n); }
uint16_t Link::readInput(uint16_t start, uint16_t n) { return read(reg::kReadInput, start, n); }

uint16_t Link::writeRegister(uint16_t reg, uint16_t value) {
  mbWrite_HR_register(reg, 1, value, tx_, kLinkBufferHigh, rx_, kLinkBufferHigh, link_);
  count();
  return obrab_buf_writeHR_R740(link_, rx_, kLinkBufferHigh, reg, 1, image_);
}

uint16_t Link::writeTwoRegisters(uint16_t reg, uint32_t value) {
  const uint16_t words[2] = {HighWord(value), LowWord(value)};
  mbWrite_holding_2registers(reg, 2, words, 0, tx_, kLinkBufferHigh, rx_, kLinkBufferHigh, link_);
  count();
  return obrab_buf_writeHR_R740(link_, rx_, kLinkBufferHigh, reg, 2, image_);
}

bool Link::holdingWord(uint16_t reg, uint16_t* value) const {
  const auto found = holding_.find(reg);
  if (found == holding_.end()) return false;
  *value = found->second;
  return true;
}

uint16_t Link::probe(uint8_t address, bool learnedWait) {
  const uint8_t saved = link_.address;
  link_.address = address;
  uint16_t status = kStatusNoAnswer;
  if (learnedWait) {
    // A scan's whole cost is the wait on silent addresses: wait as long as this line's
    // answers need. A cut reply is tried once more, as any read.
    for (int attempt = 0; attempt < 2; ++attempt) {
      mbProbe_registers(reg::kReadHolding, reg::HR_int_sysnum, 1, tx_, kLinkBufferHigh, rx_,
                        kLinkBufferHigh, link_);
      count();
      status = obrab_buf_readHR_R740(link_, rx_, kLinkBufferHigh, reg::HR_int_sysnum, 1, image_);
      if (status != kStatusShortReply) break;
    }
  } else {
    status = read(reg::kReadHolding, reg::HR_int_sysnum, 1);
  }
  link_.address = saved;
  return status;
}

uint32_t Link::setAddress(uint8_t address) {
  settings_.address = link_.address = address;
  return 0;
}

uint32_t Link::setBaud(uint32_t baud) {
  settings_.baud = link_.baud = baud;
  link_.speedCode = SpeedToCode(baud);
  return reopen();
}

uint32_t Link::setParity(uint8_t parity) {
  settings_.parity = link_.parity = parity;
  return reopen();
}

uint32_t Link::setStopBits(uint8_t stopBits) {
  settings_.stopBits = link_.stopBits = stopBits;
  return reopen();
}

std::string StatusLine(uint16_t status) {
  std::string text = CodecStatusText(status);
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  return (text.empty() ? std::string("status") : text) + " (" + std::to_string(status) + ")";
}

}  // namespace cli
