// Opening and configuring a port over termios; the texts of the open errors.
#include "portlib/portlib.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "device/register_table.h"
#include "device/speed_table.h"
#include "platform/serial_handle.h"
#include "portlib/net_port.h"

namespace {

// What the last failed open was about, for err_initPort.
struct FailedOpen {
  std::string name;
  std::string path;
  uint32_t baud = 0;
  uint8_t parity = 0;
  uint8_t stopBits = 0;
  uint8_t dataBits = 0;
};
std::mutex failedMutex;
FailedOpen lastFailure;

uint32_t Fail(const LinkParams& link, const std::string& path, uint32_t code, int fd = -1) {
  if (fd >= 0) close(fd);
  std::lock_guard<std::mutex> lock(failedMutex);
  lastFailure.name = link.portName ? link.portName : "";
  lastFailure.path = path;
  lastFailure.baud = link.baud;
  lastFailure.parity = link.parity;
  lastFailure.stopBits = link.stopBits;
  lastFailure.dataBits = link.dataBits;
  return code;
}

bool BaudConstant(uint32_t baud, speed_t& speed) {
  static const speed_t kSpeeds[7] = {B0, B4800, B9600, B19200, B38400, B57600, B115200};
  const uint8_t code = SpeedToCode(baud);
  if (code == 0) return false;
  speed = kSpeeds[code];
  return true;
}

// Unix98 pseudo-terminal slaves.
bool IsPseudoTerminal(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
         major(st.st_rdev) <= 143;
}

// A USB serial adapter holds received bytes back for its latency timer (16 ms on the common
// chips) unless the driver is asked for low latency. Ports without the request (a
// pseudo-terminal, some drivers) stay as they are. Returns the flags to restore, -1 for none.
int RequestLowLatency(int fd) {
  serial_struct serial;
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY)) return -1;
  const int before = serial.flags;
  serial.flags |= ASYNC_LOW_LATENCY;
  return ioctl(fd, TIOCSSERIAL, &serial) == 0 ? before : -1;
}

void FillDcb(PortDcb& dcb, const LinkParams& link) {
  // Laid out like the Windows DCB, for whoever looks at it in a debugger.
  std::memset(dcb.storage, 0, sizeof dcb.storage);
  const uint32_t length = sizeof dcb.storage;
  std::memcpy(dcb.storage, &length, 4);
  std::memcpy(dcb.storage + 4, &link.baud, 4);
  dcb.storage[8] = link.parity ? 0x03 : 0x01;  // fBinary, fParity
  dcb.storage[18] = link.dataBits;
  dcb.storage[19] = link.parity;
  dcb.storage[20] = link.stopBits == 2 ? 2 : 0;
}

}  // namespace

uint32_t initComPort(LinkParams& link, PortDcb& dcb, uint32_t RIT, uint32_t RTTM, uint32_t RTTC,
                     uint32_t WTTM, uint32_t WTTC) {
  // A link left by a killed simulator may lead to another program's terminal now.
  if (link.portName && PortIsStale(link.portName))
    return Fail(link, ResolvePortName(link.portName), kPortNotFound);
  if (!link.portName || !link.portName[0]) return Fail(link, "", kPortNoName);
  // A second open over a handle still in use would leak the first descriptor.
  PortTimeouts unused;
  if (IsNetPortName(link.portName)) {
    NetAddress address;
    if (SerialHandleTimeouts(link.handle, unused))
      return Fail(link, link.portName, kPortAlreadyOpen);
    if (!ParseNetPortName(link.portName, &address)) return Fail(link, link.portName, kPortNotFound);
    FillDcb(dcb, link);
    const uint32_t code = OpenNetPort(link, address, PortTimeouts{RIT, RTTM, RTTC, WTTM, WTTC});
    return code == kPortOk ? code : Fail(link, link.portName, code);
  }
  const std::string path = ResolvePortName(link.portName);
  if (SerialHandleTimeouts(link.handle, unused)) return Fail(link, path, kPortAlreadyOpen);

  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
      case ENXIO:
      case ENODEV:
      case ENOTDIR:
        return Fail(link, path, kPortNotFound);
      case EACCES:
      case EPERM:
      case EROFS:
        return Fail(link, path, kPortAccessDenied);
      case EBUSY:
        return Fail(link, path, kPortBusy);
      default:
        return Fail(link, path, kPortOpenFailed);
    }
  }
  if (!isatty(fd)) return Fail(link, path, kPortNotSerial, fd);
  // One program at a time on a port, as on Windows.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return Fail(link, path, kPortBusy, fd);

  speed_t speed;
  if (!BaudConstant(link.baud, speed)) return Fail(link, path, kPortBadBaud, fd);
  if (link.parity > 2) return Fail(link, path, kPortBadParity, fd);
  if (link.stopBits != 1 && link.stopBits != 2) return Fail(link, path, kPortBadStopBits, fd);
  if (link.dataBits != 8) return Fail(link, path, kPortBadDataBits, fd);

  termios saved;
  if (tcgetattr(fd, &saved) != 0) return Fail(link, path, kPortNotSerial, fd);
  termios tio = saved;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8;
  if (link.parity) tio.c_cflag |= PARENB | (link.parity == 1 ? PARODD : 0);
  if (link.stopBits == 2) tio.c_cflag |= CSTOPB;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    // A pseudo-terminal drops the parity flag, and glibc reports EINVAL when the drop leaves
    // nothing else changed: the line is as good as it gets there.
    const int error = errno;
    termios kept = tio;
    kept.c_cflag = (kept.c_cflag & ~(PARENB | PARODD)) | (saved.c_cflag & (PARENB | PARODD));
    if (!(error == EINVAL && IsPseudoTerminal(fd) && tcsetattr(fd, TCSANOW, &kept) == 0)) {
      // The refusal may come after part of the settings took effect: put back the old ones.
      tcsetattr(fd, TCSANOW, &saved);
      return Fail(link, path, kPortSetupFailed, fd);
    }
  }
  termios now;
  if (tcgetattr(fd, &now) != 0 || cfgetospeed(&now) != speed) {
    tcsetattr(fd, TCSANOW, &saved);
    return Fail(link, path, kPortBadBaud, fd);
  }
  tcflush(fd, TCIOFLUSH);

  FillDcb(dcb, link);
  RegisterSerialHandle(fd, PortTimeouts{RIT, RTTM, RTTC, WTTM, WTTC}, &saved);
  const int driverFlags = RequestLowLatency(fd);
  if (driverFlags >= 0) SetSerialHandleDriverFlags(fd, driverFlags);
  link.handle = fd;
  return kPortOk;
}

bool HandleTimeouts(intptr_t handle, PortTimeouts& timeouts) {
  return SerialHandleTimeouts(handle, timeouts);
}

const char* err_initPort(uint32_t code) {
  static thread_local std::string text;
  FailedOpen f;
  {
    std::lock_guard<std::mutex> lock(failedMutex);
    f = lastFailure;
  }
  std::string port = f.name.empty() ? std::string("?") : f.name;
  if (!f.path.empty() && f.path != f.name) port += " (" + f.path + ")";
  switch (code) {
    case kPortOk:
      text = "Порт " + port + " открыт";
      break;
    case kPortNoName:
      text = "Порт не задан";
      break;
    case kPortNotFound:
      text = "Порт " + port + " не найден";
      break;
    case kPortAccessDenied:
      text = "Нет доступа к порту " + port + ": добавьте пользователя в группу dialout";
      break;
    case kPortBusy:
      text = "Порт " + port + " занят другой программой";
      break;
    case kPortNotSerial:
      text = port + " не является последовательным портом";
      break;
    case kPortBadBaud:
      text = "Скорость " + std::to_string(f.baud) + " не поддерживается портом " + port;
      break;
    case kPortBadParity:
      text = "Паритет " +
             (f.parity < regtable::kParityCount ? std::string(regtable::kParities[f.parity].text)
                                                : std::to_string(f.parity)) +
             " не поддерживается портом " + port;
      break;
    case kPortBadStopBits:
      text = "Стоповых битов " + std::to_string(f.stopBits) + ": не поддерживается портом " + port;
      break;
    case kPortBadDataBits:
      text = "Битов данных " + std::to_string(f.dataBits) + ": не поддерживается портом " + port;
      break;
    case kPortSetupFailed:
      text = "Порт " + port + " не принял настройки";
      break;
    case kPortOpenFailed:
      text = "Не удалось открыть порт " + port;
      break;
    case kPortAlreadyOpen:
      text = "Порт " + port + " уже открыт: предыдущий обмен не завершён";
      break;
    default:
      text = "Ошибка порта " + port + ", код " + std::to_string(code);
      break;
  }
  return text.c_str();
}
