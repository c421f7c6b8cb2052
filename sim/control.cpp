// The control channel: one line in, its output back. The program feeds it standard input;
// tests call Simulator::command.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "device/register_map.h"
#include "device/register_table.h"
#include "device/speed_table.h"
#include "sim/measure_errors.h"
#include "sim/simulator.h"
#include "sim/simulator_impl.h"

namespace sim {

namespace {

bool Number(const std::string& text, long low, long high, long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (*end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

// Line speed of a speed code; an unchecked "set" may have left any value there.
std::string Baud(uint8_t code) {
  // BaudOfCode gives 0 for a code it does not know, which is then shown as the bare code.
  if (BaudOfCode(code) != 0) return std::to_string(BaudOfCode(code)) + " baud";
  return "speed code " + std::to_string(code);
}

// Text longer than 63 characters is cut by snprintf; "%.3f" of a level in 0..100 stays well
// inside.
std::string Format(const char* pattern, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

// Ends at the fault line: commandHelp puts the fault rules and the measurement-error help after
// it, then kHelpEnd.
const char* const kHelp =
    "commands:\n"
    "  level [PCT]           show or set the input level, 0..100 % of the range\n"
    "  noise on|off          a little noise on the measured values\n"
    "  device [ADDRESS]      list the devices, or choose the one get/set/input act on\n"
    "  connect ADDR[:BAUD]   a new unit joins the line: factory settings at ADDR (BAUD\n"
    "                        9600 unless given) and a calibration of its own\n"
    "  get REG [COUNT]       show holding registers\n"
    "  set REG VALUE         store a holding register, unchecked (line settings at once)\n"
    "  set32 REG VALUE       store a 32-bit number in REG (high word) and REG+1\n"
    "  setf REG VALUE        store a float in REG and REG+1\n"
    "  input REG [COUNT]     show input registers as a read would give them now\n"
    "  hold REG VALUE        answer input register REG with VALUE instead of the model's\n"
    "  release REG|all       let held input registers follow the model again\n"
    "  fault RULE            add a fault; the first matching fault acts:\n";

const char* const kHelpEnd =
    "  fault off             remove all faults\n"
    "  faults                list the faults\n"
    "  log [clear]           list the requests received (or forget them)\n"
    "  status                ports, devices, level, faults\n"
    "  quit                  end the simulator (program only)\n";

}  // namespace

std::string Simulator::commandHelp() {
  return std::string(kHelp) + kFaultHelp + kMeasureErrorHelp + kHelpEnd;
}

// Splits the line at whitespace and dispatches on the first word. help, fault, faults and connect
// come before the lock is taken; connect ends by calling command("device"), which takes
// impl_->mutex itself, so moving connect below the lock_guard would lock the same std::mutex
// twice.
std::string Simulator::command(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string word; in >> word;) w.push_back(word);
  if (w.empty()) return "";
  const std::string& verb = w[0];
  std::ostringstream out;
  long a = 0, b = 0;

  if (verb == "help" || verb == "?") return commandHelp();

  if (verb == "fault") {
    // Only the two-word forms off, clear and none remove every fault.
    if (w.size() == 2 && (w[1] == "off" || w[1] == "clear" || w[1] == "none")) {
      clearFaults();
      return "faults: none\n";
    }
    std::string error;
    // addFault gets the raw text after the first "fault" in the line, not the split words, so
    // "fault late:200" passes " late:200" with spacing as typed.
    if (!addFault(line.substr(line.find("fault") + 5), &error)) return "error: " + error + "\n";
    std::string list;
    for (const std::string& f : faults()) list += " [" + f + "]";
    return "faults:" + list + "\n";
  }
  if (verb == "faults") {
    const std::vector<std::string> list = faults();
    if (list.empty()) return "faults: none\n";
    for (const std::string& f : list) out << "fault " << f << "\n";
    return out.str();
  }

  if (verb == "connect") {
    DeviceConfig config;
    // Anything but exactly one argument leaves text empty, which Number rejects. "connect 5:19200"
    // gives address 5 and baud 19200; without a colon the whole word is the address.
    const std::string text = w.size() == 2 ? w[1] : "";
    const size_t colon = text.find(':');
    if (!Number(text.substr(0, colon), 0, 255, &a) ||
        (colon != std::string::npos && !Number(text.substr(colon + 1), 1, 1000000, &b))) {
      return "error: connect ADDR[:BAUD]\n";
    }
    config.address = static_cast<uint8_t>(a);
    if (colon != std::string::npos) config.baud = static_cast<uint32_t>(b);
    std::string error;
    if (!connect(config, &error)) return "error: " + error + "\n";
    // Answers with the device list exactly as the device command gives it.
    return command("device");
  }

  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& s = *impl_;
  if (s.devices.empty()) return "error: not started\n";
  // currentDevice is clamped to the last index, so with two devices a stored index of 3 acts on
  // the second.
  Device& device = s.devices[std::min(s.currentDevice, s.devices.size() - 1)];

  if (verb == "level") {
    if (w.size() >= 2) {
      char* end = nullptr;
      const double v = std::strtod(w[1].c_str(), &end);
      // Rejects trailing text, NaN, infinities and anything outside 0..100; without an argument
      // the level is only shown, e.g. "level 30.000 %".
      if (*end != '\0' || !std::isfinite(v) || v < 0 || v > 100) return "error: level is 0..100\n";
      s.level = v;
    }
    return "level " + Format("%.3f", s.level) + " %\n";
  }
  if (verb == "error") {
    if (w.size() == 2 && w[1] == "off") {
      s.errors = MeasureErrors{};
    } else if (w.size() == 3 || w.size() == 4) {
      std::string reason;
      // The words are joined into the form ParseMeasureError reads: "error out1 1.02 -0.5" becomes
      // "out1:1.02,-0.5". A single word only shows the current errors.
      if (!ParseMeasureError(w[1] + ":" + w[2] + (w.size() == 4 ? "," + w[3] : ""), &s.errors,
                             &reason)) {
        return "error: " + reason + "\n";
      }
    } else if (w.size() != 1) {
      return "error: error [input|out1|out2 GAIN [OFFSET] | off]\n";
    }
    return MeasureErrorsText(s.errors);
  }
  if (verb == "noise") {
    // Any other argument leaves noise as it was and just reports it.
    if (w.size() == 2 && (w[1] == "on" || w[1] == "off")) s.noise = w[1] == "on";
    return std::string("noise ") + (s.noise ? "on" : "off") + "\n";
  }
  if (verb == "device") {
    if (w.size() >= 2) {
      const regtable::Field& field = regtable::FieldOf(reg::HR_int_sysnum);
      // The address range comes from the register table entry for HR_int_sysnum.
      if (!Number(w[1], field.min, field.max, &a)) {
        return "error: address is " + std::to_string(field.min) + ".." + std::to_string(field.max) +
               "\n";
      }
      bool found = false;
      // The loop does not stop at a match, so if two devices share an address the later one
      // becomes current.
      for (size_t i = 0; i < s.devices.size(); ++i) {
        if (s.devices[i].line().address == a) {
          s.currentDevice = i;
          found = true;
        }
      }
      if (!found) return "error: no device at address " + w[1] + "\n";
    }
    // Devices are numbered from 1, the current one marked with an asterisk.
    for (size_t i = 0; i < s.devices.size(); ++i) {
      const LineSettings& l = s.devices[i].line();
      out << (i == s.currentDevice ? "* " : "  ") << "device " << i + 1 << ": address "
          << int(l.address) << ", " << Baud(l.speedCode) << ", parity " << int(l.parity)
          << ", stop bits " << int(l.stopBits) << "\n";
    }
    return out.str();
  }
  if (verb == "get" || verb == "input") {
    const bool input = verb == "input";
    if (w.size() < 2 || !Number(w[1], 0, 65535, &a)) return "error: " + verb + " REG [COUNT]\n";
    if (w.size() >= 3 && !Number(w[2], 1, 125, &b)) return "error: COUNT is 1..125\n";
    if (w.size() < 3) b = 1;
    // Taken once, so all input registers of one command come from the same measurement.
    const Measurement m = s.measure(device, true);
    // Stops at register 65535: "get 65530 10" shows six registers. Unmapped registers get a line
    // of their own and are skipped.
    for (long r = a; r < a + b && r <= 65535; ++r) {
      const uint16_t reg = static_cast<uint16_t>(r);
      if (!(input ? IsInputRegister(reg) : IsHoldingRegister(reg))) {
        out << (input ? "IR " : "HR ") << r << " not in the map\n";
        continue;
      }
      const uint16_t v =
          input ? s.inputRegister(static_cast<size_t>(&device - s.devices.data()), m, reg)
                : device.registers().get(reg);
      out << (input ? "IR " : "HR ") << r << " = " << v << "\n";
    }
    return out.str();
  }
  if (verb == "set" || verb == "set32" || verb == "setf") {
    if (w.size() != 3 || !Number(w[1], 0, 65535, &a)) return "error: " + verb + " REG VALUE\n";
    const uint16_t reg = static_cast<uint16_t>(a);
    const int width = verb == "set" ? 1 : 2;
    // A two-register store also needs REG+1 in the map, so set32 and setf refuse a holding
    // register whose successor is not mapped.
    if (!IsHoldingRegister(reg) ||
        (width == 2 && !IsHoldingRegister(static_cast<uint16_t>(reg + 1)))) {
      return "error: HR " + w[1] + " not in the map\n";
    }
    if (verb == "setf") {
      char* end = nullptr;
      const double v = std::strtod(w[2].c_str(), &end);
      if (*end != '\0') return "error: not a number: " + w[2] + "\n";
      device.registers().setFloat(reg, static_cast<float>(v));
    } else if (verb == "set32") {
      long long v = 0;
      char* end = nullptr;
      v = std::strtoll(w[2].c_str(), &end, 0);
      // Accepts 0 to 0xFFFFFFFF in any base-0 form, e.g. "set32 12 100000" stores 100000 across HR
      // 12 and 13.
      if (*end != '\0' || v < 0 || v > 0xFFFFFFFFLL)
        return "error: not a 32-bit number: " + w[2] + "\n";
      device.registers().set32(reg, static_cast<uint32_t>(v));
    } else {
      if (!Number(w[2], 0, 65535, &b)) return "error: not a 16-bit number: " + w[2] + "\n";
      device.registers().set(reg, static_cast<uint16_t>(b));
    }
    // Called after the store with the width, so both words of a set32 or setf are covered; the
    // read-back then shows the stored values.
    s.registersSetByHand(device, reg, width);
    for (int i = 0; i < width; ++i) {
      out << "HR " << reg + i << " = " << device.registers().get(static_cast<uint16_t>(reg + i))
          << "\n";
    }
    return out.str();
  }
  if (verb == "hold" || verb == "release") {
    // Held values are keyed by device index and register, so a hold acts only on the current
    // device, while release all clears those of every device.
    const size_t index = static_cast<size_t>(&device - s.devices.data());
    if (verb == "release" && w.size() == 2 && w[1] == "all") {
      s.heldInputs.clear();
      return "no input register held\n";
    }
    if (w.size() != (verb == "hold" ? 3u : 2u) || !Number(w[1], 0, 65535, &a) ||
        !IsInputRegister(static_cast<uint16_t>(a))) {
      return verb == "hold" ? "error: hold REG VALUE (REG an input register)\n"
                            : "error: release REG|all\n";
    }
    const uint16_t reg = static_cast<uint16_t>(a);
    if (verb == "release") {
      // Releasing a register that is not held changes nothing but gives the same answer.
      s.heldInputs.erase({index, reg});
      return "IR " + std::to_string(reg) + " follows the model\n";
    }
    if (!Number(w[2], 0, 65535, &b)) return "error: not a 16-bit number: " + w[2] + "\n";
    // A second hold on the same register replaces the value.
    s.heldInputs[{index, reg}] = static_cast<uint16_t>(b);
    return "IR " + std::to_string(reg) + " held at " + std::to_string(b) + "\n";
  }
  if (verb == "log") {
    if (w.size() >= 2 && w[1] == "clear") {
      s.log.clear();
      return "log cleared\n";
    }
    // Values are listed only for records that carry some; the total count follows the list.
    for (const RequestRecord& r : s.log) {
      out << "addr " << int(r.address) << " fn " << int(r.function) << " start " << r.start
          << " count " << r.count << " at " << r.baud
          << (r.answered ? " answered" : " not answered");
      if (!r.values.empty()) {
        out << " values";
        for (uint16_t v : r.values) out << " " << v;
      }
      out << "\n";
    }
    out << s.log.size() << " requests\n";
    return out.str();
  }
  if (verb == "status") {
    out << "RS-485: " << s.rs485Name << " -> " << s.rs485.path() << "\n";
    out << "UART2:  " << s.uart2Name << " -> " << s.uart2.path() << "\n";
    out << "level " << Format("%.3f", s.level) << " %, noise " << (s.noise ? "on" : "off")
        << ", wire time " << (s.options.wireTime ? "on" : "off") << ", turnaround "
        << (s.options.turnaroundMs >= 0 ? std::to_string(s.options.turnaroundMs) + " ms"
            : s.options.wireTime        ? std::string("the device's pause before a reply")
                                        : std::string("0 ms"))
        << ", adapter latency " << s.options.adapterLatencyMs << " ms\n";
    for (size_t i = 0; i < s.devices.size(); ++i) {
      const LineSettings& l = s.devices[i].line();
      out << "device " << i + 1 << ": address " << int(l.address) << ", " << Baud(l.speedCode)
          << ", UART2 " << (s.devices[i].registers().get(reg::HR_enableUart2) ? "on" : "off")
          << "\n";
    }
    out << "UART2 packets sent: " << s.uart2Sent << "\n";
    out << "faults:";
    if (s.faults.empty()) out << " none";
    for (const Fault& f : s.faults) out << " [" << FaultText(f) << "]";
    out << "\n";
    return out.str();
  }
  // Also reached by quit, which this function does not handle; only the program acts on it.
  return "error: unknown command " + verb + " (try help)\n";
}

}  // namespace sim
