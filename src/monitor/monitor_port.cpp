#include "monitor/monitor_port.h"

#include <stdlib.h>

#include "frame/app_state.h"
#include "frame/connection.h"
#include "platform/serial_handle.h"
#include "portlib/portlib.h"

namespace {

// The device a port name leads to, through the port directory's links.
std::string DeviceOf(const char* name) {
  if (!name || !*name) return std::string();
  const std::string path = ResolvePortName(name);
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string result(real);
  free(real);
  return result;
}

}  // namespace

uint8_t MonitorPacketLength(uint8_t meterMode) { return meterMode == 0 ? 13 : 77; }

void ComputeMonitorTimeouts(const Connection& connection, uint8_t packetLength,
                            PortTimeouts& timeouts) {
  // The first byte may come at any time in the window RTTC + RTTM; the read of the rest
  // (see the receive thread) has RTTC + RTTM * (length - 1), longer than the packet on the
  // wire, with the device's pause and an adapter's latency to spare.
  ComputeTimeouts(connection.MonitorLink.speedCode, packetLength, timeouts);
  // A USB adapter hands bytes over in chunks up to its latency timer apart; the device's
  // packets are far more than this apart, so a longer gap costs nothing.
  constexpr uint32_t kMonitorGapMs = 20;
  if (timeouts.RIT < kMonitorGapMs) timeouts.RIT = kMonitorGapMs;
}

bool MonitorTakesMainPort(const Connection& connection) {
  const std::string monitor = DeviceOf(connection.MonitorLink.portName);
  return !monitor.empty() && monitor == DeviceOf(connection.MainLink.portName);
}

uint32_t OpenMonitorPort(Connection& connection) {
  if (connection.MonitorLink.handle != -1) {
    CloseHandle(connection.MonitorLink.handle);
    connection.MonitorLink.handle = -1;
  }
  if (MonitorTakesMainPort(connection)) return kMonitorOnMainPort;
  const PortTimeouts& t = connection.MonitorLink.timeouts;
  const uint32_t code = initComPort(connection.MonitorLink, connection.MonitorLink.dcb, t.RIT,
                                    t.RTTM, t.RTTC, t.WTTM, t.WTTC);
  return code;
}

std::string MonitorOpenErrorText(const Connection& connection, uint32_t code) {
  if (code == kMonitorOnMainPort) {
    const char* name = connection.MonitorLink.portName ? connection.MonitorLink.portName : "";
    return std::string("порт Uart2 ") + name +
           " не открыт: это порт связи с R740ТМ, он нужен для запросов к прибору";
  }
  return err_initPort(code);
}
