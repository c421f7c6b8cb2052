// Reading a device: its configuration for backups, and the whole read-out for `read`.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "commands.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "device/speed_table.h"
#include "json.h"
#include "lines.h"

namespace cli {
namespace {

using regtable::Block;

// Always fixed-point with the given decimals, never an exponent.
std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// One row of the read-out, already formatted as text, so the JSON, CSV and text outputs print the
// same content.
struct Row {
  std::string section;
  std::string key;
  std::string reg;
  std::string value;
  std::string unit;
  std::string meaning;
  // A float that is no finite number: its register words, shown beside a null value.
  bool nonFinite = false;
  // The raw 32-bit pattern, kept so JSON can still show a value it prints as null.
  uint32_t bits = 0;
};

// The spellings that printf-style formatting gives for NaN and infinity.
bool NonFinite(const std::string& value) {
  return value == "nan" || value == "-nan" || value == "inf" || value == "-inf";
}

// Quotes a cell only when it holds a comma, quote or newline, doubling inner quotes: a"b becomes
// "a""b".
std::string CsvCell(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so a six-byte Cyrillic word
// of three letters pads as three columns.
size_t Width(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Pads to the width in code points and never truncates a longer text.
std::string Pad(const std::string& s, size_t width) {
  const size_t w = Width(s);
  return w >= width ? s : s + std::string(width - w, ' ');
}

// Any group not listed, Rs485Line included, falls to the last section.
const char* SectionOf(FieldGroup g) {
  switch (g) {
    case FieldGroup::Input:
      return "configuration";
    case FieldGroup::Calibration:
      return "calibration";
    case FieldGroup::Duties:
      return "duties";
    case FieldGroup::Forwarding:
      return "uart2-forwarding";
    case FieldGroup::Mode:
      return "mode";
    case FieldGroup::Uart2Line:
      return "uart2-line";
    default:
      return "rs485-line";
  }
}

// The heading of a section in the text read-out; the section's key stays in JSON and CSV.
const char* SectionTitle(const std::string& section) {
  // The text output's headings; a section not listed gets an empty heading.
  static const std::pair<const char*, const char*> kTitles[] = {
      {"configuration", "конфигурация"}, {"calibration", "калибровка"},
      {"duties", "пределы ШИМ"},         {"uart2-forwarding", "пересылка по UART2"},
      {"mode", "режим работы"},          {"uart2-line", "линия UART2"},
      {"rs485-line", "линия RS-485"},    {"measured", "измеренные значения"}};
  for (const auto& t : kTitles) {
    if (section == t.first) return t.second;
  }
  return "";
}

}  // namespace

namespace {

// What `read` took from one device.
struct Reading {
  Configuration config;
  std::vector<Row> rows;
};

// The link is closed before a failure is returned, and on failure no rows are added.
Failure ReadDevice(const LineSettings& line, Reading* reading) {
  Link link(line);
  Configuration& config = reading->config;
  Failure f = ReadConfiguration(link, &config);
  if (!f.failed()) {
    f = ReadBlocks(link, regtable::MeasuredBlocks());
  }
  link.close();
  if (f.failed()) return f;

  std::vector<Row>& rows = reading->rows;
  for (const ConfigField& field : ConfigFields()) {
    const uint32_t v = config.values[field.key];
    rows.push_back({SectionOf(field.group), field.key, RegisterName(field), FieldNumber(field, v),
                    field.unit, FieldMeaning(field, v)});
    // The label comes first; the decoded meaning follows after ": " only when there is one.
    rows.back().meaning =
        field.label + (rows.back().meaning.empty() ? "" : ": " + rows.back().meaning);
    rows.back().nonFinite = NonFinite(rows.back().value);
    rows.back().bits = v;
  }
  const auto* image = reinterpret_cast<const uint8_t*>(&link.image());
  // The measured voltage and current are in the unit of the input range read with them.
  const int inputRange = static_cast<int>(config.values[regtable::FieldOf(reg::HR_inp_range).key]);
  for (const regtable::InputField& field : regtable::InputFields()) {
    // Input fields without a label are not part of the read-out.
    if (!field.label) continue;
    rows.push_back({"measured", field.key, regtable::InputRegisterName(field), "",
                    regtable::ValueUnit(field, inputRange), field.label});
    Row& row = rows.back();
    // Word fields are two bytes and Long fields are four; any other kind is a float printed with
    // the field's own decimals.
    if (field.kind == regtable::InputKind::Word) {
      uint16_t v;
      std::memcpy(&v, image + field.offset, sizeof v);
      row.value = std::to_string(v);
    } else if (field.kind == regtable::InputKind::Long) {
      uint32_t v;
      std::memcpy(&v, image + field.offset, sizeof v);
      row.value = std::to_string(v);
    } else {
      float v;
      std::memcpy(&v, image + field.offset, sizeof v);
      row.value = Fixed(v, field.decimals);
      row.nonFinite = !std::isfinite(v);
      std::memcpy(&row.bits, &v, sizeof v);
    }
  }
  return {};
}

// One device's reading in the format asked for; port, when not null, names its line (several
// lines: a JSON object of an array, a CSV column, a heading).
void PrintReading(std::ostream& out, const Options& options, const Reading& reading,
                  const std::string* port) {
  const Configuration& config = reading.config;
  const std::vector<Row>& rows = reading.rows;
  // Rows get a port column only when several ports are read.
  const std::string csvPort = port ? CsvCell(*port) + "," : "";
  if (options.flags.count("json")) {
    out << "{\n";
    if (port) out << "  \"port\": " << JsonQuote(*port) << ",\n";
    out << "  \"name\": " << JsonQuote(config.name)
        << ",\n  \"version\": " << JsonQuote(config.version) << ",\n  \"values\": [\n";
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      out << "    {\"section\": " << JsonQuote(r.section) << ", \"key\": " << JsonQuote(r.key)
          << ", \"register\": " << JsonQuote(r.reg)
          << ", \"value\": " << (r.nonFinite ? "null" : r.value);
      // The bits are split into high word then low word: 0x00010002 gives [1, 2].
      if (r.nonFinite) out << ", \"raw\": [" << (r.bits >> 16) << ", " << (r.bits & 0xFFFF) << "]";
      out << ", \"unit\": " << JsonQuote(r.unit) << ", \"meaning\": " << JsonQuote(r.meaning) << "}"
          << (i + 1 < rows.size() ? "," : "") << "\n";
    }
    out << "  ]\n}";
  } else if (options.flags.count("csv")) {
    // Name and version become CSV rows of a "device" section, with empty unit and meaning.
    out << csvPort << "device,name,"
        << regtable::InputRegisterName(regtable::InputFieldOf(reg::IR_name)) << ","
        << CsvCell(config.name) << ",,\n";
    out << csvPort << "device,version,"
        << regtable::InputRegisterName(regtable::InputFieldOf(reg::IR_version)) << ","
        << CsvCell(config.version) << ",,\n";
    for (const Row& r : rows) {
      out << csvPort << CsvCell(r.section) << "," << CsvCell(r.key) << "," << CsvCell(r.reg) << ","
          << CsvCell(r.value) << "," << CsvCell(r.unit) << "," << CsvCell(r.meaning) << "\n";
    }
  } else {
    if (port) out << "порт: " << *port << "\n";
    out << "имя: " << config.name << "\nверсия: " << config.version << "\n";
    std::string section;
    for (const Row& r : rows) {
      // A heading is printed whenever the section changes, so rows must arrive grouped by section
      // or a heading repeats.
      if (r.section != section) out << "\n[" << SectionTitle(section = r.section) << "]\n";
      // Column widths are counted in code points through Pad, so Cyrillic units line up.
      out << "  " << Pad(r.reg, 13) << Pad(r.value + " " + r.unit, 16) << r.meaning << "\n";
    }
  }
}

}  // namespace

int Read(const Context& ctx, const Options& options) {
  if (options.flags.count("json") && options.flags.count("csv")) {
    ctx.err << "r740tm-cli read: --json и --csv исключают друг друга\n";
    return kExitUsage;
  }
  LineSettings line;
  Failure f = LineFromOptions(options, settings::kLinkSection, &line, &ctx.err);
  // The comma operator writes the message and then returns the failure's exit code.
  if (f.failed()) return ctx.err << "r740tm-cli read: " << f.text << "\n", f.code;
  const bool json = options.flags.count("json") != 0;
  // With one or no --port, the single line from the options is read and no port is named.
  if (options.ports.size() <= 1) {
    Reading reading;
    f = ReadDevice(line, &reading);
    if (f.failed()) return ctx.err << "r740tm-cli read: " << f.text << "\n", f.code;
    if (options.flags.count("csv")) ctx.out << "section,key,register,value,unit,meaning\n";
    PrintReading(ctx.out, options, reading, nullptr);
    if (json) ctx.out << "\n";
    return kExitOk;
  }
  // One device per line, the lines in parallel, the readings in the order of the ports.
  const std::vector<LineSettings> lines = OnEachPort(line, options);
  std::vector<Reading> readings(lines.size());
  std::vector<Failure> failures(lines.size());
  // Each worker writes only its own index in readings and failures, so lines in parallel share no
  // element.
  ForEachLine(lines.size(), [&](size_t i) { failures[i] = ReadDevice(lines[i], &readings[i]); });
  if (json) ctx.out << "[";
  if (options.flags.count("csv")) ctx.out << "port,section,key,register,value,unit,meaning\n";
  bool first = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A failed device is left out of the output and reported on the error stream after it.
    if (failures[i].failed()) continue;
    if (json) ctx.out << (first ? "\n" : ",\n");
    if (!json && !options.flags.count("csv") && !first) ctx.out << "\n";
    PrintReading(ctx.out, options, readings[i], &lines[i].port);
    first = false;
  }
  if (json) ctx.out << "\n]\n";
  int read = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (failures[i].failed()) {
      ctx.err << "r740tm-cli read: " << failures[i].text << "\n";
    } else {
      ++read;
    }
  }
  // The count goes to the error stream so the standard output stays valid JSON or CSV.
  ctx.err << "прочитано приборов: " << read << " из " << lines.size() << "\n";
  // A single failed port makes the exit code a failure, even though the other readings were
  // printed.
  return read == static_cast<int>(lines.size()) ? kExitOk : kExitFailure;
}

}  // namespace cli
