// `verify`: the accuracy check after a calibration, from a script or at a terminal.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "json.h"
#include "platform/local_time.h"
#include "settings_ini.h"
#include "verify/check_run.h"
#include "verify/protocol.h"
#include "verify/references.h"

namespace cli {
namespace {

// Runs the command with the level as its last argument, without a shell; the percent and
// unit go in the environment for scripts that drive a source by percent.
Failure Apply(const std::string& command, const verify::Point& point, const std::string& unit) {
  // The command is split on whitespace with no quoting, so no argument can contain a space; "src
  // --to 5" with level 12.5 becomes {"src", "--to", "5", "12.5"}.
  std::vector<std::string> words;
  std::istringstream split(command);
  for (std::string w; split >> w;) words.push_back(w);
  words.push_back(verify::Number(point.level, 6));
  std::vector<char*> argv;
  // argv points into the strings in words, so words must stay unchanged until execvp has run.
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  const std::string percent = verify::Number(point.percent, 6);
  // Flushing first puts the prompt already written ahead of anything the command prints.
  std::cout.flush();
  const pid_t pid = fork();
  if (pid < 0) return {kExitFailure, "--apply: " + std::string(std::strerror(errno))};
  // Only the child sets the two variables, so this process's environment is untouched; 127 is the
  // exit code the child uses when execvp fails, which the parent reports like any other non-zero
  // code.
  if (pid == 0) {
    setenv("R740_VERIFY_PERCENT", percent.c_str(), 1);
    setenv("R740_VERIFY_UNIT", unit.c_str(), 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it, so a stray signal cannot be mistaken for the
  // command's end.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Success is a normal exit with code 0; any other code or a signal is reported together with the
  // program name and the level it was given.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  const std::string how = WIFEXITED(status) ? "код " + std::to_string(WEXITSTATUS(status))
                                            : "сигнал " + std::to_string(WTERMSIG(status));
  return {kExitFailure, "--apply " + words.front() + " " + words.back() + ": " + how};
}

// "12.01 2.5", "12.01", " - 2.5" or empty: the reference meter's readings of the outputs.
bool ParseReferences(const std::string& line, verify::Point* point) {
  std::istringstream in(line);
  std::string word;
  // Word 1 goes to output channel 1 and word 2 to channel 2; "-" leaves that channel without a
  // reference, and an empty line sets nothing and returns true.
  for (int c = 1; c <= 2 && in >> word; ++c) {
    if (word == "-") continue;
    for (char& ch : word) {
      // A decimal comma is accepted, so "12,01" reads as 12.01.
      if (ch == ',') ch = '.';
    }
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    // A word that is not a complete finite number fails the line, but a channel filled from an
    // earlier word stays set on *point, which is why the interactive caller parses into a copy.
    if (*end != '\0' || !std::isfinite(v)) return false;
    point->channel[c].hasReference = true;
    point->channel[c].reference = v;
  }
  // A third word makes the line invalid.
  return !(in >> word);
}

// A file of "percent,out1,out2" lines (either output may be empty).
Failure LoadReferences(const std::string& path, std::vector<verify::Point>* points) {
  std::ifstream in(path);
  if (!in) return {kExitUsage, "--references: " + path + " не читается"};
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    // Blank lines and lines starting with '#' are skipped but still counted in n, so error
    // messages give the file's own line number.
    if (line.empty() || line[0] == '#') continue;
    std::string cells[3];
    std::istringstream split(line);
    for (std::string& cell : cells) std::getline(split, cell, ',');
    char* end = nullptr;
    const double percent = std::strtod(cells[0].c_str(), &end);
    verify::Point given;
    // Empty output cells become "-" so ParseReferences always sees two words; for example,
    // "50,12.01," becomes "12.01 -" and "50,,2.5" becomes "- 2.5".
    std::string rest = cells[1] + " " + (cells[2].empty() ? "-" : cells[2]);
    if (cells[1].empty()) rest = "- " + (cells[2].empty() ? std::string("-") : cells[2]);
    if (cells[0].empty() || *end != '\0' || !ParseReferences(rest, &given)) {
      return {kExitUsage, path + ":" + std::to_string(n) + ": нужно ПРОЦЕНТ,ВЫХОД1,ВЫХОД2"};
    }
    bool found = false;
    for (verify::Point& p : *points) {
      // A percent matches a proposed point within 1e-6, and every matching point takes the line's
      // values; only the channels the line gives are replaced, so a later line can fill the other
      // output.
      if (std::fabs(p.percent - percent) < 1e-6) {
        for (int c = 1; c <= 2; ++c) {
          if (given.channel[c].hasReference) p.channel[c] = given.channel[c];
        }
        found = true;
      }
    }
    // A percent that matches no proposed point is a usage error rather than being ignored.
    if (!found) {
      return {kExitUsage, path + ":" + std::to_string(n) + ": точки " + cells[0] + " % нет"};
    }
  }
  return {};
}

// The PDF layout program, when built: R740_PROTOCOL_PDF, else beside this program (the
// build), else in the tool's directory relative to it (the installation).
std::string PdfTool() {
  const char* given = std::getenv("R740_PROTOCOL_PDF");
  // A non-empty R740_PROTOCOL_PDF is returned as given, without checking that it is executable.
  if (given && *given) return given;
  char self[4096];
  // readlink does not add a terminating NUL, so the length it returns builds the string; on
  // failure no PDF tool is used.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string dir(self, static_cast<size_t>(n));
  // The directory keeps its trailing slash, so the tool name can be appended directly.
  dir = dir.substr(0, dir.rfind('/') + 1);
  std::vector<std::string> places = {dir};
#ifdef R740_INSTALLED_TOOL_DIR
  places.push_back(dir + R740_INSTALLED_TOOL_DIR + "/");
#endif
  for (const std::string& place : places) {
    const std::string path = place + "r740tm-protocol-pdf";
    // The first candidate that is executable for this process wins; an empty result means the
    // protocol is saved without a PDF.
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// The protocol laid out as PDF by the tool; empty (with the reason) when that fails.
std::string PdfOf(const std::string& tool, const std::string& json, std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  // mkstemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
  std::string in = std::string(tmp && *tmp ? tmp : "/tmp") + "/r740tm-protocol-XXXXXX";
  const int fd = mkstemp(&in[0]);
  if (fd < 0) {
    *error = std::strerror(errno);
    return "";
  }
  // A short write skips running the tool, and the result is reported like any other failure to
  // produce a PDF.
  const bool written = write(fd, json.data(), json.size()) == static_cast<ssize_t>(json.size());
  close(fd);
  const std::string out = in + ".pdf";
  std::string pdf;
  if (written) {
    std::string a0 = tool, a1 = in, a2 = out;
    char* argv[] = {&a0[0], &a1[0], &a2[0], nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
      // execv does not search PATH, so the tool must be a path, as PdfTool returns.
      execv(argv[0], argv);
      _exit(127);
    }
    int status = -1;
    // When fork fails, pid is negative, the wait is skipped and status stays -1, so no PDF is
    // read.
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      std::ifstream file(out, std::ios::binary);
      std::ostringstream bytes;
      bytes << file.rdbuf();
      pdf = bytes.str();
    }
  }
  // Both temporary files are removed in every case, and an empty output file also counts as
  // failure.
  unlink(in.c_str());
  unlink(out.c_str());
  if (pdf.empty()) *error = tool + " не сделал PDF";
  return pdf;
}

// The first four characters of this text are later taken as the year for the protocol number.
std::string Now() { return LocalTimeText("%Y-%m-%d %H:%M:%S"); }

void PrintPoint(std::ostream& out, const verify::Protocol& p, const verify::Point& point) {
  const char* names[3] = {"вход", "выход 1", "выход 2"};
  // When the level was not applied, the input channel's device mean is shown against the intended
  // percent so the operator can see how far off the source was.
  if (!point.levelApplied) {
    out << "  уровень не подан: прибор показывает "
        << verify::Number(point.channel[verify::kInput].device.mean, 2) << " % вместо "
        << verify::Number(point.percent) << " % (допуск " << verify::Number(p.levelTolerance)
        << " %); точка не оценивается\n";
  }
  for (int c = 0; c < 3; ++c) {
    const verify::Channel& ch = point.channel[c];
    // Channel 0 is the input and channels 1 and 2 are the outputs; each is printed in its own
    // unit, labelled as the reference or the device reading according to hasReference.
    const std::string& unit = verify::ChannelUnit(p.setup, c);
    out << "  " << names[c] << ": ожидается " << verify::Number(ch.expected) << " " << unit << ", "
        << (ch.hasReference ? "эталон " : "прибор ") << verify::Number(ch.used()) << " " << unit
        << " (разброс " << verify::Number(ch.device.spread) << ", СКО "
        << verify::Number(ch.device.sd) << "), погрешность " << verify::Number(ch.error, 3)
        << " %, U " << verify::Number(ch.uncertainty, 3) << " % - "
        << verify::VerdictWords(ch.verdict) << "\n";
  }
}

// The earlier protocols of a unit, newest first.
int List(const Context& ctx, const Options& options) {
  const auto& v = options.values;
  const std::string& serial = v.at("list");
  // --dir overrides the default protocol directory, the same choice Verify makes for saving.
  const std::string dir = v.count("dir") ? v.at("dir") : verify::ProtocolDirectory();
  const std::vector<verify::HistoryEntry> history = verify::History(dir, serial);
  if (options.flags.count("json")) {
    ctx.out << "[";
    for (size_t i = 0; i < history.size(); ++i) {
      const verify::HistoryEntry& h = history[i];
      // Entries after the first are preceded by a comma, so the array is valid JSON; an empty
      // history gives "[]".
      ctx.out << (i ? ",\n " : "\n ") << "{\"number\": " << JsonQuote(h.number)
              << ", \"time\": " << JsonQuote(h.time)
              << ", \"document\": " << JsonQuote(verify::DocumentName(h.document))
              << ", \"verdict\": " << JsonQuote(verify::VerdictName(h.verdict))
              << ", \"largest_error_percent\": " << verify::Number(h.largestError, 6)
              << ", \"path\": " << JsonQuote(h.path) << "}";
    }
    ctx.out << (history.empty() ? "]\n" : "\n]\n");
    return kExitOk;
  }
  if (history.empty()) {
    ctx.out << "протоколов прибора № " << serial << " нет (" << dir << ")\n";
    return kExitOk;
  }
  ctx.out << "протоколы прибора № " << serial << ", новые первыми:\n";
  for (const verify::HistoryEntry& h : history) {
    ctx.out << h.number << "  " << h.time << "  " << verify::VerdictWords(h.verdict)
            << "; наибольшая погрешность "
            << (h.anyMeasured ? verify::Number(h.largestError, 3) + " % от диапазона"
                              : std::string("не измерена"))
            << "\n  " << h.path << "\n";
  }
  return kExitOk;
}

// A reference instrument named on the command line, from the register, valid today and with
// a range of each unit it is used in; its uses are added to p.
Failure TakeReference(const std::vector<verify::Reference>& list, const std::string& option,
                      const std::string& serial, const std::string& role,
                      const std::vector<std::string>& units, verify::Protocol* p) {
  // The instrument must be listed in the register read from the settings file; with no file the
  // list is empty and any --source or --meter fails here.
  const verify::Reference* ref = verify::FindReference(list, serial);
  if (!ref) {
    return {kExitUsage, "--" + option + ": эталона с заводским номером " + serial +
                            " нет в списке эталонов (раздел [" + settings::kReferencesSection +
                            "] файла настроек)"};
  }
  std::string reason;
  // UseReference decides validity against the given units and adds the uses to p; its reason
  // becomes the message. With an empty units list only the instrument itself is checked.
  if (!verify::UseReference(*ref, role, units, p, &reason)) {
    return {kExitUsage, "--" + option + ": " + reason};
  }
  return {};
}

// The as-found run of an earlier protocol of the same unit, for this protocol's first run.
Failure CarriedRun(const std::string& path, const std::string& serial, verify::Protocol* earlier,
                   verify::Run* run) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {kExitUsage, "--as-found: " + path + " не читается"};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string error;
  // The whole earlier file is read into memory and parsed; *earlier is returned whole so that its
  // ranges and references can be compared and copied later.
  if (!verify::ReadProtocol(bytes.str(), earlier, &error)) {
    return {kExitUsage, "--as-found: " + path + ": " + error};
  }
  if (earlier->serial != serial) {
    return {kExitUsage, "--as-found: " + path + " - протокол прибора № " + earlier->serial +
                            ", а не № " + serial};
  }
  // The first as-found run that measured at least one point is carried; runs with nothing measured
  // are passed over.
  for (const verify::Run& r : earlier->runs) {
    if (r.stage == verify::Stage::AsFound && r.anyMeasured()) {
      *run = r;
      return {};
    }
  }
  return {kExitUsage, "--as-found: в " + path + " нет проверки до настройки"};
}

}  // namespace

int Verify(const Context& ctx, const Options& options) {
  const auto& v = options.values;
  // Listing needs no link, settings file or serial, so it returns before any of them are read.
  if (v.count("list")) return List(ctx, options);
  LineSettings line;
  // f holds the first failure; each later step runs only while f is clear, so only that first
  // error is reported.
  Failure f = LineFromOptions(options, settings::kLinkSection, &line, &ctx.err);
  // The check's settings as the window keeps them; what the command line gives wins, and a
  // stored value out of its range is passed over.
  IniData ini;
  if (!f.failed()) {
    // A missing or unreadable settings file is not an error: ini stays empty and every setting
    // keeps the schema's default.
    ReadIniFile(v.count("settings") ? v.at("settings") : DefaultSettingsPath(), &ini);
  }
  CheckSettings stored;
  CheckFromIni(ini, &stored);
  long points = stored.points, settle = stored.settleMs, reads = stored.reads;
  long interval = stored.intervalMonths;
  double limit = stored.limit, tolerance = stored.levelTolerance;
  // Only a stored value of 1 selects the guard band; CheckFromIni has already refused values
  // outside the key's range.
  verify::Rule rule = stored.rule == 1 ? verify::Rule::GuardBand : verify::Rule::Simple;
  verify::Stage stage = verify::Stage::AsLeft;
  // The options take what the file takes.
  const auto parse = [&](const char* name, const settings::Key& key, long* value) {
    // Options are checked against the same key ranges as the file, so a value the file would
    // refuse is a usage error here.
    if (!f.failed() && v.count(name)) {
      f = ParseInteger(name, v.at(name), static_cast<long>(key.min), static_cast<long>(key.max),
                       value);
    }
  };
  const auto number = [&](const char* name, const settings::Key& key, const std::string& what,
                          double* value) {
    if (f.failed() || !v.count(name)) return;
    char* end = nullptr;
    *value = std::strtod(v.at(name).c_str(), &end);
    // The whole option text must be a number within the key's range.
    if (*end != '\0' || !key.Takes(*value)) {
      f = {kExitUsage,
           "--" + std::string(name) + ": нужен " + what + ", а не \"" + v.at(name) + "\""};
    }
  };
  parse("points", settings::kCheck.points, &points);
  parse("settle", settings::kCheck.settleMs, &settle);
  parse("reads", settings::kCheck.reads, &reads);
  parse("interval", settings::kCheck.intervalMonths, &interval);
  number("limit", settings::kCheck.limit, "класс точности 0..10 %", &limit);
  number("level-tolerance", settings::kCheck.levelTolerance, "допуск уровня 0..50 % диапазона",
         &tolerance);
  if (!f.failed() && v.count("rule")) {
    const std::string& r = v.at("rule");
    if (r != "simple" && r != "guard-band") {
      f = {kExitUsage,
           "--rule: нужно simple (простая приёмка) или guard-band (с защитной "
           "полосой), а не \"" +
               r + "\""};
    }
    // For an unknown word the assignment still runs, but f is already failed and the function
    // returns before rule is used.
    rule = r == "simple" ? verify::Rule::Simple : verify::Rule::GuardBand;
  }
  if (!f.failed() && v.count("stage")) {
    const std::string& s = v.at("stage");
    if (s != "as-found" && s != "as-left") {
      f = {kExitUsage,
           "--stage: нужно as-found (до настройки) или as-left (после настройки), а "
           "не \"" +
               s + "\""};
    }
    stage = s == "as-found" ? verify::Stage::AsFound : verify::Stage::AsLeft;
  }
  const std::string serial = v.count("serial") ? settings::TrimmedText(v.at("serial")) : "";
  // The serial is trimmed first, so an option of only spaces counts as missing.
  if (!f.failed() && serial.empty()) {
    f = {kExitUsage,
         "не указан заводской номер прибора (--serial НОМЕР): без него протокол не "
         "сохранить"};
  }
  // A carried as-found run can only precede an as-left run, so the two options conflict.
  if (!f.failed() && v.count("as-found") && stage == verify::Stage::AsFound) {
    f = {kExitUsage,
         "--as-found: прежняя проверка до настройки берётся только в проверку после "
         "настройки"};
  }

  verify::Protocol p;
  p.serial = serial;
  p.tag = v.count("tag") ? settings::TrimmedText(v.at("tag")) : "";
  p.address = line.address;
  p.port = line.port;
  p.time = Now();
  p.toolVersion = verify::ToolVersion();
  p.engineer = v.count("engineer") ? v.at("engineer") : stored.engineer;
  p.approver = v.count("approver") ? v.at("approver") : stored.approver;
  p.ambient = v.count("ambient") ? v.at("ambient") : "";
  p.limit = limit;
  p.levelTolerance = tolerance;
  p.rule = rule;
  p.intervalMonths = static_cast<int>(interval);
  p.settleMs = static_cast<int>(settle);
  p.reads = static_cast<int>(reads);
  verify::Protocol earlier;
  verify::Run carried;
  // The earlier protocol is read and checked before the device is touched.
  if (!f.failed() && v.count("as-found"))
    f = CarriedRun(v.at("as-found"), serial, &earlier, &carried);
  // The references are checked now, before any exchange; their ranges once the device's
  // units are known.
  const std::vector<verify::Reference> references = verify::LoadReferences(ini);
  // This first pass only checks that each instrument exists and is valid; the unit ranges are
  // checked once the device's setup is known.
  if (!f.failed() && v.count("source")) {
    f = TakeReference(references, "source", v.at("source"), "source", {}, &p);
  }
  if (!f.failed() && v.count("meter")) {
    f = TakeReference(references, "meter", v.at("meter"), "meter", {}, &p);
  }
  const std::string dir = v.count("dir") ? v.at("dir") : verify::ProtocolDirectory();
  std::string error;
  // The directory is checked before any exchange, so an unwritable place fails before the operator
  // applies levels.
  if (!f.failed() && !verify::DirectoryWritable(dir, &error)) {
    f = {kExitFailure, "протокол некуда записать: " + error};
  }
  if (f.failed()) {
    ctx.err << "r740tm-cli verify: " << f.text << "\n";
    return f.code;
  }
  // With this flag the command only validates its options and settings and returns success.
  if (options.flags.count(kVerifyOptionsOnly)) return kExitOk;
  // ctx.in, when set, replaces standard input for both the Enter prompts and the typed references.
  std::istream& in = ctx.in ? *ctx.in : std::cin;
  const bool applyByCommand = v.count("apply") != 0;

  Link link(line);
  const uint32_t code = link.open();
  if (code != 0) {
    ctx.err << "r740tm-cli verify: " << OpenFailure(link, code).text << "\n";
    return kExitFailure;
  }
  // ReadSetup fills p.setup with the device's ranges and units, which the reference checks, point
  // evaluation and printout all depend on.
  if (!verify::ReadSetup(link, &p, &error)) {
    ctx.err << "r740tm-cli verify: " << Where(line) << ": проверка не начата: " << error << "\n";
    return kExitFailure;
  }
  if (v.count("source")) {
    // The source is checked in the input's unit and the meter in both output units.
    f = TakeReference(references, "source", v.at("source"), "source", {p.setup.input.unit}, &p);
  }
  if (!f.failed() && v.count("meter")) {
    f = TakeReference(references, "meter", v.at("meter"), "meter",
                      {p.setup.output[0].unit, p.setup.output[1].unit}, &p);
  }
  // The ranges are compared by their text; a carried run measured on other ranges would not be
  // comparable with this one.
  if (!f.failed() && v.count("as-found") &&
      (earlier.setup.input.text != p.setup.input.text ||
       earlier.setup.output[0].text != p.setup.output[0].text ||
       earlier.setup.output[1].text != p.setup.output[1].text)) {
    f = {kExitUsage, "--as-found: с той проверки у прибора сменились диапазоны"};
  }
  if (f.failed()) {
    ctx.err << "r740tm-cli verify: " << f.text << "\n";
    return f.code;
  }
  if (v.count("as-found")) {
    // The earlier protocol's reference uses are added unless one with the same role, serial and
    // unit is already listed, so the carried run keeps its instruments.
    for (const verify::ReferenceUse& use : earlier.references) {
      bool listed = false;
      for (const verify::ReferenceUse& u : p.references) {
        listed = listed || (u.role == use.role && u.serial == use.serial && u.unit == use.unit);
      }
      if (!listed) p.references.push_back(use);
    }
    // The carried run is pushed first, so it precedes the new run in p.runs.
    p.runs.push_back(carried);
  }
  p.runs.push_back({});
  // run refers into p.runs, so nothing may be pushed onto p.runs after this or the reference could
  // be invalidated.
  verify::Run& run = p.runs.back();
  run.stage = stage;
  run.time = p.time;
  // Judging is taken once, after all references are added, and is reused for every evaluation
  // below.
  const verify::Judging judging = p.judging();
  for (double percent : verify::ProposedPoints(static_cast<int>(points))) {
    verify::Point point;
    point.percent = percent;
    // Each proposed point is evaluated before measuring, which gives it the level to apply and the
    // expected values.
    verify::Evaluate(p.setup, judging, &point);
    run.points.push_back(point);
  }
  // References from the file are applied to the proposed points before any measurement; a percent
  // the points do not have ends the command.
  if (v.count("references") && (f = LoadReferences(v.at("references"), &run.points)).failed()) {
    ctx.err << "r740tm-cli verify: " << f.text << "\n";
    return f.code;
  }
  ctx.out << p.deviceName << " " << p.deviceVersion << " № " << p.serial
          << (p.tag.empty() ? "" : " (" + p.tag + ")") << ", " << Where(line) << "\n"
          << "вход " << p.setup.input.text << ", выход 1 " << p.setup.output[0].text << ", выход 2 "
          << p.setup.output[1].text << ", класс " << verify::Number(limit) << " %, "
          << verify::StageWords(stage) << ", правило: " << verify::RuleWords(rule) << "\n";
  // Without a source or the first output's meter, no verdict of conformity is possible, so the
  // operator is told at the start.
  if (!judging.source.given || !judging.meter[0].given) {
    ctx.out << "без " << (judging.source.given ? "эталонного измерителя" : "эталонного источника")
            << ": выйдет протокол самоконтроля прибора, без заключения о соответствии\n";
  }

  const std::string& unit = p.setup.input.unit;
  // The loop ends at the first stop reason; the remaining points stay unmeasured and are listed as
  // missing.
  for (size_t i = 0; i < run.points.size() && run.stopped.empty(); ++i) {
    verify::Point& point = run.points[i];
    ctx.out << "точка " << i + 1 << " из " << run.points.size() << ": "
            << verify::Number(point.percent) << " % - подайте на вход "
            << verify::LevelText(point.level, unit);
    // With --apply the level is set by the command and no references are asked for, so references
    // can come only from --references.
    if (applyByCommand) {
      ctx.out << std::endl;  // before the command's own output
      if ((f = Apply(v.at("apply"), point, unit)).failed()) {
        run.stopped = f.text;
        break;
      }
    } else {
      ctx.out << " и нажмите Enter" << std::endl;
      std::string answer;
      // End of input stops the run instead of measuring a level that may not have been applied.
      if (!std::getline(in, answer)) {
        run.stopped = "ввод закончился";
        break;
      }
    }
    if (!verify::MeasurePoint(link, p, &point, &error)) {
      run.stopped = "точка " + verify::Number(point.percent) + " %: " + error;
      break;
    }
    if (!applyByCommand) {
      for (;;) {
        ctx.out << "  показания эталона: выход 1, выход 2 (" << p.setup.output[0].unit
                << "; Enter - без них): " << std::endl;
        std::string answer;
        // End of input here keeps the measurement without references.
        if (!std::getline(in, answer)) break;
        // The line is parsed into a copy, so an invalid line leaves the measured point untouched;
        // a valid one, including an empty line, replaces it and is evaluated again.
        verify::Point typed = point;
        if (ParseReferences(answer, &typed)) {
          point = typed;
          verify::Evaluate(p.setup, judging, &point);
          break;
        }
        ctx.out << "  нужно два числа, \"-\" вместо пропущенного\n";
      }
    }
    PrintPoint(ctx.out, p, point);
  }
  // The link is closed before the protocol is numbered and saved.
  link.close();

  std::string missing;
  for (double percent : run.missing()) {
    missing += (missing.empty() ? "" : ", ") + verify::Number(percent);
  }
  if (!run.stopped.empty()) {
    ctx.err << "r740tm-cli verify: " << Where(line) << ": проверка прервана: " << run.stopped
            << "\n";
  }
  if (!missing.empty()) ctx.out << "не измерены точки: " << missing << " %\n";
  // With nothing measured no number is taken, so none is used up.
  if (!run.anyMeasured()) {
    ctx.err << "r740tm-cli verify: не измерена ни одна точка: протокол не записан\n";
    return kExitFailure;
  }
  // The number is the installation's: taken once, never given again.
  p.number = verify::TakeNumber(dir, std::atoi(p.time.substr(0, 4).c_str()), &error);
  if (p.number.empty()) {
    ctx.err << "r740tm-cli verify: протокол не записан: номер не получен: " << error << "\n";
    return kExitFailure;
  }
  p.nextDue = verify::NextDue(p.time, p.intervalMonths);
  p.method = verify::MethodText(p);
  std::vector<verify::SavedFile> files = {{"json", verify::JsonText(p)},
                                          {"csv", verify::CsvText(p)}};
  // Without a tool the protocol is saved without a PDF and without a message; a tool that fails
  // only produces a warning.
  const std::string tool = PdfTool();
  if (!tool.empty()) {
    // files[0] is the JSON text, which is what the PDF tool lays out.
    std::string pdf = PdfOf(tool, files[0].content, &error);
    if (pdf.empty()) {
      ctx.err << "r740tm-cli verify: протокол без PDF: " << error << "\n";
      // The PDF error is cleared after the warning so it cannot be mixed into a later SaveProtocol
      // error.
      error.clear();
    } else {
      files.push_back({"pdf", std::move(pdf)});
    }
  }
  const std::vector<std::string> written = verify::SaveProtocol(dir, p, files, &error);
  // SaveProtocol returns the paths it wrote; an empty list means nothing was saved.
  if (written.empty()) {
    ctx.err << "r740tm-cli verify: протокол № " << p.number << " не записан: " << error << "\n";
    return kExitFailure;
  }
  ctx.out << "протокол № " << p.number << "\n";
  for (const std::string& path : written) ctx.out << "протокол: " << path << "\n";
  const verify::Verdict verdict = p.verdict();
  ctx.out << "итог: "
          << (verdict == verify::Verdict::Pass   ? "соответствует классу"
              : verdict == verify::Verdict::Fail ? "не соответствует классу"
              : verdict == verify::Verdict::Undetermined
                  ? "соответствие не определено: погрешность "
                    "в пределах неопределённости от класса"
              : verdict == verify::Verdict::SelfCheck
                  ? "самоконтроль прибора, без заключения о соответствии"
              : verdict == verify::Verdict::NotApplied ? "не все уровни поданы"
                                                       : "проверка не завершена")
          << "\n";
  // Only a pass exits with success; self-check, undetermined, failed or incomplete protocols exit
  // with failure even though they were saved.
  return verdict == verify::Verdict::Pass ? kExitOk : kExitFailure;
}

}  // namespace cli
