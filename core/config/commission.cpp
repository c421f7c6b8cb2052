/*
 * Commissions one unit of a batch: checks the target address, works out the unit's target line
 * from the template, finds the unit at its factory line and checks its device name and program
 * version. It then plans the writes from the template, keeping the unit's own calibration and
 * giving it the target address. Every line the unit will pass through is probed free before the
 * first write. After ApplyWrites moves the unit, every field is read back at the new line and
 * compared, and any difference fails. LoadTemplate wraps LoadBackup and also refuses any flagged
 * field. After a failure, the outcome records whether anything may have been written and what
 * state the unit is in.
 */
#include "config/commission.h"

#include "config/backup_file.h"
#include "device/register_map.h"
#include "device/register_table.h"

namespace config {
namespace {

// Only address and speed, for the message when no unit answers at the factory line.
std::string Short(const LineSettings& line) {
  return "адрес " + std::to_string(line.address) + ", " + std::to_string(line.baud) + " бод";
}

}  // namespace

Failure LoadTemplate(const std::string& path, Configuration* config) {
  Failure f = LoadBackup(path, config);
  if (f.failed()) {
    // The backup's own words name it a copy; here it is the batch's template.
    const std::string copy = "копия " + path + " отвергнута: ";
    const std::string why =
        f.text.compare(0, copy.size(), copy) == 0 ? f.text.substr(copy.size()) : f.text;
    return {kRefused, "шаблон " + path + " отвергнут: " + why};
  }
  // Returns on the first flagged entry found, so any flagged field refuses the template.
  for (const auto& [key, why] : config->flagged) {
    const ConfigField* field = FindField(key);
    return {kRefused, "шаблон " + path + " отвергнут: " + key + " (" +
                          (field ? FieldName(*field) : key) + ") помечено: " + why};
  }
  return {};
}

// Applies the template's RS-485 line fields in ConfigFields order through Moved, then overrides
// the address. For example, factory address 1 at 9600 baud, a template speed field giving 19200
// and target 5 yield address 5 at 19200: the template's own address value never counts.
LineSettings TargetLine(const LineSettings& factory, const Configuration& tmpl, int target) {
  LineSettings line = factory;
  for (const ConfigField& field : ConfigFields()) {
    if (field.group != FieldGroup::Rs485Line) continue;
    const auto it = tmpl.values.find(field.key);
    if (it != tmpl.values.end()) line = Moved(line, field, it->second);
  }
  line.address = static_cast<uint8_t>(target);
  return line;
}

// The unit's state is appended only when something was or may have been written.
std::string CommissionOutcome::reason() const {
  std::string text = failure.text;
  if (touched) {
    for (const std::string& s : state) text += "; " + s;
  }
  return text;
}

CommissionOutcome Commission(const CommissionJob& job, const Configuration& tmpl,
                             const CommissionHooks& hooks) {
  CommissionOutcome out;
  out.line = job.factory;
  auto say = [&](const std::string& text) {
    if (hooks.say) hooks.say(text);
  };
  auto fail = [&](int code, const std::string& text) {
    out.failure = {code, text};
    return out;
  };
  // The range check runs before any port is opened.
  if (job.target < regtable::kFirstAddress || job.target > regtable::kLastAddress) {
    return fail(kRefused, "адрес " + std::to_string(job.target) + " не из " +
                              std::to_string(regtable::kFirstAddress) + ".." +
                              std::to_string(regtable::kLastAddress));
  }
  const LineSettings target = TargetLine(job.factory, tmpl, job.target);
  // The factory line is where the next unit comes: a unit left there blocks the batch.
  if (job.factory.address == target.address && job.factory.baud == target.baud) {
    return fail(kRefused, "адрес " + std::to_string(job.target) +
                              " - заводской: туда придёт следующий прибор; ничего не записано");
  }

  Link link(job.factory);
  Configuration device;
  Failure f = ReadConfiguration(link, &device);
  if (f.failed()) {
    return fail(f.code, "на заводской линии (" + Short(job.factory) +
                            ") прибор не найден: " + f.text + "; ничего не записано");
  }
  say("найден " + device.name + " " + device.version + ": " + LineText(job.factory));
  if (tmpl.name != device.name) {
    return fail(kRefused, "шаблон от \"" + tmpl.name + "\", а прибор — \"" + device.name +
                              "\"; ничего не записано");
  }
  if (tmpl.version != device.version && !job.anyVersion) {
    return fail(kRefused, "в шаблоне версия программы \"" + tmpl.version + "\", у прибора \"" +
                              device.version + "\"; ничего не записано");
  }

  // The template's values but the unit's own calibration, at the address it is given.
  Configuration wanted = tmpl;
  // Copying the unit's calibration into wanted means PlanWrites finds no calibration difference,
  // even though WriteRules{} leaves withCalibration off.
  for (const ConfigField& field : ConfigFields()) {
    if (IsCalibrationField(field)) wanted.values[field.key] = device.values.at(field.key);
  }
  wanted.values[regtable::FieldOf(reg::HR_int_sysnum).key] = static_cast<uint32_t>(job.target);
  Plan plan;
  // Default rules leave keepLine off, so the line fields and the new address are planned, with the
  // line moved last.
  f = PlanWrites(device, wanted, WriteRules{}, &plan);
  if (f.failed()) return fail(f.code, f.text + "; ничего не записано");

  // The target first, then every line the unit passes through: a device already there would
  // garble the replies, and two units would end at one address.
  link.close();
  std::vector<LineSettings> probes = {target};
  for (const LineSettings& p : LinesToProbe(job.factory, plan)) {
    // A line equal to the target in address and speed is skipped, so the target is probed only
    // once.
    if (p.address != target.address || p.baud != target.baud) probes.push_back(p);
  }
  for (const LineSettings& p : probes) {
    std::string taken;
    f = ProbeLine(p, &taken);
    if (f.failed()) return fail(f.code, f.text + "; ничего не записано");
    if (!taken.empty()) {
      return fail(kFailed, "адрес " + std::to_string(p.address) + " занят: " + taken +
                               "; ничего не записано");
    }
  }
  say("адрес " + std::to_string(job.target) + " свободен: " + LineText(target));

  Account account;
  account.planned = static_cast<int>(plan.writes.size());
  WriteHooks writeHooks;
  writeHooks.stopBefore = hooks.stopBefore;
  // Any report, confirmed or unknown, marks the unit as touched.
  writeHooks.report = [&](const Write&, WriteState, const std::string& text) {
    out.touched = true;
    say(text);
  };
  f = ApplyWrites(link, plan.writes, writeHooks, &account);
  out.line = link.settings();
  if (f.failed()) {
    // A failure before the first report can still leave a confirmed write or one in an unknown
    // state.
    out.touched = out.touched || account.done > 0 || !account.unknown.empty();
    out.state = SummaryLines(account, link);
    link.close();
    return fail(f.code, f.text);
  }

  // Read back at the new line, every field: what the unit holds must be what was meant.
  link.close();
  // A fresh link on the target line. out.line becomes the target even when this read fails, since
  // the writes were all confirmed.
  Link check(target);
  Configuration after;
  f = ReadConfiguration(check, &after);
  check.close();
  out.line = target;
  if (f.failed()) {
    out.touched = true;
    out.state = {"записи сделаны и подтверждены (" + std::to_string(account.done) +
                 "), но прибор не читается на новой линии " + LineText(target)};
    return fail(f.code, "проверочное чтение: " + f.text);
  }
  std::string differ;
  for (const ConfigField& field : ConfigFields()) {
    // Every field is compared, calibration included, against wanted, which holds the unit's own
    // calibration and its target address.
    const uint32_t now = after.values.at(field.key), meant = wanted.values.at(field.key);
    if (now == meant) continue;
    differ += (differ.empty() ? "" : ", ") + FieldName(field) + ": " + Shown(field, now) +
              " вместо " + Shown(field, meant);
  }
  if (!differ.empty()) {
    out.touched = true;
    return fail(kFailed, "после настройки отличается от шаблона: " + differ);
  }
  say("прочитан на новой линии: совпадает с шаблоном, калибровка своя");
  return out;
}

}  // namespace config
