// monitor: the UART2 output check on the monitor port, one line per decoded packet.
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include "commands.h"
#include "device/meter_packet.h"
#include "device/register_map.h"
#include "device/tablo_packet.h"
#include "platform/monotonic_clock.h"
#include "platform/serial_handle.h"
#include "portlib/net_port.h"

namespace cli {
namespace {

struct MeterSetup {
  bool known = false;
  int kind = 0;
  uint8_t params[3] = {0, 0, 0};
};

// The packet kind and parameter numbers as the sending device holds them (HR 48-51): the
// device at the given address on the main port.
bool MeterSetupFromDevice(const Options& options, uint8_t address, MeterSetup* setup) {
  Options main = options;
  main.values.erase("port");
  main.values.erase("address");
  main.values.erase("baud");
  main.values.erase("parity");
  main.values.erase("stop-bits");
  if (options.values.count("device-port")) main.values["port"] = options.values.at("device-port");
  LineSettings line;
  if (LineFromOptions(main, settings::kLinkSection, &line).failed()) return false;
  line.address = address;
  Link link(line);
  if (link.open() != 0 || link.readHolding(reg::HR_Uart2Packet, 4) != 0) return false;
  const DeviceImage& im = link.image();
  setup->known = true;
  setup->kind = im.packetUart2;
  setup->params[0] = im.num_parMI_forInput;
  setup->params[1] = im.num_parMI_forOutput1;
  setup->params[2] = im.num_parMI_forOutput2;
  return true;
}

std::string Clock(int64_t sinceUs) {
  char text[32];
  std::snprintf(text, sizeof text, "%8.3f с", sinceUs / 1e6);
  return text;
}

std::string Value(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(v));
  return text;
}

// One line for the bytes that came between two quiet gaps; false when they are no packet.
bool Describe(const uint8_t* bytes, int n, const MeterSetup& setup, std::string* line) {
  tablo::Packet t;
  if (tablo::Decode(bytes, n, t)) {
    *line = "табло  адрес " + std::to_string(t.address) + " пакет " + std::to_string(t.kind) +
            ": " + Value(t.value) + " (вход " + Value(t.second) + ")";
    return true;
  }
  meter::Packet m;
  if (meter::Decode(bytes, n, m)) {
    *line = "МИ     адрес " + std::to_string(m.address);
    float values[3];
    if (!setup.known) {
      *line += " W1..W3: " + std::to_string(m.W[1]) + " " + std::to_string(m.W[2]) + " " +
               std::to_string(m.W[3]) + " (вид пакета неизвестен: укажите --packet)";
    } else if (meter::KindValues(m, setup.kind, setup.params, values)) {
      *line += " пакет " + std::to_string(setup.kind) + ": " + Value(values[0]) + " " +
               Value(values[1]) + " " + Value(values[2]);
    } else {
      *line += " пакет " + std::to_string(setup.kind) + ": для этого вида значений нет";
    }
    return true;
  }
  *line = "плохой пакет: " + std::to_string(n) + " байт";
  return false;
}

// Longer than a byte gap at 4800 baud and far shorter than the device's pause between packets.
constexpr int64_t kQuietMs = 20;

}  // namespace

int Monitor(const Context& ctx, const Options& options) {
  auto fail = [&](const Failure& f) {
    ctx.err << "r740tm-cli monitor: " << f.text << "\n";
    return f.code;
  };
  // The run lasts what was asked for, the device read included.
  const int64_t start = MonotonicUs();
  // line.address: the sending device, from --address, else the [Uart2] section.
  LineSettings line;
  Failure f = LineFromOptions(options, settings::kMonitorSection, &line, &ctx.err);
  if (f.failed()) return fail(f);
  long seconds = 5;
  if (options.values.count("seconds") &&
      (f = ParseInteger("seconds", options.values.at("seconds"), 1, 86400, &seconds)).failed()) {
    return fail(f);
  }
  MeterSetup setup;
  if (options.values.count("packet")) {
    long kind = 0;
    if ((f = ParseInteger("packet", options.values.at("packet"), 0, 4, &kind)).failed()) {
      return fail(f);
    }
    setup.known = true;
    setup.kind = static_cast<int>(kind);
    if (options.values.count("params")) {
      std::istringstream in(options.values.at("params"));
      std::string item;
      for (int i = 0; i < 3; ++i) {
        long p = 0;
        if (!std::getline(in, item, ',') ||
            (f = ParseInteger("params", item, 0, 31, &p)).failed()) {
          return fail({kExitUsage, "--params: три числа 0..31 через запятую: A,B,C"});
        }
        setup.params[i] = static_cast<uint8_t>(p);
      }
    }
  } else {
    MeterSetupFromDevice(options, line.address, &setup);
  }

  Link link(line);
  const uint32_t code = link.open(meter::kPacketSize);
  if (code != 0) return fail(OpenFailure(link, code));
  const intptr_t handle = link.params().handle;
  // Behind a transparent gateway the packets come over a connection made here.
  if (NetKindOf(handle) != NetKind::None && !NetConnect(handle)) {
    return fail({kExitFailure, "порт " + line.port + ": " + StatusLine(link, 258)});
  }
  const int64_t end = start + seconds * 1000000;
  uint8_t buffer[256];
  int have = 0;
  int packets = 0;
  int64_t firstByte = 0;
  auto flush = [&] {
    if (have == 0) return;
    std::string text;
    if (Describe(buffer, have, setup, &text)) ++packets;
    ctx.out << Clock(firstByte - start) << "  " << text << "\n" << std::flush;
    have = 0;
  };
  for (int64_t now = MonotonicUs(); now < end; now = MonotonicUs()) {
    // Waits no longer than the run has left; a quiet gap ends a packet.
    const int64_t left = (end - now + 999) / 1000;
    pollfd p{static_cast<int>(handle), POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kQuietMs)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      flush();
      continue;
    }
    // Only what has come, so the read returns at once.
    int waiting = 0;
    if (ready > 0 && ioctl(static_cast<int>(handle), FIONREAD, &waiting) != 0) waiting = 0;
    const uint32_t want =
        static_cast<uint32_t>(std::max(1, std::min<int>(waiting, sizeof buffer - have)));
    uint32_t n = 0;
    if (ready < 0 || !ReadFile(handle, buffer + have, want, &n)) {
      flush();
      return fail({kExitFailure, "порт " + line.port + ": " + StatusLine(259)});
    }
    if (n > 0 && have == 0) firstByte = MonotonicUs();
    have += static_cast<int>(n);
    // A whole packet with a good CRC ends at once; a quiet read ends anything else.
    tablo::Packet t;
    meter::Packet m;
    if ((have == tablo::kPacketSize && tablo::Decode(buffer, have, t)) ||
        (have == meter::kPacketSize && meter::Decode(buffer, have, m)) || (n == 0 && have > 0) ||
        have > meter::kPacketSize) {
      flush();
    }
  }
  flush();
  if (packets == 0) {
    return fail({kExitFailure,
                 "ни одного пакета UART2 за " + std::to_string(seconds) + " с на " + line.port});
  }
  return kExitOk;
}

}  // namespace cli
