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
#include "settings_ini.h"
#include "verify/check_run.h"
#include "verify/protocol.h"

namespace cli {
namespace {

// Runs the command with the level as its last argument, without a shell; the percent and
// unit go in the environment for scripts that drive a source by percent.
Failure Apply(const std::string& command, const verify::Point& point, const std::string& unit) {
  std::vector<std::string> words;
  std::istringstream split(command);
  for (std::string w; split >> w;) words.push_back(w);
  words.push_back(verify::Number(point.level, 6));
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  const std::string percent = verify::Number(point.percent, 6);
  std::cout.flush();
  const pid_t pid = fork();
  if (pid < 0) return {kExitFailure, "--apply: " + std::string(std::strerror(errno))};
  if (pid == 0) {
    setenv("R740_VERIFY_PERCENT", percent.c_str(), 1);
    setenv("R740_VERIFY_UNIT", unit.c_str(), 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  const std::string how = WIFEXITED(status) ? "код " + std::to_string(WEXITSTATUS(status))
                                            : "сигнал " + std::to_string(WTERMSIG(status));
  return {kExitFailure, "--apply " + words.front() + " " + words.back() + ": " + how};
}

// "12.01 2.5", "12.01", " - 2.5" or empty: the reference meter's readings of the outputs.
bool ParseReferences(const std::string& line, verify::Point* point) {
  std::istringstream in(line);
  std::string word;
  for (int c = 1; c <= 2 && in >> word; ++c) {
    if (word == "-") continue;
    for (char& ch : word) {
      if (ch == ',') ch = '.';
    }
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return false;
    point->channel[c].hasReference = true;
    point->channel[c].reference = v;
  }
  return !(in >> word);
}

// A file of "percent,out1,out2" lines (either output may be empty).
Failure LoadReferences(const std::string& path, std::vector<verify::Point>* points) {
  std::ifstream in(path);
  if (!in) return {kExitUsage, "--references: " + path + " не читается"};
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    std::string cells[3];
    std::istringstream split(line);
    for (std::string& cell : cells) std::getline(split, cell, ',');
    char* end = nullptr;
    const double percent = std::strtod(cells[0].c_str(), &end);
    verify::Point given;
    std::string rest = cells[1] + " " + (cells[2].empty() ? "-" : cells[2]);
    if (cells[1].empty()) rest = "- " + (cells[2].empty() ? std::string("-") : cells[2]);
    if (cells[0].empty() || *end != '\0' || !ParseReferences(rest, &given)) {
      return {kExitUsage, path + ":" + std::to_string(n) + ": нужно ПРОЦЕНТ,ВЫХОД1,ВЫХОД2"};
    }
    bool found = false;
    for (verify::Point& p : *points) {
      if (std::fabs(p.percent - percent) < 1e-6) {
        for (int c = 1; c <= 2; ++c) {
          if (given.channel[c].hasReference) p.channel[c] = given.channel[c];
        }
        found = true;
      }
    }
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
  if (given && *given) return given;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string dir(self, static_cast<size_t>(n));
  dir = dir.substr(0, dir.rfind('/') + 1);
  std::vector<std::string> places = {dir};
#ifdef R740_INSTALLED_TOOL_DIR
  places.push_back(dir + R740_INSTALLED_TOOL_DIR + "/");
#endif
  for (const std::string& place : places) {
    const std::string path = place + "r740tm-protocol-pdf";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// The protocol laid out as PDF by the tool; empty (with the reason) when that fails.
std::string PdfOf(const std::string& tool, const std::string& json, std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string in = std::string(tmp && *tmp ? tmp : "/tmp") + "/r740tm-protocol-XXXXXX";
  const int fd = mkstemp(&in[0]);
  if (fd < 0) {
    *error = std::strerror(errno);
    return "";
  }
  const bool written = write(fd, json.data(), json.size()) == static_cast<ssize_t>(json.size());
  close(fd);
  const std::string out = in + ".pdf";
  std::string pdf;
  if (written) {
    std::string a0 = tool, a1 = in, a2 = out;
    char* argv[] = {&a0[0], &a1[0], &a2[0], nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
      execv(argv[0], argv);
      _exit(127);
    }
    int status = -1;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      std::ifstream file(out, std::ios::binary);
      std::ostringstream bytes;
      bytes << file.rdbuf();
      pdf = bytes.str();
    }
  }
  unlink(in.c_str());
  unlink(out.c_str());
  if (pdf.empty()) *error = tool + " не сделал PDF";
  return pdf;
}

std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

void PrintPoint(std::ostream& out, const verify::Protocol& p, const verify::Point& point) {
  const char* names[3] = {"вход", "выход 1", "выход 2"};
  for (int c = 0; c < 3; ++c) {
    const verify::Channel& ch = point.channel[c];
    const std::string unit = c == verify::kInput ? "%" : p.setup.output[c - 1].unit;
    out << "  " << names[c] << ": ожидается " << verify::Number(ch.expected) << " " << unit << ", "
        << (ch.hasReference ? "эталон " : "прибор ") << verify::Number(ch.used()) << " " << unit
        << " (разброс " << verify::Number(ch.device.spread) << "), погрешность "
        << verify::Number(ch.error, 3) << " % - " << verify::VerdictWords(ch.verdict) << "\n";
  }
}

}  // namespace

int Verify(const Context& ctx, const Options& options) {
  LineSettings line;
  Failure f = LineFromOptions(options, settings::kLinkSection, &line, &ctx.err);
  const auto& v = options.values;
  // The check's settings as the window keeps them; what the command line gives wins, and a
  // stored value out of its range is passed over.
  IniData ini;
  if (!f.failed()) {
    ReadIniFile(v.count("settings") ? v.at("settings") : DefaultSettingsPath(), &ini);
  }
  CheckSettings stored;
  CheckFromIni(ini, &stored);
  long points = stored.points, settle = stored.settleMs, reads = stored.reads;
  double limit = stored.limit;
  // The options take what the file takes.
  const auto parse = [&](const char* name, const settings::Key& key, long* value) {
    if (!f.failed() && v.count(name)) {
      f = ParseInteger(name, v.at(name), static_cast<long>(key.min), static_cast<long>(key.max),
                       value);
    }
  };
  parse("points", settings::kCheck.points, &points);
  parse("settle", settings::kCheck.settleMs, &settle);
  parse("reads", settings::kCheck.reads, &reads);
  if (!f.failed() && v.count("limit")) {
    char* end = nullptr;
    limit = std::strtod(v.at("limit").c_str(), &end);
    if (*end != '\0' || !settings::kCheck.limit.Takes(limit)) {
      f = {kExitUsage, "--limit: нужен класс точности 0..10 %, а не \"" + v.at("limit") + "\""};
    }
  }
  if (f.failed()) {
    ctx.err << "r740tm-cli verify: " << f.text << "\n";
    return f.code;
  }
  std::istream& in = ctx.in ? *ctx.in : std::cin;
  const bool applyByCommand = v.count("apply") != 0;

  verify::Protocol p;
  p.address = line.address;
  p.port = line.port;
  p.time = Now();
  p.engineer = v.count("engineer") ? v.at("engineer") : stored.engineer;
  p.ambient = v.count("ambient") ? v.at("ambient") : "";
  p.limit = limit;
  p.settleMs = static_cast<int>(settle);
  p.reads = static_cast<int>(reads);
  p.toolVersion = verify::ToolVersion();
  p.runs.push_back({});
  verify::Run& run = p.runs.back();
  run.time = p.time;

  Link link(line);
  const uint32_t code = link.open();
  if (code != 0) {
    ctx.err << "r740tm-cli verify: " << OpenFailure(link, code).text << "\n";
    return kExitFailure;
  }
  std::string error;
  if (!verify::ReadSetup(link, &p, &error)) {
    ctx.err << "r740tm-cli verify: " << Where(line) << ": проверка не начата: " << error << "\n";
    return kExitFailure;
  }
  for (double percent : verify::ProposedPoints(static_cast<int>(points))) {
    verify::Point point;
    point.percent = percent;
    verify::Evaluate(p.setup, p.judging(), &point);
    run.points.push_back(point);
  }
  if (v.count("references") && (f = LoadReferences(v.at("references"), &run.points)).failed()) {
    ctx.err << "r740tm-cli verify: " << f.text << "\n";
    return f.code;
  }
  ctx.out << p.deviceName << " " << p.deviceVersion << ", " << Where(line) << "\n"
          << "вход " << p.setup.input.text << ", выход 1 " << p.setup.output[0].text << ", выход 2 "
          << p.setup.output[1].text << ", класс " << verify::Number(limit) << " %\n";

  const std::string& unit = p.setup.input.unit;
  for (size_t i = 0; i < run.points.size() && run.stopped.empty(); ++i) {
    verify::Point& point = run.points[i];
    ctx.out << "точка " << i + 1 << " из " << run.points.size() << ": "
            << verify::Number(point.percent) << " % - подайте на вход "
            << verify::LevelText(point.level, unit);
    if (applyByCommand) {
      ctx.out << std::endl;  // before the command's own output
      if ((f = Apply(v.at("apply"), point, unit)).failed()) {
        run.stopped = f.text;
        break;
      }
    } else {
      ctx.out << " и нажмите Enter" << std::endl;
      std::string answer;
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
                << "; Enter - по прибору): " << std::endl;
        std::string answer;
        if (!std::getline(in, answer)) break;
        verify::Point typed = point;
        if (ParseReferences(answer, &typed)) {
          point = typed;
          verify::Evaluate(p.setup, p.judging(), &point);
          break;
        }
        ctx.out << "  нужно два числа, \"-\" вместо пропущенного\n";
      }
    }
    PrintPoint(ctx.out, p, point);
  }
  link.close();

  std::string missing;
  for (const verify::Point& point : run.points) {
    if (!point.measured) missing += (missing.empty() ? "" : ", ") + verify::Number(point.percent);
  }
  if (!run.stopped.empty()) {
    ctx.err << "r740tm-cli verify: " << Where(line) << ": проверка прервана: " << run.stopped
            << "\n";
  }
  if (!missing.empty()) ctx.out << "не измерены точки: " << missing << " %\n";
  const std::string dir = v.count("dir") ? v.at("dir") : verify::ProtocolDirectory();
  std::vector<verify::SavedFile> files = {{"json", verify::JsonText(p)},
                                          {"csv", verify::CsvText(p)}};
  const std::string tool = PdfTool();
  if (!tool.empty()) {
    std::string pdf = PdfOf(tool, files[0].content, &error);
    if (pdf.empty()) {
      ctx.err << "r740tm-cli verify: протокол без PDF: " << error << "\n";
      error.clear();
    } else {
      files.push_back({"pdf", std::move(pdf)});
    }
  }
  const std::vector<std::string> written = verify::SaveProtocol(dir, p, files, &error);
  if (written.empty()) {
    ctx.err << "r740tm-cli verify: протокол не записан: " << error << "\n";
    return kExitFailure;
  }
  for (const std::string& path : written) ctx.out << "протокол: " << path << "\n";
  const verify::Verdict verdict = p.verdict();
  ctx.out << "итог: "
          << (verdict == verify::Verdict::Pass   ? "соответствует классу"
              : verdict == verify::Verdict::Fail ? "не соответствует классу"
                                                 : "проверка не завершена")
          << "\n";
  return verdict == verify::Verdict::Pass ? kExitOk : kExitFailure;
}

}  // namespace cli
