/*
 * Creates the pseudo-terminal that plays the device's serial line and publishes its slave under a
 * link guarded by a lock file. open sets up a raw slave and a non-blocking master. watchPeers and
 * peersGone follow other programs' opens and closes of the slave through inotify, dropping unread
 * data after the last close. publish and unpublish create and remove the link and its flock-held
 * lock file, removing each entry only while it is still this port's. close undoes all of it, can
 * run repeatedly and is called by the destructor.
 */
#include "sim/pty_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "portlib/portlib.h"

namespace sim {

namespace {

struct SpeedPair {
  speed_t speed;
  uint32_t baud;
};
// Searched linearly both ways; a speed or baud missing from the table maps to 0.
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
  // Releases any previous pty, watch, link and lock before a new pair is made.
  close();
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Each failure path calls close, which frees whatever was opened and resets the fields.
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
  // cfmakeraw already gives 8 data bits; clearing CSTOPB and PARENB makes one stop bit and no
  // parity.
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSTOPB | PARENB);
  // A baud missing from kSpeeds, such as 1000, falls back to B9600.
  const speed_t speed = SpeedOfBaud(baud) ? SpeedOfBaud(baud) : B9600;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  tcsetattr(slave_, TCSANOW, &tio);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

void PtyPort::close() {
  // unpublish comes first because it compares the link's target with path_, which is cleared
  // below.
  unpublish();
  if (watch_ >= 0) ::close(watch_);
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  watch_ = slave_ = master_ = -1;
  peers_ = 0;
  path_.clear();
}

bool PtyPort::watchPeers() {
  // Repeat calls return true while the watch exists; without an open pty there is nothing to
  // watch.
  if (path_.empty() || watch_ >= 0) return watch_ >= 0;
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ < 0) return false;
  // Our own slave descriptor was opened before the watch, so only others are counted.
  if (inotify_add_watch(watch_, path_.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    ::close(watch_);
    watch_ = -1;
    return false;
  }
  peers_ = 0;
  return true;
}

bool PtyPort::peersGone() {
  if (watch_ < 0) return false;
  bool gone = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(watch_, buffer, sizeof buffer);
    // The descriptor is non-blocking, so a drained queue ends the loop instead of waiting.
    if (n <= 0) break;
    // Events vary in length: a header plus len bytes of name.
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & IN_Q_OVERFLOW) {
        peers_ = 1;  // lost count: the next close is taken as the last
      } else if (event->mask & IN_OPEN) {
        ++peers_;
      } else if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
        // A close without a counted open, with peers_ at 0, is ignored, so the count never goes
        // below 0.
        if (peers_ > 0 && --peers_ == 0) gone = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  // A later open in the same batch does not bring back what the closed program left.
  if (gone) dropUnread();
  return gone;
}

// A speed missing from kSpeeds still returns true, with *baud 0.
bool PtyPort::peerLine(uint32_t* baud, int* stopBits) const {
  termios tio{};
  // On Linux the master reports the slave side's settings.
  if (master_ < 0 || tcgetattr(master_, &tio) != 0) return false;
  *baud = BaudOfSpeed(cfgetospeed(&tio));
  *stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  return true;
}

void PtyPort::dropUnread() {
  // Flushes the slave's input queue, i.e. what the master wrote and no one read.
  if (slave_ >= 0) tcflush(slave_, TCIFLUSH);
}

bool PtyPort::publish(const std::string& linkPath, std::string* error,
                      const std::vector<std::string>& ours) {
  const std::string lockPath = linkPath + ".lock";
  struct stat st {};
  // lstat does not follow the link, so a dangling link still counts as an entry.
  const bool entry = lstat(linkPath.c_str(), &st) == 0;
  const bool linkEntry = entry && S_ISLNK(st.st_mode);
  const bool lockFile = lstat(lockPath.c_str(), &st) == 0;
  if (entry || lockFile) {
    bool stale = false;
    if (lockFile) {
      // With a lock file present, staleness is decided by PortIsStale alone.
      stale = PortIsStale(linkPath);
    } else if (linkEntry) {
      char target[PATH_MAX];
      const ssize_t n = readlink(linkPath.c_str(), target, sizeof target - 1);
      if (n > 0) {
        target[n] = '\0';
        struct stat t {};
        // Only ENOENT counts as gone; any other stat error keeps the link in use.
        const bool ptsGone = stat(target, &t) != 0 && errno == ENOENT;
        const bool ptsOurs = target == path_ ||
                             std::find(ours.begin(), ours.end(), std::string(target)) != ours.end();
        // Only a link into /dev/pts/ can be judged stale here.
        stale = std::strncmp(target, "/dev/pts/", 9) == 0 && (ptsGone || ptsOurs);
      }
    }
    // An entry that is not a symlink is never replaced, even when its lock is stale.
    if (!stale || (entry && !linkEntry)) {
      if (error) *error = linkPath + " exists and is in use; remove it or choose another --name";
      return false;
    }
    if (entry) unlink(linkPath.c_str());
    if (lockFile) unlink(lockPath.c_str());
  }
  // The lock first: a link must never be seen with a lock file that nobody holds.
  lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_ < 0) {
    if (error) *error = Errno("cannot create " + lockPath);
    return false;
  }
  // Whoever checks the lock holds it shared for an instant.
  bool locked = false;
  // Up to 200 tries 1 ms apart, about 0.2 s in all.
  for (int attempt = 0; attempt < 200 && !locked; ++attempt) {
    locked = flock(lock_, LOCK_EX | LOCK_NB) == 0;
    if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  if (!locked || write(lock_, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) {
    if (error) *error = Errno("cannot lock " + lockPath);
    // The lock file is removed before its descriptor is closed, so no unheld lock file is left
    // behind.
    unlink(lockPath.c_str());
    ::close(lock_);
    lock_ = -1;
    return false;
  }
  // Recorded before the symlink so that unpublish can remove the lock file when the symlink fails.
  lockPath_ = lockPath;
  if (symlink(path_.c_str(), linkPath.c_str()) != 0) {
    if (error) *error = Errno("cannot create " + linkPath);
    unpublish();
    return false;
  }
  link_ = linkPath;
  return true;
}

void PtyPort::unpublish() {
  if (!link_.empty()) {
    char target[PATH_MAX];
    const ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
    if (n > 0) {
      target[n] = '\0';
      // A link that now points elsewhere is left in place.
      if (path_ == target) unlink(link_.c_str());
    }
    link_.clear();
  }
  if (lock_ >= 0) {
    // Only our own lock file: a new simulator may have replaced it after we were stopped.
    struct stat held {
    }, named{};
    if (fstat(lock_, &held) == 0 && lstat(lockPath_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      unlink(lockPath_.c_str());
    }
    ::close(lock_);
    lock_ = -1;
  }
  lockPath_.clear();
}

}  // namespace sim
