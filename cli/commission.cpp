// commission: one new unit of a batch, from its factory line to its own address with the
// template's configuration, recorded in the commissioning log. A script loops over units.
#include "config/commission.h"

#include <sstream>

#include "commands.h"
#include "config/commission_log.h"
#include "held_signals.h"
#include "settings/ini_text.h"

namespace cli {
namespace {

// The verify options that a commissioning passes on to the check.
const char* const kVerifyOptions[] = {
    "points",   "settle",  "reads",    "limit",    "apply", "references",
    "engineer", "ambient", "dir",      "serial",   "tag",   "source",
    "meter",    "rule",    "interval", "approver", "stage", "level-tolerance"};

// verify's options for the unit at line.
Options CheckOptions(const Options& options, const LineSettings& line) {
  Options check;
  check.values["port"] = line.port;
  check.values["address"] = std::to_string(line.address);
  check.values["baud"] = std::to_string(line.baud);
  check.values["parity"] = std::to_string(line.parity);
  check.values["stop-bits"] = std::to_string(line.stopBits);
  for (const char* name : kVerifyOptions) {
    if (options.values.count(name)) check.values[name] = options.values.at(name);
  }
  for (const char* name : {"settings", "timeout", "retries", "net-allowance", "connect-timeout"}) {
    if (options.values.count(name)) check.values[name] = options.values.at(name);
  }
  return check;
}

// The check's options are judged before the unit is touched: a unit moved and then not
// checked for a mistyped reference is a unit to find again.
int CheckBeforehand(const Context& ctx, const Options& options, const LineSettings& line) {
  Options check = CheckOptions(options, line);
  check.flags.insert(kVerifyOptionsOnly);
  std::ostringstream out, err;
  const int code = Verify(Context{out, err, ctx.terminal, ctx.in}, check);
  if (code == kExitOk) return code;
  const std::string mark = "r740tm-cli verify: ";
  std::istringstream lines(err.str());
  for (std::string l; std::getline(lines, l);) {
    if (l.compare(0, mark.size(), mark) == 0) l = l.substr(mark.size());
    ctx.err << "r740tm-cli commission: --verify: " << l << "\n";
  }
  return code;
}

// The accuracy check on the unit at its new line, as `verify` runs it; protocol gets the
// number of the protocol it filed.
int RunCheck(const Context& ctx, const Options& options, const LineSettings& line,
             std::string* protocol) {
  const Options check = CheckOptions(options, line);
  std::ostringstream out;
  const int code = Verify(Context{out, ctx.err, ctx.terminal, ctx.in}, check);
  std::istringstream lines(out.str());
  for (std::string l; std::getline(lines, l);) {
    ctx.out << l << "\n";
    const std::string mark = "протокол № ";
    if (protocol->empty() && l.compare(0, mark.size(), mark) == 0)
      *protocol = l.substr(mark.size());
  }
  ctx.out << std::flush;
  return code;
}

}  // namespace

int Commission(const Context& ctx, const Options& options) {
  auto fail = [&](const Failure& f) {
    ctx.err << "r740tm-cli commission: " << f.text << "\n";
    return f.code;
  };
  const auto& v = options.values;
  if (v.count("address") || v.count("baud")) {
    return fail({kExitUsage,
                 "заводская линия задаётся --from-address и --from-baud, новый адрес - "
                 "--to-address"});
  }
  if (!v.count("to-address")) return fail({kExitUsage, "нужен --to-address N"});
  long target = 0, fromAddress = 1, fromBaud = 9600;
  Failure f = ParseInteger("to-address", v.at("to-address"), regtable::kFirstAddress,
                           regtable::kLastAddress, &target);
  if (!f.failed() && v.count("from-address")) {
    f = ParseInteger("from-address", v.at("from-address"), regtable::kFirstAddress,
                     regtable::kLastAddress, &fromAddress);
  }
  if (!f.failed() && v.count("from-baud")) {
    f = ParseInteger("from-baud", v.at("from-baud"), 1, 10000000, &fromBaud);
  }
  // The port (and the time-outs) as every command takes them; the rest is the factory's.
  Options lineOptions = options;
  lineOptions.values["address"] = std::to_string(fromAddress);
  lineOptions.values["baud"] = std::to_string(fromBaud);
  if (!v.count("parity")) lineOptions.values["parity"] = "0";
  if (!v.count("stop-bits")) lineOptions.values["stop-bits"] = "1";
  LineSettings factory;
  if (!f.failed()) f = LineFromOptions(lineOptions, settings::kLinkSection, &factory, &ctx.err);
  if (f.failed()) return fail(f);

  // The log is checked before the unit is touched: a unit commissioned without its record
  // is a unit nobody can account for.
  // The check files its protocol under the unit's serial number: without one it could
  // only fail after the unit had been moved.
  if (options.flags.count("verify") &&
      (!v.count("serial") || settings::TrimmedText(v.at("serial")).empty())) {
    return fail({kExitUsage, "--verify: нужен заводской номер прибора (--serial НОМЕР)"});
  }
  if (options.flags.count("verify")) {
    const int code = CheckBeforehand(ctx, options, factory);
    if (code != kExitOk) return code;
  }
  config::CommissionLog log;
  std::string error;
  if (v.count("log") && !log.open(v.at("log"), &error)) return fail({kExitUsage, error});

  config::CommissionEntry entry;
  entry.time = config::CommissionTime();
  entry.serial = v.count("serial") ? v.at("serial") : "";
  entry.oldLine =
      "адрес " + std::to_string(factory.address) + ", " + std::to_string(factory.baud) + " бод";
  entry.newAddress = static_cast<int>(target);
  entry.templateFile = options.positional[0];
  auto record = [&](int code) {
    if (log.isOpen() && !log.append(entry, &error)) {
      ctx.err << "r740tm-cli commission: " << error << "\n";
      return code == kExitOk ? static_cast<int>(kExitFailure) : code;
    }
    return code;
  };

  config::Configuration tmpl;
  f = config::LoadTemplate(options.positional[0], &tmpl);
  if (f.failed()) {
    entry.reason = f.text;
    return record(fail(f));
  }
  config::CommissionJob job;
  job.factory = factory;
  job.target = static_cast<int>(target);
  job.anyVersion = options.flags.count("any-version") != 0;
  // A signal stops the unit between two writes, so what it holds can be said.
  HeldSignals signals;
  config::CommissionHooks hooks;
  hooks.say = [&](const std::string& text) { ctx.out << text << "\n" << std::flush; };
  hooks.stopBefore = [&](const config::Write& w) -> Failure {
    if (const int s = signals.taken()) {
      return {128 + s, "остановлено сигналом " + SignalName(s) + " перед " + config::WriteText(w)};
    }
    return {};
  };
  const config::CommissionOutcome outcome = config::Commission(job, tmpl, hooks);
  if (!outcome.done()) {
    entry.reason = outcome.reason();
    ctx.err << "r740tm-cli commission: " << outcome.failure.text << "\n";
    for (const std::string& s : outcome.state) ctx.err << "  " << s << "\n";
    return record(outcome.failure.code);
  }
  ctx.out << "прибор настроен: " << config::LineText(outcome.line) << "\n" << std::flush;
  entry.done = true;
  if (options.flags.count("verify")) {
    const int code = RunCheck(ctx, options, outcome.line, &entry.protocol);
    if (code != kExitOk) {
      entry.done = false;
      entry.reason = entry.protocol.empty()
                         ? "настроен, но проверка точности не проведена"
                         : "настроен, но проверка точности: не соответствует классу или не "
                           "завершена";
      return record(kExitFailure);
    }
  }
  return record(kExitOk);
}

}  // namespace cli
