// Backup files: writing, reading with every check, and comparing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "commands.h"
#include "json.h"

namespace cli {
namespace {

constexpr const char* kFormat = "r740tm-backup";
constexpr int kFormatVersion = 1;

std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  return text;
}

Failure Refuse(const std::string& path, const std::string& why) {
  return {kExitUsage, "backup " + path + " refused: " + why};
}

// A field's value from its JSON form; empty text when it is good.
std::string FieldFromJson(const ConfigField& field, const Json& v, uint32_t* out) {
  if (field.kind == FieldKind::Float) {
    if (v.type == Json::String && (v.text == "nan" || v.text == "inf" || v.text == "-inf")) {
      return "\"" + v.text + "\" is not a finite number";
    }
    if (v.type != Json::Number) return "value is not a number";
    const float f = std::strtof(v.text.c_str(), nullptr);
    if (!std::isfinite(f)) return v.text + " does not fit a float";
    *out = FloatBits(f);
    return "";
  }
  if (v.type != Json::Number) return "value is not a number";
  if (v.text.find_first_of(".eE") != std::string::npos || v.text[0] == '-') {
    // Judged in double: a cast of a number as large as 1e300 to an integer is undefined.
    if (v.number < 0 || v.number != std::floor(v.number)) {
      return v.text + " is not a whole number 0 or above";
    }
  }
  if (v.number > 4294967295.0) return v.text + " is too large";
  *out = static_cast<uint32_t>(v.number);
  const std::string range = FieldRangeError(field, *out);
  return range.empty() ? "" : v.text + " is " + range;
}

}  // namespace

std::string BackupText(const Configuration& config, const LineSettings& line,
                       const std::string& savedAt) {
  std::ostringstream out;
  out << "{\n  \"format\": " << JsonQuote(kFormat) << ",\n  \"format_version\": " << kFormatVersion
      << ",\n  \"device\": " << JsonQuote(config.name)
      << ",\n  \"device_version\": " << JsonQuote(config.version)
      << ",\n  \"saved\": " << JsonQuote(savedAt.empty() ? Now() : savedAt)
      << ",\n  \"line\": {\"port\": " << JsonQuote(line.port)
      << ", \"address\": " << int(line.address) << ", \"baud\": " << line.baud
      << ", \"parity\": " << int(line.parity) << ", \"stop_bits\": " << int(line.stopBits)
      << "},\n  \"registers\": {\n";
  const auto& fields = ConfigFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const ConfigField& f = fields[i];
    const uint32_t v = config.values.at(f.key);
    const std::string number = FieldNumber(f, v);
    const bool numeric = number != "nan" && number != "inf" && number != "-inf";
    std::string meaning = f.label;
    const std::string item = FieldMeaning(f, v);
    if (!item.empty()) meaning += ": " + item;
    if (*f.unit) meaning += ", " + std::string(f.unit);
    out << "    " << JsonQuote(f.key) << ": {\"register\": " << JsonQuote(RegisterName(f))
        << ", \"value\": " << (numeric ? number : JsonQuote(number))
        << ", \"meaning\": " << JsonQuote(meaning) << "}" << (i + 1 < fields.size() ? "," : "")
        << "\n";
  }
  out << "  }\n}\n";
  return out.str();
}

Failure LoadBackup(const std::string& path, Configuration* config) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {kExitUsage, "cannot read " + path};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  Json doc;
  std::string error;
  if (!ParseJson(bytes.str(), &doc, &error)) return Refuse(path, "not valid JSON: " + error);
  if (doc.type != Json::Object) return Refuse(path, "not a backup object");
  const Json* format = doc.get("format");
  if (!format || format->type != Json::String || format->text != kFormat) {
    return Refuse(path, "key \"format\": not an r740tm backup");
  }
  const Json* version = doc.get("format_version");
  if (!version || version->type != Json::Number || version->number != kFormatVersion) {
    return Refuse(path, "key \"format_version\": only version " + std::to_string(kFormatVersion) +
                            " is known");
  }
  const Json* name = doc.get("device");
  const Json* deviceVersion = doc.get("device_version");
  if (!name || name->type != Json::String || name->text.empty()) {
    return Refuse(path, "key \"device\": the device's name is missing");
  }
  if (!deviceVersion || deviceVersion->type != Json::String) {
    return Refuse(path, "key \"device_version\": missing");
  }
  const Json* registers = doc.get("registers");
  if (!registers || registers->type != Json::Object) {
    return Refuse(path, "key \"registers\": missing");
  }
  config->name = name->text;
  config->version = deviceVersion->text;
  config->values.clear();
  for (const auto& member : registers->members) {
    const ConfigField* field = FindField(member.first);
    if (!field) return Refuse(path, "key \"" + member.first + "\": not a register of the device");
    const Json* value = member.second.type == Json::Object ? member.second.get("value") : nullptr;
    if (!value) return Refuse(path, "key \"" + member.first + "\": no value");
    const Json* r = member.second.get("register");
    if (r && (r->type != Json::String || r->text != RegisterName(*field))) {
      return Refuse(path, "key \"" + member.first + "\": register is " + RegisterName(*field));
    }
    uint32_t v = 0;
    const std::string why = FieldFromJson(*field, *value, &v);
    if (!why.empty()) return Refuse(path, "key \"" + member.first + "\": " + why);
    config->values[field->key] = v;
  }
  for (const ConfigField& field : ConfigFields()) {
    if (!config->values.count(field.key)) {
      return Refuse(
          path, "key \"" + std::string(field.key) + "\" (" + RegisterName(field) + ") is missing");
    }
  }
  return {};
}

int Backup(const Context& ctx, const Options& options) {
  LineSettings line;
  Failure f = LineFromOptions(options, "связь", &line);
  if (f.failed()) return ctx.err << "r740tm-cli backup: " << f.text << "\n", f.code;
  Link link(line);
  Configuration config;
  f = ReadConfiguration(link, &config);
  link.close();
  if (f.failed()) return ctx.err << "r740tm-cli backup: " << f.text << "\n", f.code;
  const std::string path = options.positional[0];
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << BackupText(config, line, "");
    if (!out.flush()) {
      ctx.err << "r740tm-cli backup: cannot write " << temp << "\n";
      return kExitFailure;
    }
  }
  // A file that is there is always whole.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    ctx.err << "r740tm-cli backup: cannot write " << path << "\n";
    return kExitFailure;
  }
  ctx.out << "saved " << config.name << " " << config.version << " (address " << int(line.address)
          << ") to " << path << "\n";
  return kExitOk;
}

int Diff(const Context& ctx, const Options& options) {
  const std::vector<std::string>& operands = options.positional;
  if (operands[0] == "--device" && operands[1] == "--device") {
    ctx.err << "r740tm-cli diff: compare a backup with the device or with another backup\n";
    return kExitUsage;
  }
  Configuration side[2];
  for (int i = 0; i < 2; ++i) {
    Failure f;
    if (operands[i] == "--device") {
      LineSettings line;
      f = LineFromOptions(options, "связь", &line);
      if (!f.failed()) {
        Link link(line);
        f = ReadConfiguration(link, &side[i]);
      }
    } else {
      f = LoadBackup(operands[i], &side[i]);
    }
    if (f.failed()) return ctx.err << "r740tm-cli diff: " << f.text << "\n", f.code;
  }
  int differences = 0;
  if (side[0].name != side[1].name) {
    ctx.out << "device: " << side[0].name << " -> " << side[1].name << "\n";
    ++differences;
  }
  if (side[0].version != side[1].version) {
    ctx.out << "device_version: " << side[0].version << " -> " << side[1].version << "\n";
    ++differences;
  }
  for (const ConfigField& field : ConfigFields()) {
    const uint32_t a = side[0].values.at(field.key), b = side[1].values.at(field.key);
    if (a == b) continue;
    ++differences;
    auto shown = [&](uint32_t v) {
      const std::string meaning = FieldMeaning(field, v);
      return FieldNumber(field, v) + (meaning.empty() ? "" : " (" + meaning + ")");
    };
    ctx.out << field.key << " (" << RegisterName(field) << ", " << field.label << "): " << shown(a)
            << " -> " << shown(b) << "\n";
  }
  if (differences == 0) ctx.out << "no differences\n";
  return kExitOk;
}

}  // namespace cli
