#include "sim/pty_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

struct SpeedPair {
  speed_t speed;
  uint32_t baud;
};
const SpeedPair kSpeeds[] = {
    {B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
    {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
};

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

uint32_t BaudOfSpeed(unsigned speed) {
  for (const SpeedPair& p : kSpeeds) {
    if (p.speed == speed) return p.baud;
  }
  return 0;
}

unsigned SpeedOfBaud(uint32_t baud) {
  for (const SpeedPair& p : kSpeeds) {
    if (p.baud == baud) return p.speed;
  }
  return 0;
}

bool PtyPort::open(uint32_t baud, std::string* error) {
  close();
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    if (error) *error = Errno("cannot create a pseudo-terminal");
    close();
    return false;
  }
  char name[PATH_MAX];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    if (error) *error = Errno("ptsname");
    close();
    return false;
  }
  path_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (slave_ < 0) {
    if (error) *error = Errno("cannot open " + path_);
    close();
    return false;
  }
  termios tio{};
  tcgetattr(slave_, &tio);
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSTOPB | PARENB);
  const speed_t speed = SpeedOfBaud(baud) ? SpeedOfBaud(baud) : B9600;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  tcsetattr(slave_, TCSANOW, &tio);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

void PtyPort::close() {
  unpublish();
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  slave_ = master_ = -1;
  path_.clear();
}

bool PtyPort::peerLine(uint32_t* baud, int* stopBits) const {
  termios tio{};
  // On Linux the master reports the slave side's settings.
  if (master_ < 0 || tcgetattr(master_, &tio) != 0) return false;
  *baud = BaudOfSpeed(cfgetospeed(&tio));
  *stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  return true;
}

void PtyPort::dropUnread() {
  if (slave_ >= 0) tcflush(slave_, TCIFLUSH);
}

bool PtyPort::publish(const std::string& linkPath, std::string* error,
                      const std::vector<std::string>& ours) {
  struct stat st {};
  if (lstat(linkPath.c_str(), &st) == 0) {
    bool stale = false;
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      const ssize_t n = readlink(linkPath.c_str(), target, sizeof target - 1);
      if (n > 0) {
        target[n] = '\0';
        struct stat t {};
        const bool ptsGone = stat(target, &t) != 0 && errno == ENOENT;
        const bool ptsOurs = target == path_ ||
                             std::find(ours.begin(), ours.end(), std::string(target)) != ours.end();
        stale = std::strncmp(target, "/dev/pts/", 9) == 0 && (ptsGone || ptsOurs);
      }
    }
    if (!stale) {
      if (error) *error = linkPath + " exists and is in use; remove it or choose another --name";
      return false;
    }
    unlink(linkPath.c_str());
  }
  if (symlink(path_.c_str(), linkPath.c_str()) != 0) {
    if (error) *error = Errno("cannot create " + linkPath);
    return false;
  }
  link_ = linkPath;
  return true;
}

void PtyPort::unpublish() {
  if (link_.empty()) return;
  char target[PATH_MAX];
  const ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
  if (n > 0) {
    target[n] = '\0';
    if (path_ == target) unlink(link_.c_str());
  }
  link_.clear();
}

}  // namespace sim
