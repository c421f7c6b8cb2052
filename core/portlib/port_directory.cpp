// Port names: the real serial devices and the per-user port directory.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "portlib/portlib.h"

namespace {

// lstat does not follow links, so a symbolic link to a directory fails S_ISDIR. The directory must
// belong to this user and give no group or other permission bits.
bool PrivateDirectory(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// Gives "/run/user/1000/r740tm" for "/run/user/1000/r740tm/ports"; a path without a slash comes
// back whole.
std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Another user must not be able to plant port names for us.
bool PortDirectoryIsSafe() {
  // Both levels are checked, since whoever controls the parent could replace the ports directory
  // itself.
  const std::string dir = PortDirectory();
  return PrivateDirectory(Parent(dir)) && PrivateDirectory(dir);
}

// Hidden names, including "." and "..", are skipped; a directory that cannot be opened gives an
// empty list.
std::vector<std::string> DirectoryNames(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

// ttyS2 before ttyS10.
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) &&
        std::isdigit(static_cast<unsigned char>(b[j]))) {
      // A run of digits in both names is compared as a number: the shorter run is smaller, so "2"
      // sorts before "10", and equal lengths compare by digits.
      size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      const std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // Once one name runs out, the one with less left sorts first; equal names give false.
  return a.size() - i < b.size() - j;
}

bool IsRealSerialDevice(const std::string& name) {
  const std::string sys = "/sys/class/tty/" + name;
  struct stat st;
  if (stat((sys + "/device").c_str(), &st) != 0) return false;
  // The serial core lists every possible 8250 port; type 0 means no hardware behind it.
  std::ifstream type(sys + "/type");
  // An unreadable type file leaves kind at -1, so the port is kept.
  int kind = -1;
  if (type >> kind && kind == 0) return false;
  return stat(("/dev/" + name).c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

// XDG_RUNTIME_DIR is used only when it is an absolute path; otherwise a per-user directory in /tmp
// is named after the uid.
std::string PortDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/r740tm/ports";
  return "/tmp/r740tm-" + std::to_string(getuid()) + "/ports";
}

bool EnsurePortDirectory(std::string* error) {
  const std::string dir = PortDirectory();
  for (const std::string& path : {Parent(dir), dir}) {
    // An existing directory is accepted here, because mkdir leaves its owner and mode as they are;
    // the safety check that follows judges it.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = "Не удалось создать каталог " + path;
      return false;
    }
  }
  if (!PortDirectoryIsSafe()) {
    if (error) *error = "Каталог " + dir + " принадлежит другому пользователю или доступен другим";
    return false;
  }
  return true;
}

const std::vector<std::string>& fGetComPorts() {
  // The list is static and refilled on every call, so a reference returned earlier changes with
  // the next call. Serial devices come first as /dev paths, then published names as bare names.
  static std::vector<std::string> ports;
  ports.clear();
  std::vector<std::string> devices = DirectoryNames("/sys/class/tty");
  std::sort(devices.begin(), devices.end(), NaturalLess);
  for (const std::string& name : devices) {
    if (IsRealSerialDevice(name)) ports.push_back("/dev/" + name);
  }
  if (PortDirectoryIsSafe()) {
    const std::string dir = PortDirectory();
    std::vector<std::string> published = DirectoryNames(dir);
    std::sort(published.begin(), published.end(), NaturalLess);
    for (const std::string& name : published) {
      struct stat st;  // a link left behind by a program that ended leads nowhere
      if (stat((dir + "/" + name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
          !PortIsStale(dir + "/" + name)) {
        ports.push_back(name);
      }
    }
  }
  return ports;
}

bool PortIsStale(const std::string& name) {
  const std::string path = ResolvePortName(name);
  const std::string dir = PortDirectory() + "/";
  // Only a name that resolves to an entry directly inside a safe port directory can be stale;
  // anything else gives false.
  if (path.size() <= dir.size() || path.compare(0, dir.size(), dir) != 0 ||
      path.find('/', dir.size()) != std::string::npos || !PortDirectoryIsSafe()) {
    return false;
  }
  const int fd =
      open((path + ".lock").c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  // A missing lock file means nothing was published with a lock, so the port is not stale.
  // O_NOFOLLOW refuses a lock file that is a link.
  if (fd < 0) return errno != ENOENT;  // a lock file that cannot be looked at proves nothing
  struct stat st;
  // Taking the lock for an instant shows that its publisher no longer holds it.
  const bool stale =
      fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_SH | LOCK_NB) == 0;
  // Closing the descriptor releases any shared lock taken just above.
  close(fd);
  return stale;
}

std::string ResolvePortName(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  // Found with lstat, a published link still resolves to its place in the directory after its
  // target is gone.
  if (name.find('/') == std::string::npos && PortDirectoryIsSafe()) {
    const std::string entry = PortDirectory() + "/" + name;
    struct stat st;
    if (lstat(entry.c_str(), &st) == 0) return entry;
  }
  // Only "COM" or "com" followed by one to five digits qualifies: "COM3" gives /dev/ttyS2. "COM0"
  // and mixed case such as "Com3" fall through to /dev/COM0 and /dev/Com3.
  if (name.size() > 3 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "com") == 0) &&
      std::all_of(name.begin() + 3, name.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
      name.size() < 9) {
    const long number = std::strtol(name.c_str() + 3, nullptr, 10);
    if (number >= 1) return "/dev/ttyS" + std::to_string(number - 1);
  }
  return "/dev/" + name;
}
