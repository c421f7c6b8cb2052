// The one link object: the port record the libraries take, its buffers and time-outs, the
// last request for the status line, and the exchange watcher. The window (MainLink,
// MonitorLink), r740tm-cli, the searches, the tests and the benchmarks all run their
// transactions through it; the port, Modbus and codec libraries stay underneath.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "device/device_image.h"
#include "device/speed_table.h"
#include "link/exchange_watch.h"
#include "portlib/link_params.h"

// A line's settings: what the settings file keeps for the window's links, and what a link
// of the command-line tool is opened with.
struct LineSettings {
  std::string port = "COM1";
  uint8_t address = 1;
  uint32_t baud = 9600;
  uint8_t parity = 0;  // 0 none, 1 odd, 2 even
  uint8_t stopBits = 1;
  uint32_t timeoutMs = 0;  // wait for a reply; 0: the time-out the speed and frame size give
  int retries = 0;         // more tries of a read whose reply was lost or damaged
  // The speed table's code of the baud as the window chose it; a search changes the baud
  // alone, so the window keeps the code beside it. Last, so that a record written as a list
  // of values still means port, address, baud, parity, stop bits.
  uint8_t speedCode = 2;
};

struct LastRequestRec {
  uint8_t function = 0;
  uint16_t start = 0;
};

// Requests and bytes on the wire, over every link of the process since the last reset; the
// benchmarks read it.
struct ExchangeCounts {
  uint64_t exchanges = 0;
  uint64_t bytes = 0;  // request and reply bytes
};

// How long a probe waits for the first byte of an answer: the full budget of the time-outs,
// or (for the searches, where the wait for silence is the whole cost) what the line's
// answered exchanges showed it needs.
enum class ProbeWait { Full, Learned };

// How a write goes out: function 16 through one of the master's two exports.
enum class WriteExport { Register, SecondExport };

class Link : public LinkParams {
 public:
  // A record as the window starts with: 8 data bits, the libraries' parameter, and the byte
  // counts the packet view shows before the first exchange.
  explicit Link(DeviceImage* image = nullptr, uint8_t txCount = 0, uint8_t rxCount = 0);
  // A link of the command line: closed when it goes out of scope.
  explicit Link(const LineSettings& settings);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  uint8_t tx[64] = {};
  uint8_t rx[64] = {};
  PortTimeouts timeouts;
  PortDcb dcb;  // what initComPort fills; never read
  LastRequestRec lastRequest;

  // The record only, for the libraries.
  LinkParams& record() { return *this; }
  const LinkParams& record() const { return *this; }
  // Points the record's port name at a copy that lives for the whole run.
  void setPortName(const std::string& name);

  // Opens the port with the time-outs as they stand; 0 or an initComPort code.
  uint32_t openAsSet();
  // Opens with the time-outs for frames of byteCount bytes at the link's speed (32 for
  // ordinary exchanges, 8 for search probes), or the settings' fixed reply time-out.
  uint32_t open(uint8_t byteCount = 32);
  void close();
  bool isOpen() const { return handle >= 0; }
  // The text of a failed open.
  std::string openError(uint32_t code) const;

  // One exchange each, judged by the codec into the image and reported to the watcher.
  uint16_t readOnce(uint8_t function, uint16_t start, uint16_t count);
  uint16_t probeOnce(uint8_t address, ProbeWait wait);
  uint16_t write(uint16_t start, const uint16_t* values, uint16_t count,
                 WriteExport how = WriteExport::Register);

  // The command line's reads: a cut reply is tried once more, and the settings' retries more
  // times after any reply that is lost or damaged; writes never.
  uint16_t readHolding(uint16_t start, uint16_t count);
  uint16_t readInput(uint16_t start, uint16_t count);
  uint16_t writeRegister(uint16_t reg, uint16_t value);
  uint16_t writeTwoRegisters(uint16_t reg, uint32_t value);
  // A read of HR 2048 at the given address; the link's own address is kept. learnedWait: wait
  // only as long as this line's answered exchanges showed it needs (a scan); otherwise in full
  // (a check that an address is free).
  uint16_t probe(uint8_t address, bool learnedWait = false);

  // Line settings of a link made from LineSettings; a change takes effect at the next open
  // (an open link is reopened).
  const LineSettings& settings() const { return settings_; }
  uint32_t setAddress(uint8_t address);
  uint32_t setBaud(uint32_t baud);
  uint32_t setParity(uint8_t parity);
  uint32_t setStopBits(uint8_t stopBits);

  // A holding register's word as the last good read of it carried, the whole 16 bits (the
  // image keeps only the low byte of some); false when none was read.
  bool holdingWord(uint16_t reg, uint16_t* value) const;

  DeviceImage& image() { return *image_; }
  const LinkParams& params() const { return *this; }

  // Why a network port failed its last exchange (it names the host, "tcp://host:502:
  // соединение отвергнуто") after a status of 258 or 259, and the network allowance the reply
  // was awaited with after no answer; empty otherwise and for a serial port.
  std::string portFailure(uint16_t status) const;

  // The status line: head from lastRequest, the text, the RX count and the reply bytes; on a
  // network port the failure's reason follows the text.
  std::string statusText(uint16_t status) const;
  // The two lines of the packet view: the request ("нет сообщений" when none) and the reply
  // (bytes then " dl=" and the count, "нет ответа" when none).
  std::string packetRequestLine() const;
  std::string packetReplyLine() const;

  // One watcher at a time; nullptr removes it. Called on the thread of the transaction.
  void setObserver(ExchangeObserver watcher, void* context);
  ExchangeObserver observer() const { return observer_; }
  void* observerContext() const { return observerContext_; }

  // Puts the record, buffers, time-outs and last request back as a fresh run has them; an
  // open port is closed first.
  void reset(uint8_t txCount = 0, uint8_t rxCount = 0);

  static ExchangeCounts Tally();
  static void ResetTally();

 private:
  uint32_t reopen();
  uint16_t readRetrying(uint8_t function, uint16_t start, uint16_t count);
  void note(uint8_t function, uint16_t start, uint16_t count, uint16_t status, bool probe = false);

  LineSettings settings_;
  uint8_t byteCount_ = 32;
  DeviceImage ownImage_ = {};
  DeviceImage* image_;
  std::map<uint16_t, uint16_t> holding_;
  ExchangeObserver observer_ = nullptr;
  void* observerContext_ = nullptr;
  // A link of a scope closes its port when it ends. The window's links live as long as the
  // program, past the port library's own tables: the window closes them itself.
  bool closesAtEnd_ = false;
};

// The text of a status value; empty for a value without one.
std::string StatusTexts(uint16_t status);

// Points a link record's port name at a copy of the name that lives for the whole run.
void SetLinkPortName(LinkParams& link, const std::string& name);

void ComputeTimeouts(uint8_t speedCode, uint8_t byteCount, PortTimeouts& timeouts);
