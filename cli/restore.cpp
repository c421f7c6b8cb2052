// restore: write back what differs, RS-485 line last, following the device to its new line.
#include <signal.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "commands.h"
#include "device/register_map.h"
#include "device/speed_table.h"
#include "devicecodec/devicecodec.h"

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
  if (!w.field) return "HR 7 = 85 (сохранить ШИМ в EEPROM)";
  return RegisterName(*w.field) + " (" + w.field->label + "): " + Shown(*w.field, w.from) + " -> " +
         Shown(*w.field, w.to);
}

std::string LineText(const LineSettings& s) {
  const std::string parity = FieldMeaning(*FindField("int_parity"), s.parity % 3);
  return "адрес " + std::to_string(s.address) + ", " + std::to_string(s.baud) + " бод, паритет " +
         parity + ", стопбит " + std::to_string(s.stopBits) + " (порт " + s.port + ")";
}

uint16_t Send(Link& link, const Write& w) {
  if (!w.field) return link.writeRegister(reg::HR_eprom_cmd, reg::kEepromStoreCommand);
  const ConfigField& f = *w.field;
  if (FieldRegisterCount(f) == 2) return link.writeTwoRegisters(f.reg, w.to);
  return link.writeRegister(f.reg, static_cast<uint16_t>(w.to));
}

// The line a device is on after it took an RS-485 setting.
LineSettings Moved(LineSettings s, const ConfigField& f, uint32_t v) {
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
  return (status >= 1 && status <= 5) || status == kStatusOtherException;
}

// Reads a field back; a device that has just moved to a new line gets a moment to settle.
uint16_t ReadBack(Link& link, const ConfigField& field, uint32_t* value) {
  const bool lineField = field.group == FieldGroup::Rs485Line;
  uint16_t rs = 0;
  for (int attempt = 0; attempt < (lineField ? 3 : 1); ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rs = link.readHolding(field.reg, static_cast<uint16_t>(FieldRegisterCount(field)));
    if (rs == 0) break;
  }
  if (rs == 0 && !RawFieldValue(link, field, value)) rs = kStatusBadFields;
  return rs;
}

// SIGINT and SIGTERM are held while the restore runs, so an exchange in flight is never cut;
// they are looked at between exchanges.
class HeldSignals {
 public:
  HeldSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~HeldSignals() {
    // A signal taken here is answered by the restore's own ending, not by the default action.
    taken();
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  // The signal that came (0 for none), taken off the pending set.
  int taken() {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) return signal_;
    for (int s : {SIGINT, SIGTERM}) {
      if (sigismember(&pending, s) && !sigismember(&old_, s)) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, s);
        const timespec zero{0, 0};
        if (sigtimedwait(&one, nullptr, &zero) == s && !signal_) signal_ = s;
      }
    }
    return signal_;
  }

 private:
  sigset_t set_;
  sigset_t old_;
  int signal_ = 0;
};

std::string SignalName(int s) {
  return s == SIGINT ? "SIGINT" : s == SIGTERM ? "SIGTERM" : std::to_string(s);
}

// What the restore has done so far, for the summary that ends every run.
struct Account {
  int planned = 0;
  int done = 0;
  bool dutiesChanged = false;  // a duty was written (or may have been)
  bool stored = false;         // the store command was confirmed
  bool storeUnknown = false;
  std::string unknown;  // the write whose state is unknown, with what the read-back found
  std::string lineNow;  // empty: the link's settings
};

void Summary(const Context& ctx, const Account& a, const Link& link, const std::string& ending) {
  std::ostream& e = ctx.err;
  e << "r740tm-cli restore: " << ending << "\n"
    << "  записей сделано: " << a.done << " из " << a.planned << "\n"
    << "  состояние неизвестно: " << (a.unknown.empty() ? "нет" : a.unknown) << "\n"
    << "  ШИМ: ";
  if (!a.dutiesChanged) {
    e << "не менялись\n";
  } else if (a.stored) {
    e << "изменены и сохранены в EEPROM (HR 7 = 85)\n";
  } else if (a.storeUnknown) {
    e << "изменены; сохранены ли они в EEPROM, неизвестно\n";
  } else {
    e << "изменены, но НЕ сохранены в EEPROM (HR 7 = 85 не послан): после выключения прибор "
         "их потеряет\n";
  }
  e << "  линия: "
    << (a.lineNow.empty() ? "прибор отвечает: " + LineText(link.settings()) : a.lineNow) << "\n"
    << std::flush;
}

}  // namespace

int Restore(const Context& ctx, const Options& options) {
  auto fail = [&](const Failure& f) {
    ctx.err << "r740tm-cli restore: " << f.text << "\n";
    return f.code;
  };
  LineSettings line;
  Failure f = LineFromOptions(options, settings::kLinkSection, &line, &ctx.err);
  if (f.failed()) return fail(f);
  Configuration backup;
  f = LoadBackup(options.positional[0], &backup);
  if (f.failed()) return fail(f);

  HeldSignals signals;
  Link link(line);
  Account account;
  auto stop = [&](const Failure& why) {
    ctx.err << "r740tm-cli restore: " << why.text << "\n";
    link.close();
    Summary(ctx, account, link, "остановлено");
    return why.code;
  };
  Configuration device;
  f = ReadConfiguration(link, &device);
  if (f.failed()) {
    account.lineNow = "прежняя: ничего не записано";
    return stop(f);
  }
  if (backup.name != device.name) {
    return stop({kExitUsage, "копия " + options.positional[0] + " отвергнута: она от \"" +
                                 backup.name + "\", а прибор — \"" + device.name + "\""});
  }
  if (backup.version != device.version && !options.flags.count("any-version")) {
    return stop({kExitUsage, "копия " + options.positional[0] +
                                 " отвергнута: в ней версия программы \"" + backup.version +
                                 "\", у прибора \"" + device.version +
                                 "\" (--any-version принимает её)"});
  }

  const bool keepLine = options.flags.count("keep-line") != 0;
  const bool withCalibration = options.flags.count("with-calibration") != 0;
  const bool dryRun = options.flags.count("dry-run") != 0;
  std::vector<Write> plan;
  bool duties = false;
  for (const ConfigField& field : ConfigFields()) {
    if (duties && !IsDutyField(field)) {
      plan.push_back(Write{});
      duties = false;
    }
    const uint32_t from = device.values.at(field.key), to = backup.values.at(field.key);
    if (from == to) continue;
    std::string kept;
    if (backup.flagged.count(field.key)) {
      kept = "помечено в копии (" + backup.flagged.at(field.key) + "): не записывается";
    } else if (keepLine && field.group == FieldGroup::Rs485Line) {
      kept = "--keep-line оставляет линию RS-485 как есть";
    } else if (!withCalibration && IsCalibrationField(field)) {
      kept =
          "собственная калибровка этого прибора; --with-calibration записывает её, только "
          "из его собственной копии";
    }
    if (!kept.empty()) {
      ctx.out << (dryRun ? "будет оставлен " : "оставлен ") << RegisterName(field) << " ("
              << field.label << "): " << Shown(field, from) << " (в копии: " << Shown(field, to)
              << "): " << kept << "\n";
      continue;
    }
    // Checked with the file already; a restore must never send these.
    if (!FieldRangeError(field, to).empty()) {
      return stop({kExitUsage, std::string(field.label) + ": " + FieldRangeError(field, to)});
    }
    plan.push_back({&field, from, to});
    duties = duties || IsDutyField(field);
  }
  account.planned = static_cast<int>(plan.size());

  // Every line the device passes through on another address or speed must be free: two
  // devices answering at one address garble each other's replies.
  std::vector<LineSettings> probes;
  LineSettings passing = link.settings();
  for (const Write& w : plan) {
    if (!w.field || w.field->group != FieldGroup::Rs485Line) continue;
    passing = Moved(passing, *w.field, w.to);
    if (passing.address != line.address || passing.baud != line.baud) probes.push_back(passing);
  }
  link.close();
  for (const LineSettings& p : probes) {
    if (const int s = signals.taken())
      return stop({128 + s, "остановлено сигналом " + SignalName(s)});
    Link probe(p);
    const uint32_t code = probe.open();
    if (code != 0) return stop(OpenFailure(probe, code));
    const uint16_t status = probe.probe(p.address);
    if (status == kStatusWriteFailed || status == kStatusReadFailed) {
      return stop({kExitFailure, "порт " + p.port + ": " + StatusLine(probe, status)});
    }
    if (status == kStatusNoAnswer) continue;
    const std::string what = "там уже отвечают: " + LineText(p) + " (" +
                             (status == 0 ? "прибор" : StatusLine(status)) + ")";
    if (options.flags.count("force")) {
      ctx.out << "внимание: " << what << "; --force пишет всё равно\n" << std::flush;
      continue;
    }
    return stop({kExitFailure, "отказ: прибор перешёл бы на занятую линию: " + what +
                                   "; ничего не записано (--keep-line оставляет его линию, "
                                   "--force пишет всё равно)"});
  }

  if (dryRun) {
    if (plan.empty()) ctx.out << "писать нечего: прибор совпадает с копией\n";
    for (const Write& w : plan) ctx.out << "будет записан " << WriteText(w) << "\n";
    return kExitOk;
  }

  const uint32_t openCode = link.open();
  if (openCode != 0) return stop(OpenFailure(link, openCode));
  for (const Write& w : plan) {
    if (const int s = signals.taken()) {
      return stop({128 + s, "остановлено сигналом " + SignalName(s) + " перед " + WriteText(w)});
    }
    const uint16_t s = Send(link, w);
    if (w.field && IsDutyField(*w.field) && !IsRefusal(s)) account.dutiesChanged = true;
    if (IsRefusal(s)) {
      return stop({kExitFailure, Where(link.settings()) + ": прибор отказал: " + WriteText(w) +
                                     ": " + StatusLine(link, s) + "; остановлено после записей: " +
                                     std::to_string(account.done)});
    }
    if (s != 0) {
      ctx.out << "состояние неизвестно " << WriteText(w) << ": " << StatusLine(link, s) << "\n"
              << std::flush;
      account.unknown = WriteText(w) + ": " + StatusLine(link, s);
      if (!w.field) {
        account.storeUnknown = true;
        account.unknown += " (HR 7 не читается)";
        return stop({kExitFailure, Where(link.settings()) + ": нет подтверждения " + WriteText(w)});
      }
      const ConfigField& field = *w.field;
      // Where the device may be now: on the new line if it took the write, else on the old.
      const LineSettings before = link.settings();
      std::vector<LineSettings> candidates = {before};
      if (field.group == FieldGroup::Rs485Line) {
        candidates.insert(candidates.begin(), Moved(before, field, w.to));
      }
      for (const LineSettings& c : candidates) {
        if (MoveLink(link, c) != 0) continue;
        uint32_t now = 0;
        const uint16_t rs = ReadBack(link, field, &now);
        if (rs != 0) continue;
        account.unknown += "; прочитано, " + LineText(c) + ": " + Shown(field, now);
        if (now == w.to) {
          ++account.done;
          account.unknown += ", значит, записано";
        } else if (now == w.from) {
          account.unknown += ", значит, не записано";
        }
        return stop({kExitFailure, Where(before) + ": нет ответа на " + WriteText(w)});
      }
      account.unknown += "; прибор не отвечает ни на прежней линии, ни на новой";
      MoveLink(link, before);
      if (field.group == FieldGroup::Rs485Line) {
        account.lineNow =
            "неизвестна: " + LineText(before) + " или " + LineText(Moved(before, field, w.to));
      } else {
        account.lineNow = "неизвестна: прибор не отвечает, " + LineText(before);
      }
      return stop({kExitFailure, Where(before) + ": нет ответа на " + WriteText(w)});
    }
    ++account.done;
    ctx.out << "записан " << WriteText(w) << "\n" << std::flush;
    if (!w.field) {
      account.stored = true;
      continue;
    }
    const ConfigField& field = *w.field;
    const uint32_t code = MoveLink(link, Moved(link.settings(), field, w.to));
    if (code != 0) return stop(OpenFailure(link, code));
    uint32_t now = 0;
    const uint16_t rs = ReadBack(link, field, &now);
    if (rs != 0) {
      return stop({kExitFailure, Where(link.settings()) + ": проверочное чтение " +
                                     RegisterName(field) + " (" + field.label +
                                     "): " + StatusLine(link, rs)});
    }
    if (now != w.to) {
      return stop({kExitFailure, Where(link.settings()) + ": " + RegisterName(field) + " (" +
                                     field.label + ") читается как " + Shown(field, now) +
                                     ", а не " + Shown(field, w.to)});
    }
  }
  link.close();
  if (plan.empty()) ctx.out << "писать нечего: прибор совпадает с копией\n" << std::flush;
  if (const int s = signals.taken()) {
    Summary(ctx, account, link, "завершено; сигнал " + SignalName(s) + " пришёл в конце");
    return 128 + s;
  }
  Summary(ctx, account, link, "завершено");
  return kExitOk;
}

}  // namespace cli
