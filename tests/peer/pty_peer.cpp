/*
 * Runs the master side of a pseudo-terminal as the far device, either as a libmodbus RTU slave
 * answering from an in-memory register map or as a callback fed with requests. The constructor
 * opens and unlocks the master, opens the slave once and keeps it in raw mode, and sets ok_ only
 * when every step succeeds. ServeModbus and ServeRaw each stop any running thread before starting
 * one that polls stop_. The destructor stops and joins that thread before freeing the context and
 * mapping and closing both descriptors, so the thread never touches freed state.
 */
#include "pty_peer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

PtyPeer::PtyPeer(int slaveAddress) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const char* name = ptsname(master_);
  if (!name) return;
  slave_path_ = name;
  keep_slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keep_slave_ < 0) return;
  // Raw also in between, so a closed port restores nothing that would echo.
  termios tio;
  tcgetattr(keep_slave_, &tio);
  cfmakeraw(&tio);
  tcsetattr(keep_slave_, TCSANOW, &tio);

  // The RTU context is never connected; modbus_set_socket below points it at the master
  // descriptor, so the device name given here is not opened.
  ctx_ = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
  // Holding registers 0..2099 and input registers 0..599, both starting at address 0, so tests can
  // set values such as tab_registers[2048] directly.
  mapping_ = modbus_mapping_new_start_address(0, 0, 0, 0, 0, 2100, 0, 600);
  if (!ctx_ || !mapping_) return;
  modbus_set_slave(ctx_, slaveAddress);
  modbus_set_socket(ctx_, master_);
  // A 50 ms receive time-out makes modbus_receive return regularly, so the loop sees stop_ within
  // about that long.
  modbus_set_indication_timeout(ctx_, 0, 50000);
  ok_ = true;
}

PtyPeer::~PtyPeer() {
  Stop();
  if (mapping_) modbus_mapping_free(mapping_);
  if (ctx_) modbus_free(ctx_);
  if (keep_slave_ >= 0) close(keep_slave_);
  if (master_ >= 0) close(master_);
}

void PtyPeer::ServeModbus() {
  // Stopping first keeps at most one serving thread per peer.
  Stop();
  stop_ = false;
  thread_ = std::thread([this] { ModbusLoop(); });
}

void PtyPeer::ServeRaw(Responder responder) {
  Stop();
  stop_ = false;
  thread_ = std::thread([this, responder] { RawLoop(responder); });
}

void PtyPeer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void PtyPeer::Inject(const std::vector<uint8_t>& bytes) {
  if (write(master_, bytes.data(), bytes.size()) < 0) ok_ = false;
}

void PtyPeer::Vanish() {
  // Closing the master hangs up whoever holds the slave; master_ becomes -1, which RawLoop checks
  // so a responder may call this.
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtyPeer::ModbusLoop() {
  uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
  while (!stop_) {
    const int rc = modbus_receive(ctx_, query);
    if (rc > 0) modbus_reply(ctx_, query, rc, mapping_);
  }
}

void PtyPeer::RawLoop(Responder responder) {
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    if (master_ < 0) {
      poll(nullptr, 0, 20);
      continue;
    }
    // The 50 ms poll bounds how long a stop request waits when no bytes come.
    if (poll(&p, 1, 50) <= 0) continue;
    std::vector<uint8_t> request;
    uint8_t buffer[256];
    // A request ends when the line stays quiet for a while.
    for (;;) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) request.insert(request.end(), buffer, buffer + n);
      pollfd more{master_, POLLIN, 0};
      // Bytes arriving less than 20 ms apart join one request, which goes to the responder once 20
      // ms pass with nothing new.
      if (poll(&more, 1, 20) <= 0) break;
    }
    const std::vector<uint8_t> reply = responder(request);
    if (!reply.empty() && write(master_, reply.data(), reply.size()) < 0) ok_ = false;
  }
}
