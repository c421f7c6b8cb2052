#include "sim/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace sim {

namespace {

// Longest line read: the file holds short lines, and a file that is not one (or a hostile
// one) must not fill the memory.
constexpr size_t kLineLimit = 200;

// A line of the file as an error message may show it: a hostile file must not send control
// sequences or megabytes to the user's terminal.
std::string Shown(const std::string& line) {
  constexpr size_t kLimit = 60;
  std::string out;
  for (size_t i = 0; i < line.size() && i < kLimit; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  if (line.size() > kLimit) out += "...";
  return out;
}

}  // namespace

bool LoadState(const std::string& path, StoredRegisters* stored, std::string* error) {
  stored->clear();
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  // Not blocking: a FIFO named by mistake must not hang the start.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    return fail("cannot read " + path + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail("state file " + path + " is not a regular file");
  }
  FILE* in = fdopen(fd, "r");
  if (!in) {
    close(fd);
    return fail("cannot read " + path + ": " + std::strerror(errno));
  }
  std::string line;
  int device = -1;
  int lineNo = 0;
  bool ok = true;
  for (int c = 0; ok && c != EOF;) {
    line.clear();
    while ((c = std::getc(in)) != EOF && c != '\n' && line.size() <= kLineLimit)
      line += static_cast<char>(c);
    if (c == EOF && line.empty()) break;
    ++lineNo;
    const std::string where = path + ":" + std::to_string(lineNo) + ": ";
    if (line.size() > kLineLimit) {
      ok = fail(where + "line longer than " + std::to_string(kLineLimit) +
                " characters: " + Shown(line));
      break;
    }
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word[0] == '#') continue;
    long a = -1, b = -1;
    bool understood = false;
    if (word == "device") {
      understood = static_cast<bool>(words >> a) && a >= 1 && a <= 255;
      if (understood) device = static_cast<int>(a - 1);
    } else if (word == "HR") {
      understood = device >= 0 && static_cast<bool>(words >> a >> b) && a >= kStoredFirst &&
                   a <= kStoredLast && b >= 0 && b <= 65535;
      if (understood) (*stored)[device][static_cast<uint16_t>(a)] = static_cast<uint16_t>(b);
    }
    if (!understood) ok = fail(where + "not understood: " + Shown(line));
  }
  if (ok && std::ferror(in)) ok = fail("cannot read " + path + ": " + std::strerror(errno));
  std::fclose(in);
  return ok;
}

bool SaveState(const std::string& path, const StoredRegisters& stored, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message + ": " + std::strerror(errno);
    return false;
  };
  std::ostringstream text;
  text << "# r740tm-sim: PWM calibration stored with HR 7 = 85\n";
  for (const auto& [device, registers] : stored) {
    text << "device " << device + 1 << "\n";
    for (const auto& [reg, value] : registers) text << "HR " << reg << " " << value << "\n";
  }
  const std::string contents = text.str();
  // A new file of a name nobody can have prepared, beside the target so the rename is atomic.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return fail("cannot create a temporary file beside " + path);
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // On disk before the rename, so a crash leaves the old file or the whole new one.
  const bool written = done == contents.size() && fsync(fd) == 0;
  const int savedErrno = errno;
  if (close(fd) != 0 || !written) {
    if (!written) errno = savedErrno;
    const bool result = fail("cannot write " + temporary);
    unlink(temporary.c_str());
    return result;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const bool result = fail("cannot replace " + path);
    unlink(temporary.c_str());
    return result;
  }
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : path.substr(0, slash);
  const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);  // the rename itself
    close(dirFd);
  }
  return true;
}

}  // namespace sim
