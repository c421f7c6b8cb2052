// restore: write back what differs, RS-485 line last, following the device to its new line.
#include <signal.h>

#include <cstring>

#include "commands.h"
#include "config/apply.h"
#include "held_signals.h"

namespace cli {
namespace {

using config::Account;
using config::KeptBy;
using config::LineText;
using config::Shown;
using config::Write;
using config::WriteText;

// Puts how the run ended above the account's summary lines, and flushes so the summary shows
// before the process exits.
void Summary(const Context& ctx, const Account& a, const Link& link, const std::string& ending) {
  ctx.err << "r740tm-cli restore: " << ending << "\n";
  for (const std::string& line : config::SummaryLines(a, link)) ctx.err << "  " << line << "\n";
  ctx.err << std::flush;
}

}  // namespace

// Reads the device, checks that the backup belongs to it, plans the writes, probes the lines the
// plan would move it to, then writes. From the device read on, failures go through stop, which
// also prints the summary.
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

  // Declared before link, so it is destroyed after it: SIGINT and SIGTERM stay held until the link
  // is gone, and restore answers them itself.
  HeldSignals signals;
  Link link(line);
  Account account;
  // Closes the link before the summary is printed and returns the failure's exit code.
  auto stop = [&](const Failure& why) {
    ctx.err << "r740tm-cli restore: " << why.text << "\n";
    link.close();
    Summary(ctx, account, link, "остановлено");
    return why.code;
  };
  Configuration device;
  f = ReadConfiguration(link, &device);
  if (f.failed()) {
    // Nothing has been written yet, so the account records the line as unchanged.
    account.lineNow = "прежняя: ничего не записано";
    return stop(f);
  }
  // A backup from a device with another name is refused in every case; a different program version
  // is refused only without --any-version.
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

  config::WriteRules rules;
  rules.keepLine = options.flags.count("keep-line") != 0;
  rules.withCalibration = options.flags.count("with-calibration") != 0;
  const bool dryRun = options.flags.count("dry-run") != 0;
  config::Plan plan;
  // Any plan failure is acted on only after the kept fields are listed, so the user sees what
  // would be left as it is.
  const Failure planned = config::PlanWrites(device, backup, rules, &plan);
  for (const config::Kept& k : plan.kept) {
    const ConfigField& field = *k.field;
    std::string kept;
    switch (k.by) {
      case KeptBy::Flagged:
        kept = "помечено в копии (" + k.flag + "): не записывается";
        break;
      case KeptBy::Line:
        kept = "--keep-line оставляет линию RS-485 как есть";
        break;
      case KeptBy::Calibration:
        kept =
            "собственная калибровка этого прибора; --with-calibration записывает её, только "
            "из его собственной копии";
        break;
    }
    ctx.out << (dryRun ? "будет оставлен " : "оставлен ") << RegisterName(field) << " ("
            << field.label << "): " << Shown(field, k.from) << " (в копии: " << Shown(field, k.to)
            << "): " << kept << "\n";
  }
  if (planned.failed()) return stop(planned);
  account.planned = static_cast<int>(plan.writes.size());

  // The lines to probe come from the link's present settings and the plan, and the link is closed
  // before they are probed.
  const std::vector<LineSettings> probes = config::LinesToProbe(link.settings(), plan);
  link.close();
  for (const LineSettings& p : probes) {
    // Held signals are checked between probes. The exit code is 128 plus the signal number, so
    // SIGINT (2) gives 130.
    if (const int s = signals.taken())
      return stop({128 + s, "остановлено сигналом " + SignalName(s)});
    std::string what;
    const Failure probed = config::ProbeLine(p, &what);
    if (probed.failed()) return stop(probed);
    // An empty description means the line was found free; otherwise --force only warns and goes
    // on, and without it nothing is written.
    if (what.empty()) continue;
    if (options.flags.count("force")) {
      ctx.out << "внимание: " << what << "; --force пишет всё равно\n" << std::flush;
      continue;
    }
    return stop({kExitFailure, "отказ: прибор перешёл бы на занятую линию: " + what +
                                   "; ничего не записано (--keep-line оставляет его линию, "
                                   "--force пишет всё равно)"});
  }

  // A dry run ends after the probes and before any write, listing only what would be written.
  if (dryRun) {
    if (plan.writes.empty()) ctx.out << "писать нечего: прибор совпадает с копией\n";
    for (const Write& w : plan.writes) ctx.out << "будет записан " << WriteText(w) << "\n";
    return kExitOk;
  }

  config::WriteHooks hooks;
  // Called before each write. An empty Failure lets the write go on, and a caught signal stops the
  // run between two writes.
  hooks.stopBefore = [&](const Write& w) -> Failure {
    if (const int s = signals.taken()) {
      return {128 + s, "остановлено сигналом " + SignalName(s) + " перед " + WriteText(w)};
    }
    return {};
  };
  hooks.report = [&](const Write&, config::WriteState, const std::string& text) {
    ctx.out << text << "\n" << std::flush;
  };
  // A failure partway through goes through stop, whose summary is built from the account passed
  // here.
  f = config::ApplyWrites(link, plan.writes, hooks, &account);
  if (f.failed()) return stop(f);
  link.close();
  if (plan.writes.empty()) ctx.out << "писать нечего: прибор совпадает с копией\n" << std::flush;
  // A signal that came during the last write or after it is still reported: every write is done,
  // but the exit code is 128 plus the signal number.
  if (const int s = signals.taken()) {
    Summary(ctx, account, link, "завершено; сигнал " + SignalName(s) + " пришёл в конце");
    return 128 + s;
  }
  Summary(ctx, account, link, "завершено");
  return kExitOk;
}

}  // namespace cli
