// A pseudo-terminal standing for one serial line of the device, and its link in the
// per-user port directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class PtyPort {
 public:
  PtyPort() = default;
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;
  ~PtyPort() { close(); }

  // Creates the pair: a non-blocking master for the device, and the slave kept open by us
  // (raw, 8N1 at baud) so that a program closing the port never hangs up the master.
  bool open(uint32_t baud, std::string* error);
  void close();

  // Follows other programs' opens and closes of the slave. A pty keeps what the device sent
  // and nobody read for the next program that opens it; a serial port drops it at the last
  // close, and so do we once the watch shows that close. False when the kernel offers no
  // watch: the port then works without the drop.
  bool watchPeers();
  int peerWatch() const { return watch_; }
  // Reads the watch; true when the last other program that had the port open has closed it
  // (what it left unread is dropped by then).
  bool peersGone();
  // Whether another program may have the port open now.
  bool peerOpen() const { return watch_ < 0 || peers_ > 0; }

  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& path() const { return path_; }

  // The speed and stop bits that the program on the other side has set; false when the
  // terminal cannot be read.
  bool peerLine(uint32_t* baud, int* stopBits) const;
  // Drops what was sent to the other side and not read yet.
  void dropUnread();

  // Publishes the slave as linkPath, with the lock file linkPath.lock that we hold until
  // unpublish: a link whose lock nobody holds is stale (its simulator was killed). An
  // existing entry is replaced only when it is stale, or, for a link without a lock file,
  // when it leads to a pseudo-terminal that no longer exists or that is one of ours now
  // (ours: the paths of the ptys this simulator has just created; after a crash the new
  // ptys often get the numbers the stale links name).
  bool publish(const std::string& linkPath, std::string* error,
               const std::vector<std::string>& ours = {});
  // Removes the link when it still points at this pty, and the lock file.
  void unpublish();
  const std::string& linkPath() const { return link_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  int watch_ = -1;  // inotify on the slave's path
  int peers_ = 0;   // other programs' descriptions of the slave now open
  int lock_ = -1;   // held on the lock file beside the link
  std::string path_;
  std::string link_;
  std::string lockPath_;
};

uint32_t BaudOfSpeed(unsigned speed);  // termios speed constant to baud, 0 if unknown
unsigned SpeedOfBaud(uint32_t baud);   // baud to termios speed constant, 0 if unknown

}  // namespace sim
