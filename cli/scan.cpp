// scan: the address and speed search with the window's probe and search time-outs.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "commands.h"
#include "json.h"
#include "lib/device/register_map.h"
#include "lib/device/speed_table.h"
#include "lines.h"

namespace cli {
namespace {

struct Found {
  uint8_t address;
  uint32_t baud;
  std::string name;
  std::string version;
  int parity = -1;  // as the device holds them (HR 2050-2051); -1 when not read
  int stopBits = -1;
};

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

void Progress(const Context& ctx, int done, int total, int address, uint32_t baud, size_t found) {
  constexpr int kBar = 30;
  const int filled = total ? done * kBar / total : kBar;
  char text[160];
  std::snprintf(text, sizeof text, "\r[%s%s] %d/%d  адрес %3d на %6u  найдено %zu ",
                std::string(filled, '#').c_str(), std::string(kBar - filled, '.').c_str(), done,
                total, address, static_cast<unsigned>(baud), found);
  ctx.err << text << std::flush;
}

// Scans one line at the given speeds and reads the name, version and line settings of each
// device found. Notes and the progress bar (on a terminal) go to err.
Failure ScanLine(const LineSettings& line, const std::vector<uint32_t>& speeds, long from, long to,
                 std::ostream& err, bool terminal, std::vector<Found>* found) {
  const Context ctx{err, err, terminal};
  const int perSpeed = static_cast<int>(to - from + 1);
  const int total = perSpeed * static_cast<int>(speeds.size());
  int done = 0;
  Link link(line);
  for (uint32_t baud : speeds) {
    link.setBaud(baud);
    // Search probes use the time-outs of 8-byte frames at the speed being tried.
    const uint32_t code = link.open(8);
    if (code != 0) {
      if (ctx.terminal) ctx.err << "\n";
      return OpenFailure(link, code);
    }
    if (!ctx.terminal) ctx.err << "поиск " << from << ".." << to << " на " << baud << " бод\n";
    for (long a = from; a <= to; ++a) {
      const uint16_t s = link.probe(static_cast<uint8_t>(a), true);
      ++done;
      if (s == 0) {
        found->push_back({static_cast<uint8_t>(a), baud, "", ""});
        if (!ctx.terminal) ctx.err << "адрес " << a << " отвечает на " << baud << " бод\n";
      } else if (s == 258 || s == 259) {
        if (ctx.terminal) ctx.err << "\n";
        return {kExitFailure, "порт " + line.port + ": " + StatusLine(link, s)};
      }
      if (ctx.terminal && (a == to || done % 4 == 0)) {
        Progress(ctx, done, total, static_cast<int>(a), baud, found->size());
      }
    }
    link.close();
  }
  if (ctx.terminal) ctx.err << "\n";

  // Name and version of each device, at its own speed with the ordinary time-outs.
  for (Found& d : *found) {
    link.setBaud(d.baud);
    link.setAddress(d.address);
    if (link.open() != 0) continue;
    if (link.readInput(reg::IR_name, reg::kTextRegisters) == 0)
      d.name = DeviceText(link.image().name);
    if (link.readInput(reg::IR_version, reg::kTextRegisters) == 0) {
      d.version = DeviceText(link.image().version);
    }
    uint16_t parity = 0, stopBits = 0;
    if (link.readHolding(reg::HR_int_parity, 2) == 0 &&
        link.holdingWord(reg::HR_int_parity, &parity) &&
        link.holdingWord(reg::HR_int_stopbit, &stopBits)) {
      d.parity = parity;
      d.stopBits = stopBits;
    }
    link.close();
  }
  return {};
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
  if (options.flags.count("json") && options.flags.count("csv")) {
    return fail({kExitUsage, "--json и --csv исключают друг друга"});
  }
  if (allSpeeds && options.values.count("baud")) {
    return fail({kExitUsage, "--baud и --all-speeds исключают друг друга"});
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
  if (from > to) return fail({kExitUsage, "--from больше --to"});

  std::vector<uint32_t> speeds;
  if (allSpeeds) {
    for (unsigned code = 1; code <= 6; ++code) speeds.push_back(BaudOfCode(code));
  } else {
    speeds.push_back(line.baud);
  }
  const bool several = options.ports.size() > 1;
  std::vector<LineSettings> lines = OnEachPort(line, options);
  std::vector<std::vector<Found>> foundOn(lines.size());
  std::vector<Failure> failures(lines.size());
  std::vector<std::ostringstream> notes(lines.size());
  if (!several) {
    f = ScanLine(line, speeds, from, to, ctx.err, ctx.terminal, &foundOn[0]);
    if (f.failed()) return fail(f);
  } else {
    // One thread and one link per line; each line's notes are shown once it is done.
    ForEachLine(lines.size(), [&](size_t i) {
      failures[i] = ScanLine(lines[i], speeds, from, to, notes[i], false, &foundOn[i]);
    });
    for (size_t i = 0; i < lines.size(); ++i) PrintNotes(ctx, lines[i].port, notes[i].str());
  }
  std::vector<Found> found;
  std::vector<std::string> portOf;
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const Found& d : foundOn[i]) {
      found.push_back(d);
      portOf.push_back(lines[i].port);
    }
  }
  if (found.empty()) {
    if (several) {
      for (size_t i = 0; i < lines.size(); ++i) {
        if (failures[i].failed()) ctx.err << "r740tm-cli scan: " << failures[i].text << "\n";
      }
    }
    return fail({kExitFailure, "ни один прибор не ответил по адресам " + std::to_string(from) +
                                   ".." + std::to_string(to)});
  }
  const char* const parities[] = {"none", "odd", "even"};
  // As the device holds them; what was asked when they could not be read.
  auto parityOf = [&](const Found& d) {
    const int p = d.parity >= 0 ? d.parity : line.parity;
    return p <= 2 ? std::string(parities[p]) : std::to_string(p);
  };
  auto stopBitsOf = [&](const Found& d) { return d.stopBits >= 0 ? d.stopBits : line.stopBits; };
  size_t portWidth = 5;
  for (const std::string& p : portOf) portWidth = std::max(portWidth, p.size() + 1);
  if (options.flags.count("json")) {
    ctx.out << "[";
    for (size_t i = 0; i < found.size(); ++i) {
      const Found& d = found[i];
      ctx.out << (i ? ",\n " : "\n ") << "{";
      if (several) ctx.out << "\"port\": " << JsonQuote(portOf[i]) << ", ";
      ctx.out << "\"address\": " << int(d.address) << ", \"baud\": " << d.baud
              << ", \"parity\": " << JsonQuote(parityOf(d)) << ", \"stop_bits\": " << stopBitsOf(d)
              << ", \"name\": " << JsonQuote(d.name) << ", \"version\": " << JsonQuote(d.version)
              << "}";
    }
    ctx.out << "\n]\n";
  } else if (options.flags.count("csv")) {
    ctx.out << (several ? "port," : "") << "address,baud,parity,stop_bits,name,version\n";
    for (size_t i = 0; i < found.size(); ++i) {
      const Found& d = found[i];
      if (several) ctx.out << CsvCell(portOf[i]) << ",";
      ctx.out << int(d.address) << "," << d.baud << "," << parityOf(d) << "," << stopBitsOf(d)
              << "," << CsvCell(d.name) << "," << CsvCell(d.version) << "\n";
    }
  } else {
    if (several) ctx.out << PadTo("порт", portWidth);
    ctx.out << PadTo("адрес", 9) << PadTo("скорость", 8) << PadTo("паритет", 8)
            << PadTo("стопбит", 11) << PadTo("имя", 11) << "версия\n";
    for (size_t i = 0; i < found.size(); ++i) {
      const Found& d = found[i];
      if (several) ctx.out << PadTo(portOf[i], portWidth);
      ctx.out << PadTo(std::to_string(d.address), 9) << PadTo(std::to_string(d.baud), 8)
              << PadTo(parityOf(d), 8) << PadTo(std::to_string(stopBitsOf(d)), 11)
              << PadTo(d.name.empty() ? "-" : d.name, 11) << (d.version.empty() ? "-" : d.version)
              << "\n";
    }
  }
  if (!several) return kExitOk;
  // Devices per line, and the lines that failed.
  bool anyFailed = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    ctx.err << lines[i].port << ": ";
    if (failures[i].failed()) {
      anyFailed = true;
      ctx.err << "ошибка: " << failures[i].text << "\n";
    } else {
      ctx.err << "приборов: " << foundOn[i].size() << "\n";
    }
  }
  return anyFailed ? kExitFailure : kExitOk;
}

}  // namespace cli
