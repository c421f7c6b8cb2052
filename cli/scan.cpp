// scan: the address and speed search with the window's probe and search time-outs.
#include <cstdio>

#include "commands.h"
#include "lib/device/register_map.h"
#include "lib/device/speed_table.h"

namespace cli {
namespace {

struct Found {
  uint8_t address;
  uint32_t baud;
  std::string name;
  std::string version;
};

void Progress(const Context& ctx, int done, int total, int address, uint32_t baud, size_t found) {
  constexpr int kBar = 30;
  const int filled = total ? done * kBar / total : kBar;
  char text[160];
  std::snprintf(text, sizeof text, "\r[%s%s] %d/%d  address %3d at %6u  found %zu ",
                std::string(filled, '#').c_str(), std::string(kBar - filled, '.').c_str(), done,
                total, address, static_cast<unsigned>(baud), found);
  ctx.err << text << std::flush;
}

}  // namespace

int Scan(const Context& ctx, const Options& options) {
  auto fail = [&](const Failure& f) {
    ctx.err << "r740tm-cli scan: " << f.text << "\n";
    return f.code;
  };
  LineSettings line;
  Failure f = LineFromOptions(options, "связь", &line, &ctx.err);
  if (f.failed()) return fail(f);
  const bool allSpeeds = options.flags.count("all-speeds") != 0;
  if (allSpeeds && options.values.count("baud")) {
    return fail({kExitUsage, "--baud and --all-speeds exclude each other"});
  }
  long from = 1, to = 247;
  if (options.values.count("from") &&
      (f = ParseInteger("from", options.values.at("from"), 1, 247, &from)).failed()) {
    return fail(f);
  }
  if (options.values.count("to") &&
      (f = ParseInteger("to", options.values.at("to"), 1, 247, &to)).failed()) {
    return fail(f);
  }
  if (from > to) return fail({kExitUsage, "--from is above --to"});

  std::vector<uint32_t> speeds;
  if (allSpeeds) {
    for (unsigned code = 1; code <= 6; ++code) speeds.push_back(BaudOfCode(code));
  } else {
    speeds.push_back(line.baud);
  }
  const int perSpeed = static_cast<int>(to - from + 1);
  const int total = perSpeed * static_cast<int>(speeds.size());
  int done = 0;
  std::vector<Found> found;
  Link link(line);
  for (uint32_t baud : speeds) {
    link.setBaud(baud);
    // Search probes use the time-outs of 8-byte frames at the speed being tried.
    const uint32_t code = link.open(8);
    if (code != 0) {
      if (ctx.terminal) ctx.err << "\n";
      return fail(OpenFailure(link, code));
    }
    if (!ctx.terminal) ctx.err << "scanning " << from << ".." << to << " at " << baud << " baud\n";
    for (long a = from; a <= to; ++a) {
      const uint16_t s = link.probe(static_cast<uint8_t>(a));
      ++done;
      if (s == 0) {
        found.push_back({static_cast<uint8_t>(a), baud, "", ""});
        if (!ctx.terminal) ctx.err << "address " << a << " answers at " << baud << " baud\n";
      } else if (s == 258 || s == 259) {
        if (ctx.terminal) ctx.err << "\n";
        return fail({kExitFailure, "port " + line.port + ": " + StatusLine(s)});
      }
      if (ctx.terminal && (a == to || done % 4 == 0)) {
        Progress(ctx, done, total, static_cast<int>(a), baud, found.size());
      }
    }
    link.close();
  }
  if (ctx.terminal) ctx.err << "\n";

  // Name and version of each device, at its own speed with the ordinary time-outs.
  for (Found& d : found) {
    link.setBaud(d.baud);
    link.setAddress(d.address);
    if (link.open() != 0) continue;
    if (link.readInput(reg::IR_name, reg::kTextRegisters) == 0)
      d.name = DeviceText(link.image().name);
    if (link.readInput(reg::IR_version, reg::kTextRegisters) == 0) {
      d.version = DeviceText(link.image().version);
    }
    link.close();
  }
  if (found.empty()) {
    return fail({kExitFailure, "no device answered at addresses " + std::to_string(from) + ".." +
                                   std::to_string(to)});
  }
  char row[200];
  std::snprintf(row, sizeof row, "%-8s %-7s %-7s %-10s %s\n", "address", "baud", "parity",
                "stop bits", "name / version");
  ctx.out << row;
  const char* const parities[] = {"none", "odd", "even"};
  for (const Found& d : found) {
    std::snprintf(row, sizeof row, "%-8d %-7u %-7s %-10d ", d.address,
                  static_cast<unsigned>(d.baud), parities[line.parity % 3], line.stopBits);
    ctx.out << row << (d.name.empty() ? "-" : d.name) << " "
            << (d.version.empty() ? "-" : d.version) << "\n";
  }
  return kExitOk;
}

}  // namespace cli
