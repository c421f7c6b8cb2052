// scan: the address and speed search with the window's probe and search time-outs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "commands.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "device/speed_table.h"
#include "devicecodec/devicecodec.h"
#include "json.h"
#include "lines.h"
#include "portlib/net_port.h"

namespace cli {
namespace {

struct Found {
  uint8_t address;
  uint32_t baud;  // through a gateway the device's own setting (HR 2049); 0 when not read
  std::string name;
  std::string version;
  int parity = -1;  // as the device holds them (HR 2050-2051); -1 when not read
  int stopBits = -1;
  bool gateway = false;
};

// What one line's scan found and how it ended.
struct LineScan {
  std::vector<Found> found;
  Failure failure;  // the line was lost, or could not be had at all
};

// How often a lost line is taken anew before the scan gives it up, and the pause before the
// last try (a gateway or an adapter coming back).
constexpr int kReconnects = 2;
constexpr int kReconnectPauseMs = 500;

bool PortFailed(uint16_t status) {
  return status == kStatusWriteFailed || status == kStatusReadFailed;
}

std::string PadTo(const std::string& s, size_t width) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n >= width ? s + " " : s + std::string(width - n, ' ');
}

std::string CsvCell(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Addresses in order as runs: "2, 4..6".
std::string Runs(const std::set<long>& addresses) {
  std::string text;
  for (auto it = addresses.begin(); it != addresses.end();) {
    const long first = *it;
    long last = first;
    while (++it != addresses.end() && *it == last + 1) last = *it;
    if (!text.empty()) text += ", ";
    text += std::to_string(first) + (last > first ? ".." + std::to_string(last) : "");
  }
  return text;
}

std::string NoPath(const LineSettings& line, const std::set<long>& addresses) {
  return "шлюз " + line.port + ": нет пути к приборам с адресами " + Runs(addresses);
}

void Progress(const Context& ctx, int done, int total, int address, const std::string& where,
              size_t found) {
  constexpr int kBar = 30;
  const int filled = total ? done * kBar / total : kBar;
  char text[200];
  std::snprintf(text, sizeof text, "\r[%s%s] %d/%d  адрес %3d %s  найдено %zu ",
                std::string(filled, '#').c_str(), std::string(kBar - filled, '.').c_str(), done,
                total, address, where.c_str(), found);
  ctx.err << text << std::flush;
}

// Scans one line at the given speeds (a gateway's line once: its speed is the gateway's) and
// reads the name, version and line settings of each device found. A port that fails is
// opened anew (a network port connects anew) and the scan goes on; when it cannot be had
// again, what was found stays and the failure names the addresses not probed. Notes and the
// progress bar (on a terminal) go to err.
LineScan ScanLine(const LineSettings& line, std::vector<uint32_t> speeds, long from, long to,
                  std::ostream& err, bool terminal) {
  const Context ctx{err, err, terminal};
  const bool gateway = IsNetPortName(line.port.c_str());
  if (gateway && speeds.size() > 1) {
    ctx.err << "скорость линии за шлюзом задаёт шлюз: --all-speeds здесь не действует, каждый "
               "адрес опрашивается один раз\n";
  }
  // The speed only sets the time-outs here.
  if (gateway) speeds = {line.baud};
  const int perSpeed = static_cast<int>(to - from + 1);
  const int total = perSpeed * static_cast<int>(speeds.size());
  int done = 0;
  LineScan result;
  std::vector<Found>& found = result.found;
  std::set<long> noPath;  // addresses the gateway has no path to (exception 0x0A)
  Link link(line);

  std::string lost;      // why the line could not be had again
  bool hadLine = false;  // an exchange got through: a failure after it is a line lost
  // One exchange; after a failure of the port it is taken anew and the exchange made again.
  auto exchange = [&](uint8_t byteCount, const std::function<uint16_t()>& once) {
    uint16_t s = once();
    std::string openText;
    for (int again = 0; PortFailed(s) && hadLine && again < kReconnects; ++again) {
      if (again == 0) {
        ctx.err << (ctx.terminal ? "\n" : "") << "связь прервалась: " << StatusLine(link, s)
                << "; соединяюсь заново\n";
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kReconnectPauseMs));
      }
      const uint32_t code = link.open(byteCount);
      openText = code != 0 ? link.openError(code) : "";
      if (code == 0) s = once();
    }
    hadLine |= !PortFailed(s);
    if (PortFailed(s)) {
      lost = "порт " + line.port + ": " + (openText.empty() ? StatusLine(link, s) : openText);
    }
    return s;
  };

  for (size_t k = 0; k < speeds.size(); ++k) {
    const uint32_t baud = speeds[k];
    const std::string where =
        gateway ? std::string("через шлюз") : "на " + std::to_string(baud) + " бод";
    link.setBaud(baud);
    // Search probes use the time-outs of 8-byte frames at the speed being tried.
    const uint32_t code = link.open(8);
    if (code != 0) {
      if (ctx.terminal) ctx.err << "\n";
      result.failure = OpenFailure(link, code);
      return result;
    }
    if (!ctx.terminal) ctx.err << "поиск " << from << ".." << to << " " << where << "\n";
    for (long a = from; a <= to; ++a) {
      const uint8_t address = static_cast<uint8_t>(a);
      const uint16_t s = exchange(8, [&] { return link.probe(address, true); });
      if (PortFailed(s)) {
        // The rest of this speed and every speed after it.
        std::string rest;
        for (size_t r = k; r < speeds.size(); ++r) {
          rest += (rest.empty() ? "" : ", ") + std::to_string(r == k ? a : from) + ".." +
                  std::to_string(to) + (gateway ? "" : " на " + std::to_string(speeds[r]) + " бод");
        }
        if (ctx.terminal) ctx.err << "\n";
        if (!noPath.empty()) ctx.err << NoPath(line, noPath) << "\n";
        // A line never had is named only by its failure.
        result.failure = {kExitFailure, hadLine ? lost + "; не опрошены адреса " + rest : lost};
        return result;
      }
      ++done;
      // A gateway's "no answer from the target" (0x0B) is silence, only sooner.
      if (s == 0) {
        found.push_back({address, gateway ? 0 : baud, "", ""});
        found.back().gateway = gateway;
        if (!ctx.terminal) {
          ctx.err << "адрес " << a << " отвечает" << (gateway ? "" : " " + where) << "\n";
        }
      } else if (s == kStatusGatewayPath) {
        noPath.insert(a);
      }
      if (ctx.terminal && (a == to || done % 4 == 0)) {
        Progress(ctx, done, total, static_cast<int>(a), where, found.size());
      }
    }
    link.close();
  }
  if (ctx.terminal) ctx.err << "\n";
  if (!noPath.empty()) {
    const std::string text = NoPath(line, noPath);
    if (found.empty()) {
      result.failure = {kExitFailure, text};
      return result;
    }
    ctx.err << text << "\n";
  }

  // Name, version and line settings of each device, at its own speed with the ordinary
  // time-outs; through a gateway its speed is read too.
  for (size_t i = 0; i < found.size() && lost.empty(); ++i) {
    Found& d = found[i];
    if (!gateway) link.setBaud(d.baud);
    link.setAddress(d.address);
    if (link.open() != 0) continue;
    if (exchange(32, [&] { return link.readInput(reg::IR_name, reg::kTextRegisters); }) == 0) {
      d.name = DeviceText(link.image().name);
    }
    if (lost.empty() &&
        exchange(32, [&] { return link.readInput(reg::IR_version, reg::kTextRegisters); }) == 0) {
      d.version = DeviceText(link.image().version);
    }
    const uint16_t first = gateway ? reg::HR_int_scor : reg::HR_int_parity;
    const uint16_t count = gateway ? 3 : 2;
    uint16_t speedCode = 0, parity = 0, stopBits = 0;
    if (lost.empty() && exchange(32, [&] { return link.readHolding(first, count); }) == 0 &&
        link.holdingWord(reg::HR_int_parity, &parity) &&
        link.holdingWord(reg::HR_int_stopbit, &stopBits)) {
      d.parity = parity;
      d.stopBits = stopBits;
      if (gateway && link.holdingWord(reg::HR_int_scor, &speedCode)) {
        d.baud = BaudOfCode(speedCode);
      }
    }
    if (!lost.empty()) {
      std::set<long> unread;
      for (size_t j = i; j < found.size(); ++j) unread.insert(found[j].address);
      lost += "; не дочитаны приборы с адресами " + Runs(unread);
    }
    link.close();
  }
  if (!lost.empty()) result.failure = {kExitFailure, lost};
  return result;
}

}  // namespace

int Scan(const Context& ctx, const Options& options) {
  auto fail = [&](const Failure& f) {
    ctx.err << "r740tm-cli scan: " << f.text << "\n";
    return f.code;
  };
  LineSettings line;
  Failure f = LineFromOptions(options, settings::kLinkSection, &line, &ctx.err);
  if (f.failed()) return fail(f);
  const bool allSpeeds = options.flags.count("all-speeds") != 0;
  if (options.flags.count("json") && options.flags.count("csv")) {
    return fail({kExitUsage, "--json и --csv исключают друг друга"});
  }
  if (allSpeeds && options.values.count("baud")) {
    return fail({kExitUsage, "--baud и --all-speeds исключают друг друга"});
  }
  long from = regtable::kFirstAddress, to = regtable::kLastAddress;
  if (options.values.count("from") &&
      (f = ParseInteger("from", options.values.at("from"), regtable::kFirstAddress,
                        regtable::kLastAddress, &from))
          .failed()) {
    return fail(f);
  }
  if (options.values.count("to") &&
      (f = ParseInteger("to", options.values.at("to"), regtable::kFirstAddress,
                        regtable::kLastAddress, &to))
          .failed()) {
    return fail(f);
  }
  if (from > to) return fail({kExitUsage, "--from больше --to"});

  std::vector<uint32_t> speeds;
  if (allSpeeds) {
    for (unsigned code = 1; code <= 6; ++code) speeds.push_back(BaudOfCode(code));
  } else {
    speeds.push_back(line.baud);
  }
  const bool several = options.ports.size() > 1;
  std::vector<LineSettings> lines = OnEachPort(line, options);
  std::vector<LineScan> scans(lines.size());
  if (!several) {
    scans[0] = ScanLine(line, speeds, from, to, ctx.err, ctx.terminal);
  } else {
    // One thread and one link per line; each line's notes are shown once it is done.
    std::vector<std::ostringstream> notes(lines.size());
    ForEachLine(lines.size(), [&](size_t i) {
      scans[i] = ScanLine(lines[i], speeds, from, to, notes[i], false);
    });
    for (size_t i = 0; i < lines.size(); ++i) PrintNotes(ctx, lines[i].port, notes[i].str());
  }
  std::vector<Found> found;
  std::vector<std::string> portOf;
  bool anyFailed = false, anyGateway = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    anyFailed |= scans[i].failure.failed();
    anyGateway |= IsNetPortName(lines[i].port.c_str());
    for (const Found& d : scans[i].found) {
      found.push_back(d);
      portOf.push_back(lines[i].port);
    }
  }
  if (found.empty()) {
    // Each line's own reason; silence where a line has none.
    bool silent = false;
    for (const LineScan& scan : scans) {
      if (scan.failure.failed()) {
        ctx.err << "r740tm-cli scan: " << scan.failure.text << "\n";
      } else {
        silent = true;
      }
    }
    if (!silent) return kExitFailure;
    return fail({kExitFailure, "ни один прибор не ответил по адресам " + std::to_string(from) +
                                   ".." + std::to_string(to)});
  }
  // As the device holds them; what was asked when they could not be read, except through a
  // gateway, whose line settings say nothing of the device's.
  // JSON and CSV keep the option's spelling for scripts; the table shows the Russian one.
  auto parityOf = [&](const Found& d, bool forPerson = false) -> std::string {
    if (d.parity < 0 && d.gateway) return "";
    const int p = d.parity >= 0 ? d.parity : line.parity;
    if (p >= static_cast<int>(regtable::kParityCount)) return std::to_string(p);
    return forPerson ? regtable::kParities[p].text : regtable::kParities[p].option;
  };
  auto stopBitsOf = [&](const Found& d) -> std::string {
    if (d.stopBits < 0 && d.gateway) return "";
    return std::to_string(d.stopBits >= 0 ? d.stopBits : line.stopBits);
  };
  auto baudOf = [](const Found& d) { return d.baud ? std::to_string(d.baud) : std::string(); };
  auto orDash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
  auto orNull = [](const std::string& s) { return s.empty() ? std::string("null") : s; };
  // A device behind a gateway is shown with it.
  const bool withPort = several || anyGateway;
  size_t portWidth = 5;
  for (const std::string& p : portOf) portWidth = std::max(portWidth, p.size() + 1);
  if (options.flags.count("json")) {
    ctx.out << "[";
    for (size_t i = 0; i < found.size(); ++i) {
      const Found& d = found[i];
      const std::string parity = parityOf(d);
      ctx.out << (i ? ",\n " : "\n ") << "{";
      if (withPort) ctx.out << "\"port\": " << JsonQuote(portOf[i]) << ", ";
      ctx.out << "\"address\": " << int(d.address) << ", \"baud\": " << orNull(baudOf(d))
              << ", \"parity\": " << (parity.empty() ? "null" : JsonQuote(parity))
              << ", \"stop_bits\": " << orNull(stopBitsOf(d)) << ", \"name\": " << JsonQuote(d.name)
              << ", \"version\": " << JsonQuote(d.version) << "}";
    }
    ctx.out << "\n]\n";
  } else if (options.flags.count("csv")) {
    ctx.out << (withPort ? "port," : "") << "address,baud,parity,stop_bits,name,version\n";
    for (size_t i = 0; i < found.size(); ++i) {
      const Found& d = found[i];
      if (withPort) ctx.out << CsvCell(portOf[i]) << ",";
      ctx.out << int(d.address) << "," << baudOf(d) << "," << parityOf(d) << "," << stopBitsOf(d)
              << "," << CsvCell(d.name) << "," << CsvCell(d.version) << "\n";
    }
  } else {
    if (withPort) ctx.out << PadTo("порт", portWidth);
    ctx.out << PadTo("адрес", 9) << PadTo("скорость", 8) << PadTo("паритет", 8)
            << PadTo("стопбит", 11) << PadTo("имя", 11) << "версия\n";
    for (size_t i = 0; i < found.size(); ++i) {
      const Found& d = found[i];
      if (withPort) ctx.out << PadTo(portOf[i], portWidth);
      ctx.out << PadTo(std::to_string(d.address), 9) << PadTo(orDash(baudOf(d)), 8)
              << PadTo(orDash(parityOf(d, true)), 8) << PadTo(orDash(stopBitsOf(d)), 11)
              << PadTo(orDash(d.name), 11) << orDash(d.version) << "\n";
    }
  }
  if (!several) {
    if (!anyFailed) return kExitOk;
    return fail(scans[0].failure);
  }
  // Devices per line, and the lines that failed.
  for (size_t i = 0; i < lines.size(); ++i) {
    ctx.err << lines[i].port << ": ";
    if (scans[i].failure.failed()) {
      ctx.err << "ошибка: " << scans[i].failure.text << "\n";
    } else {
      ctx.err << "приборов: " << scans[i].found.size() << "\n";
    }
  }
  return anyFailed ? kExitFailure : kExitOk;
}

}  // namespace cli
