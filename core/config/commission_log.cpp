/*
 * Writes one record per commissioned unit to an append-only file, one line each. open picks the
 * format from the path (a case-insensitive .json or .jsonl ending gives JSON lines, anything else
 * gives semicolon CSV), checks that the target is a regular file, and writes the heading into an
 * empty CSV file. append formats each entry with CsvLine or JsonLine, writes it fully and fsyncs
 * it, using the descriptor, format and path that open stored.
 */
#include "config/commission_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "json/json.h"
#include "platform/local_time.h"

namespace config {
namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    const char c = text[text.size() - end.size() + i];
    // Only the text side is lowered, and only ASCII letters, so end must be given in lower case:
    // "LOG.JSONL" ends with ".jsonl".
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != end[i]) return false;
  }
  return true;
}

// Semicolons, as a spreadsheet set for Russian reads CSV; a field with one, a quote or a
// line break is quoted.
std::string CsvField(const std::string& text) {
  // Example: a"b becomes "a""b", with the inner quote doubled and the whole field wrapped; a line
  // break inside is turned into a space, so a record never spans two lines.
  if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c == '\r' || c == '\n' ? ' ' : c;
  }
  return out + "\"";
}

std::string Result(const CommissionEntry& e) { return e.done ? "настроен" : "не настроен"; }

bool WriteAll(int fd, const std::string& text, std::string* error) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // A write cut short by a signal is retried; a short positive write just advances done, and the
    // loop writes the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = std::strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

CommissionLog::~CommissionLog() { close(); }

const char* CommissionLog::CsvHeading() {
  return "время;заводской номер;прежняя линия;новый адрес;шаблон;результат;причина;протокол\n";
}

std::string CommissionLog::CsvLine(const CommissionEntry& e) {
  return CsvField(e.time) + ";" + CsvField(e.serial) + ";" + CsvField(e.oldLine) + ";" +
         std::to_string(e.newAddress) + ";" + CsvField(e.templateFile) + ";" + Result(e) + ";" +
         CsvField(e.reason) + ";" + CsvField(e.protocol) + "\n";
}

std::string CommissionLog::JsonLine(const CommissionEntry& e) {
  return "{\"time\": " + jsontext::Quote(e.time) + ", \"serial\": " + jsontext::Quote(e.serial) +
         ", \"old_line\": " + jsontext::Quote(e.oldLine) +
         ", \"new_address\": " + std::to_string(e.newAddress) +
         ", \"template\": " + jsontext::Quote(e.templateFile) +
         ", \"result\": " + jsontext::Quote(Result(e)) +
         ", \"done\": " + (e.done ? "true" : "false") +
         ", \"reason\": " + jsontext::Quote(e.reason) +
         ", \"protocol\": " + jsontext::Quote(e.protocol) + "}\n";
}

bool CommissionLog::open(const std::string& path, std::string* error) {
  // Any log already open is closed first, so a failed open leaves the object closed rather than
  // still writing to the old file.
  close();
  // O_APPEND makes every write land at the current end of the file; O_CLOEXEC keeps the descriptor
  // out of child processes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "журнал " + path + " не открывается для записи: " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Refuses anything that is not a regular file, such as a FIFO or a terminal device, and closes
  // the descriptor before returning.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = "журнал " + path + ": это не обычный файл";
    return false;
  }
  json_ = EndsWith(path, ".json") || EndsWith(path, ".jsonl");
  std::string why;
  // A zero-length write tells nothing on every file system; the heading (or nothing, for a
  // file that has lines already) is the check.
  if (st.st_size == 0 && !json_ && !WriteAll(fd, CsvHeading(), &why)) {
    ::close(fd);
    *error = "журнал " + path + " не записывается: " + why;
    return false;
  }
  // Stored only after every check has passed, so isOpen is true only for a file that took the
  // heading or already had content.
  fd_ = fd;
  path_ = path;
  return true;
}

bool CommissionLog::append(const CommissionEntry& entry, std::string* error) {
  if (fd_ < 0) {
    *error = "журнал не открыт";
    return false;
  }
  std::string why;
  // fsync after each line puts the entry on disk before the next unit is handled; why stays empty
  // when only fsync failed, so the message then falls back to errno.
  if (!WriteAll(fd_, json_ ? JsonLine(entry) : CsvLine(entry), &why) || fsync(fd_) != 0) {
    *error = "журнал " + path_ + " не записан: " + (why.empty() ? std::strerror(errno) : why);
    return false;
  }
  return true;
}

void CommissionLog::close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 makes a second call, or the destructor's call, do nothing more.
  fd_ = -1;
}

std::string CommissionTime() { return LocalTimeText("%Y-%m-%d %H:%M:%S"); }

}  // namespace config
