// restore: write back what differs, RS-485 line last, following the device to its new line.
#include <chrono>
#include <thread>

#include "commands.h"
#include "lib/device/register_map.h"
#include "lib/device/speed_table.h"

namespace cli {
namespace {

struct Write {
  const ConfigField* field = nullptr;  // null: the EEPROM store command
  uint32_t from = 0;
  uint32_t to = 0;
};

std::string Shown(const ConfigField& field, uint32_t v) {
  const std::string meaning = FieldMeaning(field, v);
  return FieldNumber(field, v) + (meaning.empty() ? "" : " (" + meaning + ")");
}

std::string WriteText(const Write& w) {
  if (!w.field) return "HR 7 = 85 (store the PWM duties in the EEPROM)";
  return RegisterName(*w.field) + " " + w.field->key + ": " + Shown(*w.field, w.from) + " -> " +
         Shown(*w.field, w.to);
}

uint16_t Send(Link& link, const Write& w) {
  if (!w.field) return link.writeRegister(reg::HR_eprom_cmd, reg::kEepromStoreCommand);
  const ConfigField& f = *w.field;
  if (FieldRegisterCount(f) == 2) return link.writeTwoRegisters(f.reg, w.to);
  return link.writeRegister(f.reg, static_cast<uint16_t>(w.to));
}

// Takes the device's confirmed new RS-485 setting for the link itself.
uint32_t Follow(Link& link, const ConfigField& f, uint32_t v) {
  switch (f.reg) {
    case reg::HR_int_sysnum:
      return link.setAddress(static_cast<uint8_t>(v));
    case reg::HR_int_scor:
      return link.setBaud(BaudOfCode(v));
    case reg::HR_int_parity:
      return link.setParity(static_cast<uint8_t>(v));
    case reg::HR_int_stopbit:
      return link.setStopBits(static_cast<uint8_t>(v));
    default:
      return 0;
  }
}

}  // namespace

int Restore(const Context& ctx, const Options& options) {
  auto fail = [&](const Failure& f) {
    ctx.err << "r740tm-cli restore: " << f.text << "\n";
    return f.code;
  };
  LineSettings line;
  Failure f = LineFromOptions(options, "связь", &line);
  if (f.failed()) return fail(f);
  Configuration backup;
  f = LoadBackup(options.positional[0], &backup);
  if (f.failed()) return fail(f);

  Link link(line);
  Configuration device;
  f = ReadConfiguration(link, &device);
  if (f.failed()) return fail(f);
  if (backup.name != device.name) {
    return fail({kExitUsage, "backup " + options.positional[0] +
                                 " refused: key \"device\": it is of a \"" + backup.name +
                                 "\", the device is a \"" + device.name + "\""});
  }
  if (backup.version != device.version && !options.flags.count("any-version")) {
    return fail({kExitUsage, "backup " + options.positional[0] +
                                 " refused: key \"device_version\": it is of version \"" +
                                 backup.version + "\", the device has \"" + device.version +
                                 "\" (--any-version accepts it)"});
  }

  const bool keepLine = options.flags.count("keep-line") != 0;
  std::vector<Write> plan;
  bool duties = false;
  for (const ConfigField& field : ConfigFields()) {
    if (duties && !IsDutyField(field)) {
      plan.push_back(Write{});
      duties = false;
    }
    if (keepLine && field.group == FieldGroup::Rs485Line) continue;
    const uint32_t from = device.values.at(field.key), to = backup.values.at(field.key);
    if (from == to) continue;
    // Checked with the file already; a restore must never send these.
    if (!FieldRangeError(field, to).empty()) {
      return fail({kExitUsage, std::string(field.key) + ": " + FieldRangeError(field, to)});
    }
    plan.push_back({&field, from, to});
    duties = duties || IsDutyField(field);
  }

  if (options.flags.count("dry-run")) {
    link.close();
    if (plan.empty()) ctx.out << "nothing to write: the device matches the backup\n";
    for (const Write& w : plan) ctx.out << "would write " << WriteText(w) << "\n";
    return kExitOk;
  }

  int written = 0;
  for (const Write& w : plan) {
    const uint16_t s = Send(link, w);
    if (s != 0) {
      return fail({kExitFailure, "the device refused " + WriteText(w) + ": " + StatusLine(s) +
                                     "; stopped after " + std::to_string(written) + " writes"});
    }
    ++written;
    ctx.out << "wrote " << WriteText(w) << "\n";
    if (!w.field) continue;
    const ConfigField& field = *w.field;
    const uint32_t code = Follow(link, field, w.to);
    if (code != 0) return fail(OpenFailure(link, code));
    // Read it back; a device that has just moved to a new line gets a moment to settle.
    const bool lineField = field.group == FieldGroup::Rs485Line;
    uint16_t rs = 0;
    for (int attempt = 0; attempt < (lineField ? 3 : 1); ++attempt) {
      if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      rs = link.readHolding(field.reg, static_cast<uint16_t>(FieldRegisterCount(field)));
      if (rs == 0) break;
    }
    if (rs != 0) {
      return fail({kExitFailure, "read-back of " + RegisterName(field) + " " + field.key + ": " +
                                     StatusLine(rs)});
    }
    const uint32_t now = FieldValue(link.image(), field);
    if (now != w.to) {
      return fail({kExitFailure, RegisterName(field) + " " + field.key + " reads back " +
                                     Shown(field, now) + ", not " + Shown(field, w.to)});
    }
  }
  link.close();
  const LineSettings& at = link.settings();
  if (plan.empty()) ctx.out << "nothing to write: the device matches the backup\n";
  ctx.out << "restored " << written << " writes; the device answers at address " << int(at.address)
          << ", " << at.baud << " baud, parity " << int(at.parity) << ", stop bits "
          << int(at.stopBits) << "\n";
  return kExitOk;
}

}  // namespace cli
