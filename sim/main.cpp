// r740tm-sim: the simulated transducer as a program, controlled through standard input.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "device/register_table.h"
#include "sim/gateway.h"
#include "sim/measure_errors.h"
#include "sim/simulator.h"

namespace {

// Self-pipe: the signal handler only writes a byte to it, and the main loop's poll watches the
// read end.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  // A failed write is ignored: a full pipe already holds a byte for the loop to see.
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &c, 1);
}

const char kUsage[] =
    "r740tm-sim: a simulated R740TM transducer on two pseudo-terminals.\n"
    "\n"
    "usage: r740tm-sim [options]\n"
    "  --name PREFIX        port names PREFIX-rs485 and PREFIX-uart2 (default r740tm-sim)\n"
    "  --device ADDR:BAUD   a device on the RS-485 line; repeat for several (default 1:9600);\n"
    "                       BAUD is 4800, 9600, 19200, 38400, 57600 or 115200\n"
    "  --state FILE         EEPROM file: read at start, written when HR 7 = 85 stores the\n"
    "                       PWM calibration; without it a restart forgets the duties\n"
    "  --level PCT          input level, 0..100 % of the input range (default 50)\n"
    "  --wire-time          time the line as the device does: a reply's first byte comes\n"
    "                       after the request's time on the wire and the turnaround, the\n"
    "                       rest at the line's rate (11 bit times a byte), and a pause\n"
    "                       longer than the device's byte gap at that speed (5, 3, 3, 2,\n"
    "                       2, 2 ms for 4800..115200) ends a request, so a request broken\n"
    "                       by one gets no answer. Without it a reply is written at once,\n"
    "                       and pieces of a request are joined unless 20 ms (or 3.5\n"
    "                       characters, if longer) pass between them\n"
    "  --turnaround MS      the device's pause before a reply (default: with --wire-time\n"
    "                       its own at that speed, 8, 4, 2, 1, 1, 1 ms; else 0)\n"
    "  --adapter-latency MS emulate a USB serial adapter's latency timer on the master's\n"
    "                       side: reply bytes are held and handed over in chunks, each at\n"
    "                       most MS ms after its first byte came (16 is the common\n"
    "                       default); 0 for none (default)\n"
    "  --tcp [HOST:]PORT    a Modbus TCP gateway in front of the RS-485 line, listening\n"
    "                       on HOST (default the loopback 127.0.0.1); PORT 0 takes a free\n"
    "                       one, printed at start. Each MBAP request goes to the line as an\n"
    "                       RTU frame (unit identifier = device address) and the reply comes\n"
    "                       back under its transaction identifier; a silent device, or a\n"
    "                       damaged reply, gets no answer\n"
    "  --rtu-tcp [HOST:]PORT  a transparent gateway: RTU frames pass unchanged over TCP\n"
    "                       (\"RTU over TCP\"). The gateway serves one client at a time,\n"
    "                       of either kind; a second waits until the first disconnects.\n"
    "                       The faults apply as on the pseudo-terminal. While a client is\n"
    "                       connected the gateway owns the line: leave the RS-485\n"
    "                       pseudo-terminal alone then\n"
    "  --gateway-timeout MS how long the Modbus TCP gateway waits for a reply on the line\n"
    "                       (default 50)\n"
    "  --no-noise           exact measured values\n"
    "  --fault RULE         a fault from the start (repeatable; see 'fault' below)\n"
    "  --error WHAT:GAIN[,OFFSET]  a measurement error from the start (repeatable; see\n"
    "                       'error' below)\n"
    "  --quit-on-eof        end when standard input ends (otherwise run until a signal)\n"
    "  --help               this text\n"
    "\n"
    "The two ports are published as symbolic links in the per-user port directory\n"
    "($XDG_RUNTIME_DIR/r740tm/ports, else /tmp/r740tm-<uid>/ports), where the tool lists\n"
    "them, each with a lock file (NAME.lock) that the simulator holds while it runs. A link\n"
    "whose lock nobody holds is stale (its simulator was killed): the tool neither lists\n"
    "nor opens it, and a new simulator replaces it. A link without a lock file is replaced\n"
    "only when it leads to a pseudo-terminal that no longer exists or that this start has\n"
    "just created. The links are removed on quit, SIGINT, SIGTERM and SIGHUP.\n"
    "As on a serial port, a reply that the master did not read is gone once it closes the\n"
    "port.\n"
    "Attach the tool's port to PREFIX-rs485 and its UART2 monitor port to PREFIX-uart2, or\n"
    "any Modbus master to the RS-485 device path, e.g.\n"
    "  mbpoll -m rtu -a 1 -b 9600 -P none -t 4:hex -r 2049 -c 4 /dev/pts/N\n"
    "(mbpoll counts registers from 1). The device answers only when the master's speed and\n"
    "stop bits match its own; parity cannot be seen on a pseudo-terminal.\n"
    "The UART2 port carries the first device's packets while HR 10 = 1.\n"
    "\n";

// Takes "ADDR:BAUD", both decimal; the address is bounded like the device address register, while
// the baud is only checked here to be positive. Example: "3:19200" gives address 3 and baud 19200,
// while "3:" or "3:9600x" fails.
bool ParseDevice(const std::string& text, sim::DeviceConfig* config) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string addressText = text.substr(0, colon), baudText = text.substr(colon + 1);
  char* end = nullptr;
  const long address = std::strtol(addressText.c_str(), &end, 10);
  const regtable::Field& field = regtable::FieldOf(reg::HR_int_sysnum);
  if (addressText.empty() || *end != '\0' || address < long{field.min} || address > long{field.max})
    return false;
  const long baud = std::strtol(baudText.c_str(), &end, 10);
  if (baudText.empty() || *end != '\0' || baud <= 0) return false;
  config->address = static_cast<uint8_t>(address);
  config->baud = static_cast<uint32_t>(baud);
  return true;
}

// Exit status 2 marks a bad command line; a failed start returns 1 below.
int Fail(const std::string& message) {
  std::fprintf(stderr, "r740tm-sim: %s (try --help)\n", message.c_str());
  return 2;
}

}  // namespace

// Options are read first, any error ending the program before anything is opened; then signals are
// arranged, the simulator started, its ports printed, and standard input read for commands until a
// quit.
int main(int argc, char** argv) {
  sim::Simulator::Options options;
  bool quitOnEof = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the option's value from the next argument and moves past it; false when the command
    // line ends first.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    char* end = nullptr;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(sim::Simulator::commandHelp().c_str(), stdout);
      return 0;
    } else if (arg == "--name") {
      // The name becomes part of the port link names, so it must not be empty or hold a slash.
      if (!value(&v) || v.empty() || v.find('/') != std::string::npos)
        return Fail("--name needs a plain name");
      options.name = v;
    } else if (arg == "--state") {
      if (!value(&v)) return Fail("--state needs a file");
      options.stateFile = v;
    } else if (arg == "--device") {
      sim::DeviceConfig config;
      if (!value(&v) || !ParseDevice(v, &config)) return Fail("--device needs ADDRESS:BAUD");
      options.devices.push_back(config);
    } else if (arg == "--level") {
      if (!value(&v)) return Fail("--level needs a number");
      options.level = std::strtod(v.c_str(), &end);
      // Written as a negated range test so that a NaN value is refused too.
      if (v.empty() || *end != '\0' || !(options.level >= 0 && options.level <= 100)) {
        return Fail("--level is 0..100");
      }
    } else if (arg == "--wire-time") {
      options.wireTime = true;
    } else if (arg == "--turnaround") {
      if (!value(&v)) return Fail("--turnaround needs milliseconds");
      const long ms = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || ms < 0 || ms > 10000)
        return Fail("--turnaround is 0..10000 ms");
      options.turnaroundMs = static_cast<int>(ms);
    } else if (arg == "--adapter-latency") {
      if (!value(&v)) return Fail("--adapter-latency needs milliseconds");
      const long ms = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || ms < 0 || ms > 1000)
        return Fail("--adapter-latency is 0..1000 ms");
      options.adapterLatencyMs = static_cast<int>(ms);
    } else if (arg == "--tcp" || arg == "--rtu-tcp") {
      std::string host;
      uint16_t port = 0;
      // The address is only checked here; the options keep the text itself.
      if (!value(&v) || !sim::ParseListenAddress(v, &host, &port))
        return Fail(arg + " needs [HOST:]PORT");
      (arg == "--tcp" ? options.tcp : options.rtuTcp) = v;
    } else if (arg == "--gateway-timeout") {
      if (!value(&v)) return Fail("--gateway-timeout needs milliseconds");
      const long ms = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || ms < 1 || ms > 10000)
        return Fail("--gateway-timeout is 1..10000 ms");
      options.gatewayTimeoutMs = static_cast<int>(ms);
    } else if (arg == "--no-noise") {
      options.noise = false;
    } else if (arg == "--fault") {
      if (!value(&v)) return Fail("--fault needs a rule");
      // Fault rules are kept as text; this loop does not check them.
      options.faults.push_back(v);
    } else if (arg == "--error") {
      sim::MeasureErrors check;
      std::string reason;
      // The error is parsed into a throwaway record only to check it; the options keep the text.
      if (!value(&v) || !sim::ParseMeasureError(v, &check, &reason)) {
        return Fail("--error needs input|out1|out2:GAIN[,OFFSET]");
      }
      options.errors.push_back(v);
    } else if (arg == "--quit-on-eof") {
      quitOnEof = true;
    } else {
      return Fail("unknown option " + arg);
    }
  }

  // The pipe must exist before the handlers are installed, or a signal would write to descriptor
  // -1.
  if (pipe(signalPipe) != 0) return Fail("cannot create a pipe");
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Closing the terminal ends us cleanly too, unless started under nohup.
  struct sigaction hangup {};
  // The old SIGHUP action is looked at first, so an ignored SIGHUP stays ignored.
  if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
    sigaction(SIGHUP, &action, nullptr);
  // Writes to a reader that has gone then fail with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Started with & from an interactive shell, a read of the terminal would stop the whole
  // simulator; ignored, the read fails with EIO and stdin is looked at again a little later.
  std::signal(SIGTTIN, SIG_IGN);
  std::signal(SIGTTOU, SIG_IGN);
  // The quit signals reach only the main loop's wait: blocked here, the simulator's threads
  // inherit the mask, so none of them takes a signal whose handler would run late or never.
  sigset_t quitSignals;
  sigemptyset(&quitSignals);
  sigaddset(&quitSignals, SIGINT);
  sigaddset(&quitSignals, SIGTERM);
  sigaddset(&quitSignals, SIGHUP);
  sigset_t waitMask;
  // The old mask goes to waitMask, which ppoll installs only for the time of its wait: a signal
  // that comes between two waits stays pending and ends the next wait instead of being missed.
  pthread_sigmask(SIG_BLOCK, &quitSignals, &waitMask);

  // Built after the mask is set, so every thread it starts inherits the block.
  sim::Simulator simulator(options);
  std::string error;
  if (!simulator.start(&error)) {
    std::fprintf(stderr, "r740tm-sim: %s\n", error.c_str());
    return 1;
  }
  // The port lines are printed before "ready" and flushed, so a script reading standard output has
  // the paths before it sends commands.
  std::printf("RS-485 port: %s (%s)\nUART2 port:  %s (%s)\n", simulator.rs485Name().c_str(),
              simulator.rs485Path().c_str(), simulator.uart2Name().c_str(),
              simulator.uart2Path().c_str());
  if (simulator.tcpPort() != 0) std::printf("Modbus TCP: port %u\n", simulator.tcpPort());
  if (simulator.rtuTcpPort() != 0) std::printf("RTU over TCP: port %u\n", simulator.rtuTcpPort());
  std::printf("ready; type help for the commands\n");
  std::fflush(stdout);

  // Input already read but not yet ended by a newline.
  std::string pending;
  bool stdinOpen = true;
  bool stdinPaused = false;  // in the background of a terminal: not ours to read now
  for (;;) {
    // With stdin closed or paused its slot is -1 and poll ignores it, leaving only the signal
    // pipe.
    pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {stdinOpen && !stdinPaused ? 0 : -1, POLLIN, 0}};
    const timespec halfSecond{0, 500 * 1000 * 1000};
    // While paused the wait is cut to half a second so stdin is tried again; otherwise only input
    // or a signal ends it.
    if (ppoll(fds, 2, stdinPaused ? &halfSecond : nullptr, &waitMask) < 0 && errno != EINTR) break;
    // The signal pipe is checked first, so a signal ends the loop even when input is waiting.
    if (fds[0].revents & POLLIN) break;
    // Every wake clears the pause; if the simulator is still in the background, the next read
    // fails with EIO and pauses it again.
    stdinPaused = false;
    // A wake with nothing on stdin, such as the half-second timeout, goes back to waiting.
    if (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[1024];
    // Read straight from descriptor 0 without stdio buffering, so what poll reports matches what
    // is read.
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // EIO: a background process reading its terminal, with SIGTTIN ignored above.
    if (n < 0 && errno == EIO) {
      stdinPaused = true;
      continue;
    }
    // End of file, or any other read error, which is treated the same way.
    if (n <= 0) {
      // A script that starts us in the background leaves stdin at end of file: keep running.
      if (quitOnEof) break;
      stdinOpen = false;
      continue;
    }
    pending.append(buffer, static_cast<size_t>(n));
    size_t newline;
    bool quit = false;
    // Each whole line is a command; text after the last newline waits for more input, so a final
    // line without a newline is never run.
    while ((newline = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      // A quit word stops at once: lines after it in the same read are not run.
      if (line == "quit" || line == "exit" || line == "q") {
        quit = true;
        break;
      }
      // Flushed after each command so a program reading through a pipe sees the answer at once.
      std::fputs(simulator.command(line).c_str(), stdout);
      std::fflush(stdout);
    }
    if (quit) break;
  }
  // Reached on a signal, a quit command, end of input with --quit-on-eof, or a failing poll.
  simulator.stop();
  return 0;
}
