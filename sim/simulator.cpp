#include "sim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "device/crc16.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "device/speed_table.h"
#include "portlib/portlib.h"
#include "sim/simulator_impl.h"
#include "sim/uart2_packets.h"

namespace sim {

namespace {

constexpr size_t kLogLimit = 100000;

// A USB adapter hands over a full packet at once, latency timer or not (62 bytes of data in
// the 64-byte packets of the common chips).
constexpr size_t kAdapterPacket = 62;

// Time of one character on the wire: 11 bit times, as Modbus RTU counts it.
Clock::duration CharTime(uint32_t baud) {
  return std::chrono::nanoseconds(11LL * 1000000000 / std::max<uint32_t>(baud, 1));
}

// The values a write request carries (function 6 or 16), in register order.
std::vector<uint16_t> WrittenValues(const std::vector<uint8_t>& frame) {
  std::vector<uint16_t> values;
  auto word = [&](size_t at) { return static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]); };
  if (frame.size() == 8 && frame[1] == reg::kWriteSingle) values.push_back(word(4));
  if (frame.size() >= 9 && frame[1] == reg::kWriteMultiple && frame.size() == 9u + frame[6]) {
    for (size_t at = 7; at + 1 < frame.size() - 2; at += 2) values.push_back(word(at));
  }
  return values;
}

}  // namespace

Simulator::Impl::Impl(Options o) : options(std::move(o)) {
  if (options.devices.empty()) options.devices.push_back(DeviceConfig{});
  level = std::clamp(options.level, 0.0, 100.0);
  noise = options.noise;
  options.adapterLatencyMs = std::max(options.adapterLatencyMs, 0);
}

Device* Simulator::Impl::deviceAt(uint8_t address) {
  for (Device& d : devices) {
    if (d.line().address == address) return &d;
  }
  return nullptr;
}

const Device* Simulator::Impl::deviceAt(uint8_t address) const {
  for (const Device& d : devices) {
    if (d.line().address == address) return &d;
  }
  return nullptr;
}

Measurement Simulator::Impl::measure(const Device& device, bool withNoise) const {
  if (!errors.any()) return Measure(device.registers(), level, withNoise && noise ? &rng : nullptr);
  Measurement m = Measure(device.registers(), MeasuredLevel(errors, level),
                          withNoise && noise ? &rng : nullptr);
  ApplyMeasureErrors(errors, level, &m);
  return m;
}

void Simulator::Impl::poke() {
  if (wake[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = write(wake[1], &c, 1);
  }
}

uint32_t Simulator::Impl::masterBaud() const {
  uint32_t baud = 0;
  int stopBits = 1;
  rs485.peerLine(&baud, &stopBits);
  return baud ? baud : 9600;
}

Clock::time_point Simulator::Impl::frameEnd() const {
  const uint32_t baud = masterBaud();
  if (options.wireTime) {
    // The device's own limit for a pause between the bytes of one frame.
    const uint8_t code = SpeedToCode(baud);
    const Clock::duration gap =
        code ? std::chrono::milliseconds(ByteGapMs[code])
             : std::max<Clock::duration>(CharTime(baud) * 7 / 2, std::chrono::milliseconds(2));
    return wireEnd + gap;
  }
  // 3.5 characters, but generous: a master may write a frame in pieces, and a busy machine
  // must not split it.
  return lastByte +
         std::max<Clock::duration>(CharTime(baud) * 7 / 2, std::chrono::milliseconds(20));
}

void Simulator::Impl::endFrame() {
  // The pause ends a frame whose length its function does not tell; anything else left over
  // is a broken frame, dropped as a device drops it.
  std::vector<uint8_t> frame;
  frame.swap(rx);
  if (ExpectedRequestLength(frame.data(), frame.size()) < 0)
    handleFrame(frame, options.wireTime ? wireEnd : lastByte);
}

void Simulator::Impl::run() {
  std::unique_lock<std::mutex> lock(mutex);
  while (!stopping) {
    Clock::time_point now = Clock::now();
    Clock::time_point next = std::min(now + std::chrono::seconds(1), nextDue());
    if (!rx.empty()) next = std::min(next, frameEnd());
    if (uart2On) next = std::min(next, nextUart2);
    const int64_t wait = std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count());
    const timespec timeout = {static_cast<time_t>(wait / 1000000000),
                              static_cast<long>(wait % 1000000000)};
    pollfd fds[3] = {
        {rs485.master(), POLLIN, 0}, {wake[0], POLLIN, 0}, {rs485.peerWatch(), POLLIN, 0}};
    lock.unlock();
    ppoll(fds, 3, &timeout, nullptr);
    lock.lock();
    if (fds[1].revents & POLLIN) {
      char buffer[64];
      while (read(wake[0], buffer, sizeof buffer) > 0) {
      }
    }
    // Before the line is read: a master that closed the port before these bytes came takes
    // with it what it did not read. What is still on its way goes to whoever has the port
    // open when it comes, or nowhere.
    rs485.peersGone();
    now = Clock::now();
    if (fds[0].revents & POLLIN) readLine(now);
    if (!rx.empty() && now >= frameEnd()) endFrame();
    sendDue(now);
    if (outgoing.empty()) saveState();
    tickUart2(now);
  }
  saveState();
}

void Simulator::Impl::readLine(Clock::time_point now) {
  uint8_t buffer[512];
  for (;;) {
    const ssize_t n = read(rs485.master(), buffer, sizeof buffer);
    if (n <= 0) break;
    if (!rx.empty() && now >= frameEnd()) endFrame();  // a pause before these bytes
    if (rx.empty()) firstByte = now;
    rx.insert(rx.end(), buffer, buffer + n);
    lastByte = now;
    // The master wrote them at once; on a line they follow each other at its rate.
    wireEnd = std::max(wireEnd, now) + CharTime(masterBaud()) * n;
    takeFrames(now);
    // A stream without pauses holds no frame beyond its last 256 bytes (the longest RTU
    // frame); what is older is dropped, so garbage cannot grow the buffer.
    constexpr size_t kMaxFrameBytes = 256;
    if (rx.size() > kMaxFrameBytes) {
      const size_t excess = rx.size() - kMaxFrameBytes;
      rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(excess));
      rxDropped += excess;
    }
  }
}

void Simulator::Impl::takeFrames(Clock::time_point now) {
  while (!rx.empty()) {
    const int length = ExpectedRequestLength(rx.data(), rx.size());
    if (length <= 0 || rx.size() < static_cast<size_t>(length)) return;
    std::vector<uint8_t> frame(rx.begin(), rx.begin() + length);
    rx.erase(rx.begin(), rx.begin() + length);
    // Bytes still waiting follow this frame on the line.
    const Clock::time_point ended =
        options.wireTime ? wireEnd - CharTime(masterBaud()) * static_cast<int>(rx.size()) : now;
    handleFrame(frame, ended);
    firstByte = now;
  }
}

void Simulator::Impl::handleFrame(const std::vector<uint8_t>& frame, Clock::time_point ended) {
  if (frame.size() < 4 || ModbusCrc16(frame.data(), frame.size()) != 0) return;  // not heard
  const RequestHead head = ParseHead(frame);
  RequestRecord record{head.address, head.function, head.start, head.count, false, 0, {}};
  record.values = WrittenValues(frame);
  int masterStopBits = 1;
  rs485.peerLine(&record.baud, &masterStopBits);

  for (size_t i = 0; i < devices.size(); ++i) {
    Device& device = devices[i];
    const LineSettings line = device.line();
    if (head.address != 0 && head.address != line.address) continue;
    // At another speed or frame format the device hears only noise. Parity cannot be seen
    // on a pseudo-terminal.
    if (record.baud != BaudOfCode(line.speedCode) || masterStopBits != line.stopBits) continue;

    // A fault is chosen before the device acts: a device that answers with an exception has
    // refused the request, so a refused write must not change it.
    const Fault* fault = nullptr;
    if (head.address != 0) {
      for (Fault& f : faults) {
        if (f.takes(head.address, head.start, head.count, head.function)) {
          fault = &f;
          break;
        }
      }
    }
    RequestResult result;
    if (fault && fault->kind == FaultKind::Exception) {
      result.reply = frame;  // only its address and function are used
    } else {
      result = device.handle(frame, [&] { return measure(device, true); });
    }
    if (head.function == reg::kReadInput && result.reply.size() == 5u + 2u * head.count &&
        result.reply[1] == reg::kReadInput) {
      for (uint16_t k = 0; k < head.count; ++k) {
        const auto kept = heldInputs.find({i, static_cast<uint16_t>(head.start + k)});
        if (kept == heldInputs.end()) continue;
        result.reply[3 + 2 * k] = static_cast<uint8_t>(kept->second >> 8);
        result.reply[4 + 2 * k] = static_cast<uint8_t>(kept->second & 0xFF);
      }
      AppendModbusCrc(result.reply.data(), result.reply.size() - 2);
    }
    if (result.eepromStore) storeEeprom(i);
    if (result.uart2Changed && i == 0) uart2On = false;
    if (result.reply.empty()) {  // broadcast
      if (result.lineChanged) device.adoptLine();
      continue;
    }
    FaultedReply out = ApplyFault(fault, frame, std::move(result.reply));
    if (!out.send) {
      if (result.lineChanged) device.adoptLine();
      continue;
    }
    // The first byte starts after the turnaround (never before the device has seen the end of
    // the request); with wire time the bytes follow at the line's rate, else all at once.
    int turnaround = options.turnaroundMs;
    if (turnaround < 0) {
      turnaround =
          options.wireTime && BaudOfCode(line.speedCode) ? PauseBeforeMs[line.speedCode] : 0;
    }
    Clock::time_point start =
        std::max(Clock::now(), ended + std::chrono::milliseconds(turnaround)) +
        std::chrono::milliseconds(out.extraDelayMs);
    const Clock::duration c =
        options.wireTime ? CharTime(BaudOfCode(line.speedCode)) : Clock::duration::zero();
    const auto busy = busyUntil.find(i);
    if (busy != busyUntil.end() && busy->second > start) start = busy->second;
    busyUntil[i] = start + c * static_cast<int>(out.bytes.size());
    const bool inOrder = outgoing.empty() || outgoing.back().at <= start + c;
    for (size_t k = 0; k < out.bytes.size(); ++k)
      outgoing.push_back(OutByte{start + c * static_cast<int>(k + 1), out.bytes[k]});
    if (!inOrder) {  // another device's reply on the line at the same time
      std::stable_sort(outgoing.begin(), outgoing.end(),
                       [](const OutByte& a, const OutByte& b) { return a.at < b.at; });
    }
    if (result.lineChanged)
      lineChanges.push_back(LineChange{start + c * static_cast<int>(out.bytes.size()), i});
    record.answered = true;
  }
  log.push_back(record);
  if (log.size() > kLogLimit) log.pop_front();
  logChanged.notify_all();
}

void Simulator::Impl::sendDue(Clock::time_point now) {
  const auto latency = std::chrono::milliseconds(options.adapterLatencyMs);
  std::vector<uint8_t> out;
  for (;;) {
    const bool byteDue = !outgoing.empty() && outgoing.front().at <= now;
    if (!held.empty() && heldUntil <= now && (!byteDue || heldUntil < outgoing.front().at)) {
      out.insert(out.end(), held.begin(), held.end());  // the adapter's timer ran out
      held.clear();
      continue;
    }
    if (!byteDue) break;
    const OutByte b = outgoing.front();
    outgoing.pop_front();
    if (latency.count() == 0) {
      out.push_back(b.byte);
      continue;
    }
    if (held.empty()) heldUntil = b.at + latency;
    held.push_back(b.byte);
    if (held.size() >= kAdapterPacket) {
      out.insert(out.end(), held.begin(), held.end());
      held.clear();
    }
  }
  // With nobody at the other end the bytes go nowhere, as on a line.
  size_t done = 0;
  while (done < out.size() && rs485.peerOpen()) {
    const ssize_t n = write(rs485.master(), out.data() + done, out.size() - done);
    if (n <= 0) break;  // nobody reads and the buffer is full: the reply is lost
    done += static_cast<size_t>(n);
  }
  for (size_t i = 0; i < lineChanges.size();) {
    if (lineChanges[i].at <= now) {
      if (lineChanges[i].device < devices.size()) devices[lineChanges[i].device].adoptLine();
      lineChanges.erase(lineChanges.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

Clock::time_point Simulator::Impl::nextDue() const {
  Clock::time_point next = Clock::time_point::max();
  if (!outgoing.empty()) next = outgoing.front().at;
  if (!held.empty()) next = std::min(next, heldUntil);
  for (const LineChange& change : lineChanges) next = std::min(next, change.at);
  return next;
}

void Simulator::Impl::tickUart2(Clock::time_point now) {
  // The UART2 port carries the first device's output.
  const HoldingRegisters& hr = devices.front().registers();
  // A pause set by hand below the device's range must not turn the sender into a busy loop.
  const auto pause = std::chrono::milliseconds(std::max<int>(hr.get(reg::HR_uart2_tUart), 10));
  if (hr.get(reg::HR_enableUart2) != 1) {
    uart2On = false;
    return;
  }
  if (!uart2On) {
    uart2On = true;
    nextUart2 = now + pause;
    return;
  }
  if (now < nextUart2) return;
  nextUart2 += pause;
  if (nextUart2 <= now) nextUart2 = now + pause;

  std::vector<uint8_t> packet = Uart2Packet(hr, measure(devices.front(), true));
  uint32_t baud = 0;
  int stopBits = 1;
  if (uart2.peerLine(&baud, &stopBits) && (baud != BaudOfCode(hr.get(reg::HR_uart2_scor)) ||
                                           stopBits != hr.get(reg::HR_uart2_stopbit))) {
    for (uint8_t& b : packet)
      b = static_cast<uint8_t>(~b);  // what a receiver at another speed gets
  }
  // Whatever the last packet left unread is lost, as on a line nobody listens to.
  uart2.dropUnread();
  [[maybe_unused]] ssize_t n = write(uart2.master(), packet.data(), packet.size());
  ++uart2Sent;
}

void Simulator::Impl::storeEeprom(size_t device) {
  const HoldingRegisters& hr = devices[device].registers();
  for (uint16_t r = kStoredFirst; r <= kStoredLast; ++r)
    stored[static_cast<int>(device)][r] = hr.get(r);
  // The file is written once the reply is out: a disk that is slow to sync must not make
  // the device answer late.
  stateDirty = !options.stateFile.empty();
}

void Simulator::Impl::saveState() {
  if (!stateDirty) return;
  stateDirty = false;
  std::string error;
  if (!SaveState(options.stateFile, stored, &error))
    fprintf(stderr, "r740tm-sim: %s\n", error.c_str());
}

uint16_t Simulator::Impl::inputRegister(size_t device, const Measurement& m, uint16_t reg) const {
  const auto kept = heldInputs.find({device, reg});
  return kept != heldInputs.end() ? kept->second : InputRegisterValue(m, reg);
}

void Simulator::Impl::registersSetByHand(Device& device, uint16_t first, int count) {
  device.adoptLine();
  if (&device == &devices.front()) {
    for (int i = 0; i < count; ++i) {
      if (IsUart2Clock(static_cast<uint16_t>(first + i))) uart2On = false;
    }
  }
  poke();
}

// ---- public side ----

Simulator::Simulator() : Simulator(Options{}) {}
Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Simulator::~Simulator() { stop(); }

bool Simulator::start(std::string* error) {
  std::lock_guard<std::mutex> life(impl_->lifecycle);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& s = *impl_;
  if (s.running) return true;
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    s.gateway.reset();
    s.rs485.close();
    s.uart2.close();
    return false;
  };
  s.devices.clear();
  for (const DeviceConfig& config : s.options.devices) {
    const uint8_t code = SpeedToCode(config.baud);
    const regtable::Field& address = regtable::FieldOf(reg::HR_int_sysnum);
    const regtable::Field& speed = regtable::FieldOf(reg::HR_int_scor);
    if (config.address < address.min || config.address > address.max)
      return fail("device address must be " + std::to_string(address.min) + ".." +
                  std::to_string(address.max));
    if (code < speed.min || code > speed.max)
      return fail("device speed must be 4800, 9600, 19200, 38400, 57600 or 115200");
    if (s.deviceAt(config.address))
      return fail("two devices at address " + std::to_string(config.address));
    s.devices.emplace_back(config.address, code);
  }
  s.stored.clear();
  if (!s.options.stateFile.empty()) {
    std::string message;
    if (!LoadState(s.options.stateFile, &s.stored, &message)) return fail(message);
    for (const auto& [index, registers] : s.stored) {
      if (index >= static_cast<int>(s.devices.size())) continue;
      for (const auto& [r, value] : registers)
        s.devices[static_cast<size_t>(index)].registers().set(r, value);
    }
  }
  s.errors = MeasureErrors{};
  for (const std::string& rule : s.options.errors) {
    std::string message;
    if (!ParseMeasureError(rule, &s.errors, &message)) return fail(message);
  }
  s.faults.clear();
  for (const std::string& rule : s.options.faults) {
    Fault f;
    std::string message;
    if (!ParseFault(rule, &f, &message)) return fail(message);
    s.faults.push_back(f);
  }
  std::string message;
  if (!s.rs485.open(s.options.devices.front().baud, &message) || !s.uart2.open(9600, &message)) {
    return fail(message);
  }
  s.rs485.watchPeers();  // without it, a reply left unread waits for the next program
  if (!EnsurePortDirectory(&message)) return fail("port directory: " + message);
  const std::string directory = PortDirectory();
  s.rs485Name = s.options.name + "-rs485";
  s.uart2Name = s.options.name + "-uart2";
  const std::vector<std::string> ours = {s.rs485.path(), s.uart2.path()};
  if (!s.rs485.publish(directory + "/" + s.rs485Name, &message, ours) ||
      !s.uart2.publish(directory + "/" + s.uart2Name, &message, ours)) {
    return fail(message);
  }
  if (!s.options.tcp.empty() || !s.options.rtuTcp.empty()) {
    s.gateway = std::make_unique<Gateway>(s.options.gatewayTimeoutMs);
    if (!s.gateway->start(s.options.tcp, s.options.rtuTcp, s.rs485.path(), &message))
      return fail(message);
  }
  if (pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail("cannot create a pipe");
  s.stopping = false;
  s.running = true;
  s.thread = std::thread([&s] { s.run(); });
  return true;
}

void Simulator::stop() {
  Impl& s = *impl_;
  std::lock_guard<std::mutex> life(s.lifecycle);
  std::unique_ptr<Gateway> gateway;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.running) return;
    gateway = std::move(s.gateway);
  }
  gateway.reset();  // joins its thread: not under the lock
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = true;
    s.poke();
  }
  s.thread.join();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.running = false;
  s.rs485.close();
  s.uart2.close();
  for (int& fd : s.wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  s.outgoing.clear();
  s.held.clear();
  s.lineChanges.clear();
  s.rx.clear();
  s.uart2On = false;
}

bool Simulator::running() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->running;
}

std::string Simulator::rs485Name() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->rs485Name;
}
std::string Simulator::uart2Name() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->uart2Name;
}
std::string Simulator::rs485Path() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->rs485.path();
}
std::string Simulator::uart2Path() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->uart2.path();
}
std::string Simulator::rs485Link() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->rs485.linkPath();
}
std::string Simulator::uart2Link() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->uart2.linkPath();
}

uint16_t Simulator::tcpPort() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->gateway ? impl_->gateway->modbusTcpPort() : 0;
}
uint16_t Simulator::rtuTcpPort() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->gateway ? impl_->gateway->rtuTcpPort() : 0;
}

std::vector<RequestRecord> Simulator::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return std::vector<RequestRecord>(impl_->log.begin(), impl_->log.end());
}

void Simulator::clearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->log.clear();
}

bool Simulator::waitForRequests(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->logChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return impl_->log.size() >= count; });
}

bool Simulator::connect(const DeviceConfig& config, std::string* error) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& s = *impl_;
  const uint8_t code = SpeedToCode(config.baud);
  const regtable::Field& address = regtable::FieldOf(reg::HR_int_sysnum);
  const regtable::Field& speed = regtable::FieldOf(reg::HR_int_scor);
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  if (!s.running) return fail("not started");
  if (config.address < address.min || config.address > address.max)
    return fail("address is " + std::to_string(address.min) + ".." + std::to_string(address.max));
  if (code < speed.min || code > speed.max)
    return fail("speed is 4800, 9600, 19200, 38400, 57600 or 115200");
  if (s.deviceAt(config.address))
    return fail("a device answers at address " + std::to_string(config.address) + " already");
  Device device(config.address, code);
  // Each unit's calibration differs a little, as two real ones do; n tells them apart.
  const uint32_t n = static_cast<uint32_t>(s.devices.size());
  HoldingRegisters& hr = device.registers();
  hr.set32(reg::HR_MinFreq, hr.get32(reg::HR_MinFreq) + 1000 * n);
  hr.set32(reg::HR_MaxFreq, hr.get32(reg::HR_MaxFreq) - 1000 * n);
  for (uint16_t r : {reg::HR_PWML1, reg::HR_PWMH1, reg::HR_PWML2, reg::HR_PWMH2})
    hr.set(r, static_cast<uint16_t>(hr.get(r) + 3 * n));
  s.devices.push_back(device);
  s.poke();
  return true;
}

bool Simulator::getRegister(uint8_t address, uint16_t reg, uint16_t* value) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Device* d = impl_->deviceAt(address);
  if (!d || !IsHoldingRegister(reg)) return false;
  *value = d->registers().get(reg);
  return true;
}

bool Simulator::setRegister(uint8_t address, uint16_t reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Device* d = impl_->deviceAt(address);
  if (!d || !IsHoldingRegister(reg)) return false;
  d->registers().set(reg, value);
  impl_->registersSetByHand(*d, reg, 1);
  return true;
}

bool Simulator::measurement(uint8_t address, Measurement* out) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Device* d = impl_->deviceAt(address);
  if (!d) return false;
  *out = impl_->measure(*d, false);
  return true;
}

bool Simulator::holdInput(uint8_t address, uint16_t reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Device* d = impl_->deviceAt(address);
  if (!d || !IsInputRegister(reg)) return false;
  impl_->heldInputs[{static_cast<size_t>(d - impl_->devices.data()), reg}] = value;
  return true;
}

void Simulator::releaseInput(uint8_t address, uint16_t reg) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (Device* d = impl_->deviceAt(address))
    impl_->heldInputs.erase({static_cast<size_t>(d - impl_->devices.data()), reg});
}

void Simulator::releaseInputs() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->heldInputs.clear();
}

void Simulator::setLevel(double percent) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->level = std::clamp(percent, 0.0, 100.0);
}

double Simulator::level() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->level;
}

void Simulator::setNoise(bool on) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->noise = on;
}

bool Simulator::addFault(const std::string& rule, std::string* error) {
  Fault f;
  if (!ParseFault(rule, &f, error)) return false;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults.push_back(f);
  return true;
}

void Simulator::clearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults.clear();
}

std::vector<std::string> Simulator::faults() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<std::string> out;
  for (const Fault& f : impl_->faults) out.push_back(FaultText(f));
  return out;
}

uint64_t Simulator::bytesDropped() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->rxDropped;
}

uint64_t Simulator::uart2PacketsSent() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->uart2Sent;
}

}  // namespace sim
