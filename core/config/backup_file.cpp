// Backup files: the configuration as JSON, written atomically, read back with every check.
#include "config/backup_file.h"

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

#include "json/json.h"
#include "platform/local_time.h"

namespace config {
namespace {

// LoadBackup refuses any file whose "format" text differs from this or whose "format_version" is
// not exactly this number, so a change to the layout BackupText writes needs both to move
// together.
constexpr const char* kFormat = "r740tm-backup";
constexpr int kFormatVersion = 1;

// The time stamp BackupText writes when no savedAt is given: local time with the zone offset, so
// that a file read elsewhere still places it.
std::string Now() { return LocalTimeText("%Y-%m-%dT%H:%M:%S%z"); }

// Written into every backup under "calibration" for the person reading it; LoadBackup never reads
// it back.
constexpr const char* kCalibrationNote =
    "HR 12-27 (точки калибровки входа и ШИМ) - собственная калибровка этого прибора: "
    "restore записывает их только с --with-calibration, чтобы вернуть прибору его собственную "
    "копию (серийного номера у прибора нет, и программа не может проверить, тот ли это прибор)";

// Every refusal of a backup starts "копия <path> отвергнута: ". LoadTemplate strips exactly this
// prefix to reword the message, and if this text changes it shows the whole message instead.
Failure Refuse(const std::string& path, const std::string& why) {
  return {kRefused, "копия " + path + " отвергнута: " + why};
}

// A field's value from its JSON form; empty text when it is good.
std::string FieldFromJson(const ConfigField& field, const jsontext::Value& v, uint32_t* out) {
  // A hand-written "nan", "inf" or "-inf" string is refused with its own reason. Any other
  // non-number is refused too. A number too large for a float, such as 1e39, comes out of strtof
  // as infinity and is refused below.
  if (field.kind == FieldKind::Float) {
    if (v.type == jsontext::Value::String &&
        (v.text == "nan" || v.text == "inf" || v.text == "-inf")) {
      return "\"" + v.text + "\" - не конечное число";
    }
    if (v.type != jsontext::Value::Number) return "значение - не число";
    const float f = std::strtof(v.text.c_str(), nullptr);
    if (!std::isfinite(f)) return v.text + " не помещается во float";
    *out = FloatBits(f);
    return "";
  }
  if (v.type != jsontext::Value::Number) return "значение - не число";
  // A plain run of digits skips this test. Text with a fraction, an exponent or a sign is judged
  // as a double: "2.0" passes as 2, while "2.5" and "-1" are refused.
  if (v.text.find_first_of(".eE") != std::string::npos || v.text[0] == '-') {
    // Judged in double: a cast of a number as large as 1e300 to an integer is undefined.
    if (v.number < 0 || v.number != std::floor(v.number)) {
      return v.text + " - не целое число от 0";
    }
  }
  // The upper bound comes before the cast, so every value that reaches static_cast fits in 32
  // bits.
  if (v.number > 4294967295.0) return v.text + " слишком велико";
  *out = static_cast<uint32_t>(v.number);
  // The field's own range is checked last, and the message repeats the file's text, so the user
  // sees what they typed rather than the converted number.
  const std::string range = FieldRangeError(field, *out);
  return range.empty() ? "" : v.text + " " + range;
}

// A flagged field keeps the raw contents the device held: an integer, or for a float that is
// no number, its two words.
std::string FlaggedFromJson(const ConfigField& field, const jsontext::Value& entry, uint32_t* out) {
  // Called only when the entry has a "flagged" key, so flag is not null here. Flagged values skip
  // the field's range check, since they may be out of range.
  const jsontext::Value* flag = entry.get("flagged");
  if (flag->type != jsontext::Value::String) return "\"flagged\" - не строка";
  const bool two = FieldRegisterCount(field) == 2;
  auto word = [](const jsontext::Value& j, double max, uint32_t* w) {
    if (j.type != jsontext::Value::Number || j.number < 0 || j.number > max ||
        j.number != std::floor(j.number)) {
      return false;
    }
    *w = static_cast<uint32_t>(j.number);
    return true;
  };
  // "raw" is taken only for a two-register field, as an array of exactly two whole numbers from 0
  // to 65535, high word first: [1, 2] gives 1 << 16 | 2 = 65538.
  const jsontext::Value* raw = entry.get("raw");
  if (raw) {
    uint32_t high = 0, low = 0;
    if (!two || raw->type != jsontext::Value::Array || raw->items.size() != 2 ||
        !word(raw->items[0], 65535, &high) || !word(raw->items[1], 65535, &low)) {
      return "\"raw\" - не два слова регистра";
    }
    *out = high << 16 | low;
    return "";
  }
  // A float's value is a number, never its bits: those come only as "raw".
  if (field.kind == FieldKind::Float) return "помеченному float нужен \"raw\", два его слова";
  // Without "raw", the value must be a whole number that fits the register width: up to 65535 for
  // one register, up to 4294967295 for two. The caller has already checked that "value" exists.
  if (!word(*entry.get("value"), two ? 4294967295.0 : 65535, out)) {
    return "помеченное значение - не целое число, которое вмещает регистр";
  }
  return "";
}

// Only a regular file, and not one so large that it cannot be a backup.
Failure ReadBackupBytes(const std::string& path, std::string* bytes) {
  // The 1 MiB limit is tested twice: once on the size fstat reports, and again while reading, in
  // case the file grew after fstat.
  constexpr off_t kMaxBackupBytes = 1 << 20;
  // Non-blocking, so a named pipe is refused instead of waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {kRefused, "не читается " + path + ": " + std::strerror(errno)};
  struct stat st {};
  // fstat runs on the descriptor already opened, so the type checked is that of the file actually
  // read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refuse(path, "не обычный файл");
  }
  if (st.st_size > kMaxBackupBytes) {
    ::close(fd);
    return Refuse(path,
                  "больше " + std::to_string(kMaxBackupBytes) + " байт: таких копий не бывает");
  }
  bytes->clear();
  char buffer[65536];
  // Reads until end of file and retries a read cut short by a signal. The buffer is a fixed 64 KiB
  // on the stack, whatever the file's size.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return {kRefused, "не читается " + path + ": " + std::strerror(errno)};
    }
    if (n == 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
    if (bytes->size() > static_cast<size_t>(kMaxBackupBytes)) {
      ::close(fd);
      return Refuse(path,
                    "больше " + std::to_string(kMaxBackupBytes) + " байт: таких копий не бывает");
    }
  }
  ::close(fd);
  return {};
}

}  // namespace

// lstat does not follow a symbolic link, so a link is refused as a link. A missing name (ENOENT)
// passes as a new file. Any other stat error is kFailed rather than kRefused, since it says
// nothing against the file itself.
Failure CheckBackupTarget(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      return {kRefused, "отказ записать " + path +
                            ": это не обычный файл (в символьную ссылку, канал, устройство "
                            "или каталог копия не пишется)"};
    }
  } else if (errno != ENOENT) {
    return {kFailed, "не записывается " + path + ": " + std::strerror(errno)};
  }
  return {};
}

// Written beside the target under a fresh name and renamed over it: a file that is there is
// always whole, and a rename replaces a name, never what a link points at.
Failure WriteBackupFile(const std::string& path, const std::string& text) {
  Failure f = CheckBackupTarget(path);
  if (f.failed()) return f;
  struct stat st {};
  mode_t mode = 0;
  // A file being replaced keeps its permission bits. A new one gets 0666 less the umask, as an
  // ordinary create would. The umask can only be read by setting it, so it is set and put straight
  // back.
  if (lstat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  std::string temp = path + ".XXXXXX";
  // mkostemp fills in the X's with a unique name in the target's directory, so the rename below
  // stays on one filesystem. The temporary file is created with mode 0600, which is why fchmod
  // follows.
  const int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return {kFailed, "не записывается " + path + ": " + std::strerror(errno)};
  bool ok = fchmod(fd, mode) == 0;
  // Loops over short writes. A write that returns 0 counts as failure, so the loop cannot spin
  // forever.
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // fsync runs before the rename so the new name never points at unflushed data. errno is saved
  // here because close may overwrite it.
  ok = ok && fsync(fd) == 0;
  const int error = errno;
  ok = ::close(fd) == 0 && ok;
  // On any failure the temporary file is removed, and the target is left as it was. A rename
  // failure reports the rename's own errno; an earlier failure reports the saved one.
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    const int why = ok ? errno : error;
    ::unlink(temp.c_str());
    return {kFailed, "не записывается " + path + ": " + std::strerror(why)};
  }
  return {};
}

std::string BackupText(const Configuration& config, const LineSettings& line,
                       const std::string& savedAt) {
  std::ostringstream out;
  out << "{\n  \"format\": " << jsontext::Quote(kFormat)
      << ",\n  \"format_version\": " << kFormatVersion
      << ",\n  \"device\": " << jsontext::Quote(config.name)
      << ",\n  \"device_version\": " << jsontext::Quote(config.version)
      << ",\n  \"saved\": " << jsontext::Quote(savedAt.empty() ? Now() : savedAt)
      << ",\n  \"line\": {\"port\": " << jsontext::Quote(line.port)
      << ", \"address\": " << int(line.address) << ", \"baud\": " << line.baud
      << ", \"parity\": " << int(line.parity) << ", \"stop_bits\": " << int(line.stopBits)
      << "},\n  \"calibration\": " << jsontext::Quote(kCalibrationNote)
      << ",\n  \"registers\": {\n";
  // Fields are written in ConfigFields order, and config must hold a value for each one, since
  // values.at throws on a missing key.
  const auto& fields = ConfigFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const ConfigField& f = fields[i];
    const uint32_t v = config.values.at(f.key);
    const auto flag = config.flagged.find(f.key);
    const std::string number = FieldNumber(f, v);
    // A float with no finite value is written as "value": null plus its two register words in
    // "raw". That "raw" pair is the form FlaggedFromJson accepts for a flagged float.
    const bool numeric = number != "nan" && number != "inf" && number != "-inf";
    std::string meaning = f.label;
    const std::string item = FieldMeaning(f, v);
    if (!item.empty()) meaning += ": " + item;
    if (*f.unit) meaning += ", " + std::string(f.unit);
    out << "    " << jsontext::Quote(f.key)
        << ": {\"register\": " << jsontext::Quote(RegisterName(f))
        << ", \"value\": " << (numeric ? number : "null");
    if (!numeric) out << ", \"raw\": [" << (v >> 16) << ", " << (v & 0xFFFF) << "]";
    if (flag != config.flagged.end()) out << ", \"flagged\": " << jsontext::Quote(flag->second);
    if (IsCalibrationField(f)) out << ", \"own_calibration\": true";
    // A comma goes after every entry but the last, so the registers object is valid JSON.
    out << ", \"meaning\": " << jsontext::Quote(meaning) << "}"
        << (i + 1 < fields.size() ? "," : "") << "\n";
  }
  out << "  }\n}\n";
  return out.str();
}

// The header is fully checked before config is touched, so a header refusal leaves config as it
// was. A refusal in the register loop leaves config partly filled.
Failure LoadBackup(const std::string& path, Configuration* config) {
  std::string bytes;
  Failure f = ReadBackupBytes(path, &bytes);
  if (f.failed()) return f;
  jsontext::Value doc;
  std::string error;
  if (!jsontext::Parse(bytes, &doc, &error)) return Refuse(path, "не JSON: " + error);
  if (doc.type != jsontext::Value::Object) return Refuse(path, "не объект копии");
  const jsontext::Value* format = doc.get("format");
  if (!format || format->type != jsontext::Value::String || format->text != kFormat) {
    return Refuse(path, "ключ \"format\": не копия r740tm");
  }
  const jsontext::Value* version = doc.get("format_version");
  if (!version || version->type != jsontext::Value::Number || version->number != kFormatVersion) {
    return Refuse(path, "версия формата копии: известна только " + std::to_string(kFormatVersion));
  }
  const jsontext::Value* name = doc.get("device");
  const jsontext::Value* deviceVersion = doc.get("device_version");
  if (!name || name->type != jsontext::Value::String || name->text.empty()) {
    return Refuse(path, "нет имени прибора");
  }
  if (!deviceVersion || deviceVersion->type != jsontext::Value::String) {
    return Refuse(path, "нет версии программы прибора");
  }
  const jsontext::Value* registers = doc.get("registers");
  if (!registers || registers->type != jsontext::Value::Object) {
    return Refuse(path, "нет регистров");
  }
  config->name = name->text;
  config->version = deviceVersion->text;
  config->values.clear();
  config->flagged.clear();
  for (const auto& member : registers->members) {
    const ConfigField* field = FindField(member.first);
    // An unknown key refuses the whole file, so a misspelt field cannot be silently skipped.
    if (!field) return Refuse(path, "ключ \"" + member.first + "\": не регистр прибора");
    const jsontext::Value* value =
        member.second.type == jsontext::Value::Object ? member.second.get("value") : nullptr;
    if (!value) return Refuse(path, FieldName(*field) + ": нет значения");
    const jsontext::Value* r = member.second.get("register");
    // "register" may be absent, but when present it must match the field's own register name.
    if (r && (r->type != jsontext::Value::String || r->text != RegisterName(*field))) {
      return Refuse(path, FieldName(*field) + ": его регистр - " + RegisterName(*field));
    }
    uint32_t v = 0;
    const jsontext::Value* flag = member.second.get("flagged");
    const std::string why =
        flag ? FlaggedFromJson(*field, member.second, &v) : FieldFromJson(*field, *value, &v);
    if (!why.empty()) return Refuse(path, FieldName(*field) + ": " + why);
    config->values[field->key] = v;
    // The flag is worked out again from the field's range. A field marked "flagged" in the file
    // but in range loads unflagged, and an out-of-range value gets flagged even if the file did
    // not mark it.
    const std::string range = FieldRangeError(*field, v);
    if (!range.empty()) config->flagged[field->key] = range;
  }
  // Entries may come in any order, but every field must appear, so a loaded configuration is
  // always complete.
  for (const ConfigField& field : ConfigFields()) {
    if (!config->values.count(field.key)) {
      return Refuse(path, "нет поля " + FieldName(field));
    }
  }
  return {};
}

}  // namespace config
