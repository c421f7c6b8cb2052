#include <cstdlib>
#include <map>

#include "cli.h"
#include "commands.h"
#include "lib/device/speed_table.h"
#include "settings_ini.h"

namespace cli {
namespace {

const char kLineHelp[] =
    "Line options (defaults from the settings file, section [связь]):\n"
    "  -p, --port NAME    a port list name, /dev/..., or COMn\n"
    "  -a, --address N    device address 1..247\n"
    "  -b, --baud B       4800, 9600, 19200, 38400, 57600 or 115200\n"
    "  --parity P         none, odd, even (or 0, 1, 2)\n"
    "  --stop-bits S      1 or 2\n"
    "  --timeout MS       wait this long for a reply (default: from the speed)\n"
    "  --retries N        read again up to N times after a lost or damaged reply\n"
    "                     (default 0; writes are never repeated)\n"
    "  --settings FILE    settings file instead of ~/.config/r740tm.ini\n";

struct Command {
  const char* name;
  int (*run)(const Context&, const Options&);
  std::set<std::string> valued;  // besides the line options
  std::set<std::string> flags;
  size_t minPositional;
  size_t maxPositional;
  const char* usage;
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"scan",
       Scan,
       {"from", "to"},
       {"all-speeds", "json", "csv"},
       0,
       0,
       "r740tm-cli scan [--baud B | --all-speeds] [--from A --to B] [--json | --csv]\n"
       "                [line options]\n"
       "  Probes every address (1..247 unless told) at one speed, or at all six speeds,\n"
       "  and lists the devices that answer: address, speed, the parity and stop bits the\n"
       "  device holds, name and version.\n"},
      {"read",
       Read,
       {},
       {"json", "csv"},
       0,
       0,
       "r740tm-cli read [--json | --csv] [line options]\n"
       "  Reads the whole device: configuration, calibration, duties and their ranges, UART2\n"
       "  line and forwarding, measured values, name and version.\n"},
      {"backup",
       Backup,
       {},
       {},
       1,
       1,
       "r740tm-cli backup FILE|- [line options]\n"
       "  Saves the device's whole configuration, with its name, version and the time, as a\n"
       "  JSON text file; - writes it to standard output. FILE must be a regular file or a\n"
       "  new name: a symbolic link, pipe or device is refused. A value outside its\n"
       "  register's range (an erased EEPROM reads 0xFFFF) is kept as read and flagged; the\n"
       "  backup then ends with 1, the file written, and restore leaves such fields alone.\n"},
      {"restore",
       Restore,
       {},
       {"dry-run", "keep-line", "any-version", "with-calibration", "force"},
       1,
       1,
       "r740tm-cli restore FILE [--dry-run] [--keep-line] [--with-calibration] [--force]\n"
       "                   [--any-version] [line options]\n"
       "  Writes back every register that differs from the backup, RS-485 line settings\n"
       "  last, prints each write as it is confirmed, reads each one back, and stops at the\n"
       "  first refusal or lost reply. Every run ends with a summary on standard error:\n"
       "  writes done, a write whose state is unknown, whether changed PWM duties were\n"
       "  stored in the EEPROM (HR 7 = 85), and the line the device answers on now.\n"
       "  The calibration (HR 12-15 input points, HR 16-27 PWM duties) belongs to one unit\n"
       "  and is left as the device has it; fields the backup flags as out of range are\n"
       "  never written. Before the device moves to another address or speed, that line is\n"
       "  probed; a restore onto a line where something answers is refused.\n"
       "  --dry-run           list the writes and what is kept, without writing\n"
       "  --keep-line         leave the device's RS-485 address, speed, parity, stop bits\n"
       "  --with-calibration  write HR 12-27 too: only to put a unit's own backup back\n"
       "                      (the device has no serial number; the tool cannot check)\n"
       "  --force             write even when the new address or speed is in use\n"
       "  --any-version       accept a backup from another software version of the device\n"
       "  SIGINT or SIGTERM ends it after the exchange in flight, with the summary.\n"},
      {"diff",
       Diff,
       {},
       {"keep-line", "with-calibration"},
       2,
       2,
       "r740tm-cli diff FILE|--device FILE|--device [--keep-line] [--with-calibration]\n"
       "                [line options]\n"
       "  Lists, by name, the registers that differ between two backups or a backup and the\n"
       "  device. As restore does, it leaves out the calibration (HR 12-27) unless\n"
       "  --with-calibration, and the RS-485 line with --keep-line.\n"
       "  Exit codes as diff(1): 0 no differences, 1 differences, 2 trouble (bad usage,\n"
       "  a refused backup, no answer from the device).\n"},
      {"monitor",
       Monitor,
       {"seconds", "packet", "params"},
       {},
       0,
       0,
       "r740tm-cli monitor [--seconds N] [--packet K] [--params A,B,C] [line options]\n"
       "  Receives the UART2 output on the monitor port (defaults from section [Uart2]) and\n"
       "  prints each decoded packet. A meter packet's values follow the packet kind K\n"
       "  (0..4) and, for kind 4, the parameter numbers; without --packet they are read\n"
       "  from the device on the main port (--device-port, default from [связь]).\n"},
  };
  return commands;
}

constexpr const char* kVersion = "1.0.0";

void GeneralHelp(std::ostream& out) {
  out << "r740tm-cli: the R740TM transducer from the command line\n"
         "usage: r740tm-cli COMMAND [options]   (r740tm-cli COMMAND --help for details)\n"
         "       r740tm-cli --version\n"
         "commands: scan, read, backup, restore, diff, monitor\n"
         "options take --name value or --name=value; -p, -a, -b are --port, --address, --baud\n"
         "exit codes:\n"
         "  0    success; diff: no differences\n"
         "  1    a device or line failure; a restore refused because the device would move\n"
         "       onto a line in use; a backup with fields outside their range (file written);\n"
         "       diff: differences\n"
         "  2    bad usage, a refused backup file or target; diff: trouble\n"
         "  130  restore ended by SIGINT, 143 by SIGTERM (after the exchange in flight)\n";
}

const std::set<std::string> kLineValued = {"port",     "address",     "baud",    "parity",
                                           "stop-bits", "settings",   "device-port", "timeout",
                                           "retries"};

}  // namespace

std::string Where(const LineSettings& line) {
  return line.port + " @ " + std::to_string(line.address);
}

Failure ParseInteger(const std::string& name, const std::string& text, long min, long max,
                     long* value) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < min || v > max) {
    return {kExitUsage, "--" + name + " takes a number " + std::to_string(min) + ".." +
                            std::to_string(max) + ", not \"" + text + "\""};
  }
  *value = v;
  return {};
}

Failure LineFromOptions(const Options& options, const std::string& section, LineSettings* line,
                        std::ostream* notes) {
  *line = LineSettings{};
  IniData ini;
  const auto settings = options.values.find("settings");
  const std::string path =
      settings != options.values.end() ? settings->second : DefaultSettingsPath();
  const auto& values = options.values;
  if (!ReadIniFile(path, &ini)) {
    if (settings != options.values.end()) {
      return {kExitUsage, "cannot read the settings file " + path + " (a regular file is needed)"};
    }
    static const char* const kNames[] = {"port", "address", "baud", "parity", "stop-bits"};
    std::string defaulted;
    for (const char* name : kNames) {
      if (!values.count(name)) defaulted += std::string(defaulted.empty() ? "" : ", ") + name;
    }
    if (notes && !defaulted.empty()) {
      *notes << "r740tm-cli: no settings file " << path << "; defaults for " << defaulted
             << ": port COM1, address 1, 9600 baud, parity none, 1 stop bit\n";
    }
  }
  LinkFromIni(ini, section, line);
  long v = 0;
  Failure f;
  long iniAddress = 0;
  // The window keeps the address in 8 bits; a wrapped 257 must not reach address 1.
  if (!values.count("address") && IniInteger(ini, section, "НОМЕР", &iniAddress) &&
      (iniAddress < 1 || iniAddress > 247)) {
    return {kExitUsage, "the settings file " + path + " gives [" + section + "] НОМЕР=" +
                            std::to_string(iniAddress) + ", not an address 1..247"};
  }
  if (values.count("port")) line->port = values.at("port");
  if (values.count("address")) {
    if ((f = ParseInteger("address", values.at("address"), 1, 247, &v)).failed()) return f;
    line->address = static_cast<uint8_t>(v);
  }
  if (values.count("baud")) {
    if ((f = ParseInteger("baud", values.at("baud"), 1, 10000000, &v)).failed()) return f;
    line->baud = static_cast<uint32_t>(v);
  }
  if (values.count("parity")) {
    const std::string& p = values.at("parity");
    if (p == "none" || p == "0") {
      line->parity = 0;
    } else if (p == "odd" || p == "1") {
      line->parity = 1;
    } else if (p == "even" || p == "2") {
      line->parity = 2;
    } else {
      return {kExitUsage, "--parity takes none, odd or even, not \"" + p + "\""};
    }
  }
  if (values.count("stop-bits")) {
    if ((f = ParseInteger("stop-bits", values.at("stop-bits"), 1, 2, &v)).failed()) return f;
    line->stopBits = static_cast<uint8_t>(v);
  }
  if (values.count("timeout")) {
    if ((f = ParseInteger("timeout", values.at("timeout"), 1, 60000, &v)).failed()) return f;
    line->timeoutMs = static_cast<uint32_t>(v);
  }
  if (values.count("retries")) {
    if ((f = ParseInteger("retries", values.at("retries"), 0, 10, &v)).failed()) return f;
    line->retries = static_cast<int>(v);
  }
  if (SpeedToCode(line->baud) == 0) {
    return {kExitUsage, "speed " + std::to_string(line->baud) +
                            " is not one of 4800, 9600, 19200, 38400, 57600, 115200"};
  }
  if (line->address < 1 || line->address > 247) {
    return {kExitUsage, "address " + std::to_string(line->address) + " is not 1..247"};
  }
  if (line->parity > 2)
    return {kExitUsage, "parity " + std::to_string(line->parity) + " is not 0..2"};
  if (line->stopBits < 1 || line->stopBits > 2) {
    return {kExitUsage, "stop bits " + std::to_string(line->stopBits) + " is not 1 or 2"};
  }
  return {};
}

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         bool terminal) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    GeneralHelp(args.empty() ? err : out);
    return args.empty() ? kExitUsage : kExitOk;
  }
  if (args[0] == "--version" || args[0] == "-V") {
    out << "r740tm-cli " << kVersion << "\n";
    return kExitOk;
  }
  const Command* command = nullptr;
  for (const Command& c : Commands()) {
    if (args[0] == c.name) command = &c;
  }
  if (!command) {
    err << "r740tm-cli: unknown command \"" << args[0] << "\"\n";
    GeneralHelp(err);
    return kExitUsage;
  }
  Options options;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out << command->usage << kLineHelp;
      return kExitOk;
    }
    if (a == "--device" && std::string(command->name) == "diff") {
      options.positional.push_back(a);
      continue;
    }
    static const std::map<std::string, std::string> kShort = {
        {"-p", "port"}, {"-a", "address"}, {"-b", "baud"}};
    const bool isShort = kShort.count(a) != 0;
    if (isShort || (a.size() > 2 && a.compare(0, 2, "--") == 0)) {
      std::string name = isShort ? kShort.at(a) : a.substr(2);
      const size_t eq = name.find('=');
      const bool inlineValue = !isShort && eq != std::string::npos;
      const std::string given = inlineValue ? name.substr(eq + 1) : std::string();
      if (inlineValue) name.erase(eq);
      if (command->flags.count(name)) {
        if (inlineValue) {
          err << "r740tm-cli " << command->name << ": --" << name << " takes no value\n";
          return kExitUsage;
        }
        options.flags.insert(name);
      } else if (command->valued.count(name) || kLineValued.count(name)) {
        if (inlineValue) {
          options.values[name] = given;
          continue;
        }
        if (i + 1 >= args.size()) {
          err << "r740tm-cli " << command->name << ": " << a << " needs a value\n";
          return kExitUsage;
        }
        options.values[name] = args[++i];
      } else {
        err << "r740tm-cli " << command->name << ": unknown option " << a << "\n" << command->usage;
        return kExitUsage;
      }
      continue;
    }
    options.positional.push_back(a);
  }
  if (options.positional.size() < command->minPositional ||
      options.positional.size() > command->maxPositional) {
    err << "r740tm-cli " << command->name << ": wrong number of arguments\n" << command->usage;
    return kExitUsage;
  }
  return command->run(Context{out, err, terminal}, options);
}

}  // namespace cli
