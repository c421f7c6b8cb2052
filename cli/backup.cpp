// Backup files: writing, reading with every check, and comparing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include "commands.h"
#include "json.h"
#include "lines.h"

namespace cli {

namespace {

// Several lines: one device per line, read in parallel, each saved to a file of its own in the
// directory dir, named after its port.
int BackupLines(const Context& ctx, const Options& options, const LineSettings& line,
                const std::string& dir) {
  // fail prints the message under the command's prefix and returns the usage exit code; it is used
  // only for directory and target problems, so every such refusal comes before any device is read.
  auto fail = [&](const std::string& text) {
    ctx.err << "r740tm-cli backup: " << text << "\n";
    return int{kExitUsage};
  };
  struct stat st;
  // Standard output cannot hold several copies, so "-" is refused, as is a path that stat cannot
  // reach or that is not a directory.
  if (dir == "-" || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail("с несколькими --port нужен каталог, куда лягут копии, а не \"" + dir + "\"");
  }
  // Each entry of lines is paired by index with paths, configs and failures below, so index i
  // always names the same port's file, reading and outcome.
  const std::vector<LineSettings> lines = OnEachPort(line, options);
  std::vector<std::string> paths;
  for (const LineSettings& l : lines) {
    paths.push_back(dir + "/" + PortFileName(l.port) + ".json");
    const Failure f = CheckBackupTarget(paths.back());
    if (f.failed()) return fail(f.text);
  }
  // Both vectors are sized up front so each parallel task writes only its own slot i and nothing
  // is appended while the lines run.
  std::vector<Configuration> configs(lines.size());
  std::vector<Failure> failures(lines.size());
  // Each task opens its own Link on its own line, so no connection is shared between the tasks.
  ForEachLine(lines.size(), [&](size_t i) {
    Link link(lines[i]);
    failures[i] = ReadConfiguration(link, &configs[i]);
  });
  int saved = 0;
  bool flagged = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A failed read skips the write, and a failed write is reported the same way; either one only
    // skips this line, and the loop goes on to the next.
    Failure f = failures[i];
    if (!f.failed()) f = WriteBackupFile(paths[i], BackupText(configs[i], lines[i], ""));
    if (f.failed()) {
      ctx.err << "r740tm-cli backup: " << f.text << "\n";
      continue;
    }
    ++saved;
    const Configuration& config = configs[i];
    ctx.out << "сохранено: " << config.name << " " << config.version << " (" << lines[i].port
            << ", адрес " << int(lines[i].address) << ") в " << paths[i] << "\n";
    // Each flagged entry maps a field key to the reason text printed after the value; the port is
    // named because several devices report into the same stream.
    for (const auto& flag : config.flagged) {
      const ConfigField& field = *FindField(flag.first);
      ctx.err << "r740tm-cli backup: " << lines[i].port << ": " << RegisterName(field) << " ("
              << field.label << ") = " << FieldNumber(field, config.values.at(field.key)) << " "
              << flag.second << ": сохранено как прочитано и помечено; restore его не пишет\n";
      flagged = true;
    }
  }
  ctx.err << "сохранено копий: " << saved << " из " << lines.size() << "\n";
  // Exit 0 needs every line saved and nothing flagged: with 3 ports and 2 saved the result is 1,
  // and it is also 1 when all 3 are saved but one field was flagged, though the files exist.
  return saved == static_cast<int>(lines.size()) && !flagged ? kExitOk : kExitFailure;
}

}  // namespace

int Backup(const Context& ctx, const Options& options) {
  LineSettings line;
  Failure f = LineFromOptions(options, settings::kLinkSection, &line, &ctx.err);
  // The comma operator writes the message first, then returns the failure's own code.
  if (f.failed()) return ctx.err << "r740tm-cli backup: " << f.text << "\n", f.code;
  const std::string path = options.positional[0];
  // With more than one --port, the single positional argument is taken as the directory, not a
  // file.
  if (options.ports.size() > 1) return BackupLines(ctx, options, line, path);
  // Refused before the device is read, so nothing is read in vain.
  if (path != "-" && (f = CheckBackupTarget(path)).failed()) {
    return ctx.err << "r740tm-cli backup: " << f.text << "\n", f.code;
  }
  // A path of "-" skips the target check above, since the copy goes to standard output.
  Link link(line);
  Configuration config;
  f = ReadConfiguration(link, &config);
  // The link is closed right after the read; nothing after this point talks to the device.
  link.close();
  if (f.failed()) return ctx.err << "r740tm-cli backup: " << f.text << "\n", f.code;
  const std::string text = BackupText(config, line, "");
  if (path == "-") {
    ctx.out << text << std::flush;
  } else if ((f = WriteBackupFile(path, text)).failed()) {
    return ctx.err << "r740tm-cli backup: " << f.text << "\n", f.code;
  }
  (path == "-" ? ctx.err : ctx.out)
      << "сохранено: " << config.name << " " << config.version << " (адрес " << int(line.address)
      << ") в " << (path == "-" ? "стандартный вывод" : path) << "\n";
  for (const auto& flag : config.flagged) {
    const ConfigField& field = *FindField(flag.first);
    ctx.err << "r740tm-cli backup: " << RegisterName(field) << " (" << field.label
            << ") = " << FieldNumber(field, config.values.at(field.key)) << " " << flag.second
            << ": сохранено как прочитано и помечено; restore его не пишет\n";
  }
  // A flagged field gives exit 1 even though the copy was written in full.
  return config.flagged.empty() ? kExitOk : kExitFailure;
}

int Diff(const Context& ctx, const Options& options) {
  // As diff(1): 0 the same, 1 differences, 2 trouble.
  constexpr int kTrouble = 2;
  const std::vector<std::string>& operands = options.positional;
  // Main lets "--device" through as a positional argument only for diff, and the command table
  // fixes exactly two, so both indexes exist; comparing the device with itself is refused.
  if (operands[0] == "--device" && operands[1] == "--device") {
    ctx.err << "r740tm-cli diff: копия сравнивается с прибором или с другой копией\n";
    return kTrouble;
  }
  Configuration side[2];
  for (int i = 0; i < 2; ++i) {
    Failure f;
    // A "--device" side reads the live device with the line settings; any other operand is loaded
    // as a backup file.
    if (operands[i] == "--device") {
      LineSettings line;
      f = LineFromOptions(options, settings::kLinkSection, &line, &ctx.err);
      if (!f.failed()) {
        Link link(line);
        f = ReadConfiguration(link, &side[i]);
      }
    } else {
      f = LoadBackup(operands[i], &side[i]);
    }
    // A failure on either side stops with 2 before anything is compared.
    if (f.failed()) return ctx.err << "r740tm-cli diff: " << f.text << "\n", kTrouble;
  }
  const bool keepLine = options.flags.count("keep-line") != 0;
  const bool withCalibration = options.flags.count("with-calibration") != 0;
  int differences = 0, calibrationLeft = 0;
  // A different name or firmware version counts as a difference on its own, as do the register
  // values below.
  if (side[0].name != side[1].name) {
    ctx.out << "device: " << side[0].name << " -> " << side[1].name << "\n";
    ++differences;
  }
  if (side[0].version != side[1].version) {
    ctx.out << "версия программы прибора: " << side[0].version << " -> " << side[1].version << "\n";
    ++differences;
  }
  for (const ConfigField& field : ConfigFields()) {
    const uint32_t a = side[0].values.at(field.key), b = side[1].values.at(field.key);
    if (a == b) continue;
    // With --keep-line, RS-485 line fields are skipped without being counted. Calibration fields
    // are counted separately so the note below can say how many were left out.
    if (keepLine && field.group == FieldGroup::Rs485Line) continue;
    if (!withCalibration && IsCalibrationField(field)) {
      ++calibrationLeft;
      continue;
    }
    ++differences;
    // For example, a value 5 whose meaning is known and which is flagged on that side shows as the
    // number, the meaning in parentheses, then the flagged mark.
    auto shown = [&](const Configuration& c, uint32_t v) {
      const std::string meaning = FieldMeaning(field, v);
      return FieldNumber(field, v) + (meaning.empty() ? "" : " (" + meaning + ")") +
             (c.flagged.count(field.key) ? " [помечено]" : "");
    };
    ctx.out << field.label << " (" << RegisterName(field) << "): " << shown(side[0], a) << " -> "
            << shown(side[1], b) << "\n";
  }
  if (differences == 0) ctx.out << "различий нет\n";
  if (calibrationLeft > 0) {
    ctx.err
        << "r740tm-cli diff: калибровочных регистров (HR 12-27) с различиями: " << calibrationLeft
        << "; они не сравниваются, у каждого прибора свои (--with-calibration сравнивает и их)\n";
  }
  // kExitFailure is 1, which matches diff(1)'s "differences found".
  return differences == 0 ? kExitOk : kExitFailure;
}

}  // namespace cli
