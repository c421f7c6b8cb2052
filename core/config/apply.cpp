/*
 * Plans and performs writes of a target configuration to the device over a Link. PlanWrites
 * compares device and target field by field, in ConfigFields order, keeping back flagged, line and
 * calibration changes when the rules say so, and it inserts an EEPROM store write, a Write with no
 * field, before the first non-duty field that follows a duty write. ApplyWrites opens the link and
 * sends the writes in order, moving the link along with each line change and reading each value
 * back. It records progress in an Account, which SummaryLines turns into text. LinesToProbe and
 * ProbeLine let a caller first check whether any line the plan passes through already has
 * something answering.
 */
#include "config/apply.h"

#include <chrono>
#include <thread>

#include "device/register_map.h"
#include "device/speed_table.h"
#include "devicecodec/devicecodec.h"

namespace config {
namespace {

uint16_t Send(Link& link, const Write& w) {
  // A write with no field is the EEPROM store command; two-register fields send the full 32-bit
  // value, and the others only its low 16 bits.
  if (!w.field) return link.writeRegister(reg::HR_eprom_cmd, reg::kEepromStoreCommand);
  const ConfigField& f = *w.field;
  if (FieldRegisterCount(f) == 2) return link.writeTwoRegisters(f.reg, w.to);
  return link.writeRegister(f.reg, static_cast<uint16_t>(w.to));
}

// Puts the link on a line (reopened when a setting that needs it changes).
uint32_t MoveLink(Link& link, const LineSettings& s) {
  uint32_t code = 0;
  if (s.address != link.settings().address) code = link.setAddress(s.address);
  if (!code && s.baud != link.settings().baud) code = link.setBaud(s.baud);
  if (!code && s.parity != link.settings().parity) code = link.setParity(s.parity);
  if (!code && s.stopBits != link.settings().stopBits) code = link.setStopBits(s.stopBits);
  return code;
}

bool IsRefusal(uint16_t status) {
  // Statuses 1 to 5 and kStatusOtherException count as the device refusing; any other non-zero
  // status means the write was not confirmed either way.
  return (status >= 1 && status <= 5) || status == kStatusOtherException;
}

// Reads a field back; a device that has just moved to a new line gets a moment to settle.
uint16_t ReadBack(Link& link, const ConfigField& field, uint32_t* value) {
  const bool lineField = field.group == FieldGroup::Rs485Line;
  uint16_t rs = 0;
  // Line fields get up to three reads 50 ms apart, at most 100 ms of waiting, because the device
  // may only just have moved; other fields get one read.
  for (int attempt = 0; attempt < (lineField ? 3 : 1); ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rs = link.readHolding(field.reg, static_cast<uint16_t>(FieldRegisterCount(field)));
    if (rs == 0) break;
  }
  // A read that succeeds but yields no usable field value is reported as kStatusBadFields.
  if (rs == 0 && !RawFieldValue(link, field, value)) rs = kStatusBadFields;
  return rs;
}

}  // namespace

std::string Shown(const ConfigField& field, uint32_t v) {
  const std::string meaning = FieldMeaning(field, v);
  return FieldNumber(field, v) + (meaning.empty() ? "" : " (" + meaning + ")");
}

std::string WriteText(const Write& w) {
  if (!w.field) return "HR 7 = 85 (сохранить ШИМ в EEPROM)";
  return RegisterName(*w.field) + " (" + w.field->label + "): " + Shown(*w.field, w.from) + " -> " +
         Shown(*w.field, w.to);
}

std::string LineText(const LineSettings& s) {
  // parity % 3 keeps any value within the parity field's three meanings.
  const std::string parity = FieldMeaning(*FindField("int_parity"), s.parity % 3);
  return "адрес " + std::to_string(s.address) + ", " + std::to_string(s.baud) + " бод, паритет " +
         parity + ", стопбит " + std::to_string(s.stopBits) + " (порт " + s.port + ")";
}

Failure PlanWrites(const Configuration& device, const Configuration& target,
                   const WriteRules& rules, Plan* plan) {
  // Both lists are cleared, so a plan that stops on a range error holds only the fields before it.
  plan->writes.clear();
  plan->kept.clear();
  bool duties = false;
  for (const ConfigField& field : ConfigFields()) {
    // The duties are kept over a power cycle only once stored.
    if (duties && !IsDutyField(field)) {
      plan->writes.push_back(Write{});
      duties = false;
    }
    const uint32_t from = device.values.at(field.key), to = target.values.at(field.key);
    if (from == to) continue;
    // Kept starts with the field set and is cleared when no rule keeps the change; a flag beats
    // the line rule, which beats the calibration rule.
    Kept kept{&field, from, to, KeptBy::Line, ""};
    if (target.flagged.count(field.key)) {
      kept.by = KeptBy::Flagged;
      kept.flag = target.flagged.at(field.key);
    } else if (rules.keepLine && field.group == FieldGroup::Rs485Line) {
      kept.by = KeptBy::Line;
    } else if (!rules.withCalibration && IsCalibrationField(field)) {
      kept.by = KeptBy::Calibration;
    } else {
      kept.field = nullptr;
    }
    if (kept.field) {
      plan->kept.push_back(kept);
      continue;
    }
    // Checked with the file already; the device must never be sent these.
    if (!FieldRangeError(field, to).empty()) {
      return {kRefused, std::string(field.label) + ": " + FieldRangeError(field, to)};
    }
    plan->writes.push_back({&field, from, to});
    duties = duties || IsDutyField(field);
  }
  return {};
}

LineSettings Moved(LineSettings s, const ConfigField& f, uint32_t v) {
  // Only the four line registers change the settings; for any other field s comes back unchanged,
  // so moving the link for it does nothing.
  switch (f.reg) {
    case reg::HR_int_sysnum:
      s.address = static_cast<uint8_t>(v);
      break;
    case reg::HR_int_scor:
      s.baud = BaudOfCode(v);
      break;
    case reg::HR_int_parity:
      s.parity = static_cast<uint8_t>(v);
      break;
    case reg::HR_int_stopbit:
      s.stopBits = static_cast<uint8_t>(v);
      break;
    default:
      break;
  }
  return s;
}

std::vector<LineSettings> LinesToProbe(const LineSettings& line, const Plan& plan) {
  std::vector<LineSettings> probes;
  LineSettings passing = line;
  // Line changes are applied cumulatively, and only lines whose address or baud differ from the
  // start are probed; for example, address 1 to 5 and then a new baud give two probes, address 5
  // at the old baud and address 5 at the new one.
  for (const Write& w : plan.writes) {
    if (!w.field || w.field->group != FieldGroup::Rs485Line) continue;
    passing = Moved(passing, *w.field, w.to);
    if (passing.address != line.address || passing.baud != line.baud) probes.push_back(passing);
  }
  return probes;
}

Failure ProbeLine(const LineSettings& p, std::string* taken) {
  taken->clear();
  Link probe(p);
  const uint32_t code = probe.open();
  if (code != 0) return OpenFailure(probe, code);
  // A separate Link is used, so the caller's link is not moved by probing.
  const uint16_t status = probe.probe(p.address);
  if (status == kStatusWriteFailed || status == kStatusReadFailed) {
    return {kFailed, "порт " + p.port + ": " + StatusLine(probe, status)};
  }
  // No answer means the line is free; any other status, including 0, means something answers
  // there, which is reported through *taken while the call itself succeeds.
  if (status == kStatusNoAnswer) return {};
  *taken = "там уже отвечают: " + LineText(p) + " (" +
           (status == 0 ? "прибор" : StatusLine(status)) + ")";
  return {};
}

std::vector<std::string> SummaryLines(const Account& a, const Link& link) {
  std::vector<std::string> lines;
  lines.push_back("записей сделано: " + std::to_string(a.done) + " из " +
                  std::to_string(a.planned));
  lines.push_back("состояние неизвестно: " + (a.unknown.empty() ? "нет" : a.unknown));
  std::string duties = "ШИМ: ";
  if (!a.dutiesChanged) {
    duties += "не менялись";
  } else if (a.stored) {
    duties += "изменены и сохранены в EEPROM (HR 7 = 85)";
  } else if (a.storeUnknown) {
    duties += "изменены; сохранены ли они в EEPROM, неизвестно";
  } else {
    duties +=
        "изменены, но НЕ сохранены в EEPROM (HR 7 = 85 не послан): после выключения прибор "
        "их потеряет";
  }
  lines.push_back(duties);
  lines.push_back("линия: " + (a.lineNow.empty()
                                   ? "прибор отвечает: " + LineText(link.settings())
                                   : a.lineNow));
  return lines;
}

Failure ApplyWrites(Link& link, const std::vector<Write>& plan, const WriteHooks& hooks,
                    Account* account) {
  // The report hook is optional, so every report goes through this check.
  auto report = [&](const Write& w, WriteState state, const std::string& line) {
    if (hooks.report) hooks.report(w, state, line);
  };
  const uint32_t openCode = link.open();
  if (openCode != 0) return OpenFailure(link, openCode);
  for (const Write& w : plan) {
    // stopBefore can cancel before each write, leaving the account at the writes already done.
    if (hooks.stopBefore) {
      const Failure stop = hooks.stopBefore(w);
      if (stop.failed()) return stop;
    }
    const uint16_t s = Send(link, w);
    // Duties are counted as changed even when the status is unknown, because the device may have
    // taken them.
    if (w.field && IsDutyField(*w.field) && !IsRefusal(s)) account->dutiesChanged = true;
    if (IsRefusal(s)) {
      return {kFailed, Where(link.settings()) + ": прибор отказал: " + WriteText(w) + ": " +
                           StatusLine(link, s) +
                           "; остановлено после записей: " + std::to_string(account->done)};
    }
    if (s != 0) {
      report(w, WriteState::Unknown,
             "состояние неизвестно " + WriteText(w) + ": " + StatusLine(link, s));
      account->unknown = WriteText(w) + ": " + StatusLine(link, s);
      // A store without a confirmation cannot be read back, so the store's state is marked unknown
      // and the run stops.
      if (!w.field) {
        account->storeUnknown = true;
        account->unknown += " (HR 7 не читается)";
        return {kFailed, Where(link.settings()) + ": нет подтверждения " + WriteText(w)};
      }
      const ConfigField& field = *w.field;
      // Where the device may be now: on the new line if it took the write, else on the old.
      const LineSettings before = link.settings();
      std::vector<LineSettings> candidates = {before};
      if (field.group == FieldGroup::Rs485Line) {
        // For a line field the new line is tried first, then the old one; the first line that
        // reads the field back decides the account, and the run stops either way.
        candidates.insert(candidates.begin(), Moved(before, field, w.to));
      }
      for (const LineSettings& c : candidates) {
        if (MoveLink(link, c) != 0) continue;
        uint32_t now = 0;
        const uint16_t rs = ReadBack(link, field, &now);
        if (rs != 0) continue;
        account->unknown += "; прочитано, " + LineText(c) + ": " + Shown(field, now);
        if (now == w.to) {
          ++account->done;
          account->unknown += ", значит, записано";
        } else if (now == w.from) {
          account->unknown += ", значит, не записано";
        }
        return {kFailed, Where(before) + ": нет ответа на " + WriteText(w)};
      }
      account->unknown += "; прибор не отвечает ни на прежней линии, ни на новой";
      // When neither line answers, the link goes back to the old settings and the line is recorded
      // as one of the two.
      MoveLink(link, before);
      if (field.group == FieldGroup::Rs485Line) {
        account->lineNow =
            "неизвестна: " + LineText(before) + " или " + LineText(Moved(before, field, w.to));
      } else {
        account->lineNow = "неизвестна: прибор не отвечает, " + LineText(before);
      }
      return {kFailed, Where(before) + ": нет ответа на " + WriteText(w)};
    }
    ++account->done;
    report(w, WriteState::Confirmed, "записан " + WriteText(w));
    if (!w.field) {
      account->stored = true;
      continue;
    }
    const ConfigField& field = *w.field;
    // After a confirmed write the link follows the new line if the field changed it, before the
    // value is read back.
    const uint32_t code = MoveLink(link, Moved(link.settings(), field, w.to));
    if (code != 0) return OpenFailure(link, code);
    uint32_t now = 0;
    const uint16_t rs = ReadBack(link, field, &now);
    if (rs != 0) {
      return {kFailed, Where(link.settings()) + ": проверочное чтение " + RegisterName(field) +
                           " (" + field.label + "): " + StatusLine(link, rs)};
    }
    // A read-back that differs from the target stops the run, even though done already counts the
    // write.
    if (now != w.to) {
      return {kFailed, Where(link.settings()) + ": " + RegisterName(field) + " (" + field.label +
                           ") читается как " + Shown(field, now) + ", а не " +
                           Shown(field, w.to)};
    }
  }
  return {};
}

}  // namespace config
