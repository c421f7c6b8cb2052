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

  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& path() const { return path_; }

  // The speed and stop bits that the program on the other side has set; false when the
  // terminal cannot be read.
  bool peerLine(uint32_t* baud, int* stopBits) const;
  // Drops what was sent to the other side and not read yet.
  void dropUnread();

  // Publishes the slave as linkPath. An existing entry is replaced only when it is a
  // stale link to a pseudo-terminal that no longer exists, or that is one of ours now
  // (ours: the paths of the ptys this simulator has just created; after a crash the new
  // ptys often get the numbers the stale links name).
  bool publish(const std::string& linkPath, std::string* error,
               const std::vector<std::string>& ours = {});
  // Removes the link when it still points at this pty.
  void unpublish();
  const std::string& linkPath() const { return link_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::string link_;
};

uint32_t BaudOfSpeed(unsigned speed);  // termios speed constant to baud, 0 if unknown
unsigned SpeedOfBaud(uint32_t baud);   // baud to termios speed constant, 0 if unknown

}  // namespace sim
