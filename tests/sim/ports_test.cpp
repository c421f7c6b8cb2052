// The published port links, and the r740tm-sim program as a script or a user runs it.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/serial_handle.h"
#include "portlib/portlib.h"
#include "sim/pty_port.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// readlink writes no terminating NUL, so the string is built from the returned length. A path that
// is no link, or does not exist, gives an empty string, and a target longer than 255 bytes comes
// back cut short.
std::string LinkTarget(const std::string& path) {
  char target[256];
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// Uses lstat rather than stat, so a link whose target has gone still counts as existing. The tests
// rely on this to see links left behind that point at closed ptys.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Waits up to seconds for condition.
template <typename Condition>
bool Eventually(Condition condition, int seconds = 10) {
  // The condition is checked before each 20 ms sleep, and the function returns true as soon as it
  // holds; with the default it gives up after about 500 polls.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool Listed(const std::string& name) {
  const std::vector<std::string>& ports = fGetComPorts();
  return std::find(ports.begin(), ports.end(), name) != ports.end();
}

// initComPort on a port name at 9600 8N1; an opened port is closed again.
uint32_t OpenCode(const std::string& name) {
  // portName points into name's characters, so the string must stay alive while initComPort runs.
  // A successful open is closed at once, so the next case finds the port free.
  LinkParams link;
  link.portName = name.c_str();
  link.baud = 9600;
  link.stopBits = 1;
  link.dataBits = 8;
  PortDcb dcb;
  const uint32_t code = initComPort(link, dcb, 5, 2, 50, 2, 50);
  if (code == 0) CloseHandle(link.handle);
  return code;
}

class PortsTest : public SimTest {};

// Three ptys are opened and linked. live has a lock file held with flock, stale has a lock file
// that nobody holds, and plain has none. An unheld lock marks a link stale, while a link with no
// lock file at all counts as usable.
TEST_F(PortsTest, ALinkWhoseLockNobodyHoldsIsNeitherListedNorOpened) {
  ASSERT_TRUE(EnsurePortDirectory());
  const std::string dir = PortDirectory();
  // Other programs' terminals, which the links name.
  sim::PtyPort live, stale, plain;
  ASSERT_TRUE(live.open(9600, nullptr) && stale.open(9600, nullptr) && plain.open(9600, nullptr));
  ASSERT_EQ(symlink(live.path().c_str(), (dir + "/live").c_str()), 0);
  ASSERT_EQ(symlink(stale.path().c_str(), (dir + "/stale").c_str()), 0);
  ASSERT_EQ(symlink(plain.path().c_str(), (dir + "/plain").c_str()), 0);  // as ln -s or socat
  const int held = open((dir + "/live.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // The lock file is created and closed in one step, so it exists but no process holds a lock on
  // it.
  close(open((dir + "/stale.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  struct Case {
    std::string name;
    bool listed;
    uint32_t code;
  } cases[] = {
      {"live", true, kPortOk},
      {"stale", false, kPortNotFound},
      {"plain", true, kPortOk},
      {dir + "/stale", false, kPortNotFound},  // the same link by its path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Listed(c.name), c.listed);
    // PortIsStale must agree with the open result and be true exactly for the cases that
    // initComPort refuses.
    EXPECT_EQ(PortIsStale(c.name), c.code == kPortNotFound);
    const uint32_t code = OpenCode(c.name);
    EXPECT_EQ(code, c.code) << err_initPort(code);
    if (code != kPortOk) {
      EXPECT_NE(std::string(err_initPort(code)).find("stale"), std::string::npos);
    }
  }
  for (const std::string& port : fGetComPorts()) EXPECT_EQ(port.find(".lock"), std::string::npos);
  // Nothing was written into the stranger's terminal.
  uint8_t byte;
  // The stale pty's master side must have nothing to read, which shows that the refused open wrote
  // no bytes to it.
  EXPECT_LT(read(stale.master(), &byte, 1), 1);
  // Releasing the flock turns live stale as well, so it drops out of the port list at once.
  close(held);
  EXPECT_FALSE(Listed("live"));
}

TEST_F(PortsTest, BothPortsArePublishedUnderTheNameAndRemovedAtStop) {
  sim::Simulator::Options options;
  // The name becomes the prefix of both published links, with an -rs485 or -uart2 suffix. Each
  // link targets the pty path that the simulator reports.
  options.name = "bench";
  StartSim(options);
  const std::string dir = PortDirectory();
  EXPECT_EQ(sim_->rs485Name(), "bench-rs485");
  EXPECT_EQ(sim_->uart2Name(), "bench-uart2");
  EXPECT_EQ(LinkTarget(dir + "/bench-rs485"), sim_->rs485Path());
  EXPECT_EQ(LinkTarget(dir + "/bench-uart2"), sim_->uart2Path());
  EXPECT_EQ(ResolvePortName("bench-rs485"), dir + "/bench-rs485");
  // Stopping removes both links. Because Exists uses lstat, even a dangling link left behind would
  // fail these checks.
  sim_->stop();
  EXPECT_FALSE(Exists(dir + "/bench-rs485"));
  EXPECT_FALSE(Exists(dir + "/bench-uart2"));
}

TEST_F(PortsTest, AnEntryInUseIsNeverOverwrittenButAStaleLinkIsReplaced) {
  // The simulator runs under the default name, so the entries r740tm-sim-rs485 and the rest are in
  // use.
  StartSim();  // its links are in use
  const std::string dir = PortDirectory();
  ASSERT_TRUE(EnsurePortDirectory());
  // The temporary stream writes and closes within this statement, leaving a regular file where a
  // link would go.
  std::ofstream(dir + "/file-rs485") << "not a link";
  ASSERT_EQ(symlink("/dev/pts/999999", (dir + "/stale-rs485").c_str()), 0);
  struct Case {
    const char* name;
    bool starts;
  } cases[] = {{"r740tm-sim", false}, {"file", false}, {"stale", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Simulator::Options options;
    options.name = c.name;
    sim::Simulator other(options);
    std::string error;
    EXPECT_EQ(other.start(&error), c.starts) << error;
    if (c.starts) {
      EXPECT_EQ(LinkTarget(dir + "/stale-rs485"), other.rs485Path());
    }
  }
  // The refused starts left the first simulator's links alone.
  EXPECT_EQ(LinkTarget(dir + "/r740tm-sim-rs485"), sim_->rs485Path());
  EXPECT_TRUE(Exists(dir + "/file-rs485"));
}

TEST_F(PortsTest, StopFromSeveralThreadsAtOnceEndsItOnce) {
  // Ten rounds give a race between the stoppers more chances to show. Each round starts a fresh
  // simulator and lets three threads call stop at the same moment.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    StartSim();
    const std::string link = sim_->rs485Link();
    std::vector<std::thread> stoppers;
    for (int i = 0; i < 3; ++i) stoppers.emplace_back([this] { sim_->stop(); });
    for (std::thread& t : stoppers) t.join();
    EXPECT_FALSE(sim_->running());
    EXPECT_FALSE(Exists(link));
  }
}

TEST_F(PortsTest, LinksLeftByACrashAreReplacedWhenTheyNameOurNewPtys) {
  // A killed simulator leaves its links; the next start often gets the same pty numbers, so
  // the links name ptys that exist again, but they are ours.
  const std::string dir = PortDirectory();
  ASSERT_TRUE(EnsurePortDirectory());
  sim::PtyPort rs485, uart2, someoneElse;
  ASSERT_TRUE(rs485.open(9600, nullptr));
  ASSERT_TRUE(uart2.open(9600, nullptr));
  ASSERT_TRUE(someoneElse.open(9600, nullptr));
  const std::vector<std::string> ours = {rs485.path(), uart2.path()};
  // The links are crossed, with rs485's name pointing at uart2's pty and the reverse. publish may
  // still replace each one because its target is among the paths in ours, even though that pty is
  // open.
  ASSERT_EQ(symlink(uart2.path().c_str(), (dir + "/crashed-rs485").c_str()), 0);
  ASSERT_EQ(symlink(rs485.path().c_str(), (dir + "/crashed-uart2").c_str()), 0);
  ASSERT_EQ(symlink(someoneElse.path().c_str(), (dir + "/busy-rs485").c_str()), 0);
  std::string error;
  EXPECT_TRUE(rs485.publish(dir + "/crashed-rs485", &error, ours)) << error;
  EXPECT_TRUE(uart2.publish(dir + "/crashed-uart2", &error, ours)) << error;
  EXPECT_EQ(LinkTarget(dir + "/crashed-rs485"), rs485.path());
  EXPECT_EQ(LinkTarget(dir + "/crashed-uart2"), uart2.path());
  sim::PtyPort late;
  ASSERT_TRUE(late.open(9600, nullptr));
  // The only path this publish may displace is late's own, so the link to someoneElse's open pty
  // is refused and left as it was.
  EXPECT_FALSE(late.publish(dir + "/busy-rs485", &error, {late.path()}));
  EXPECT_EQ(LinkTarget(dir + "/busy-rs485"), someoneElse.path());
}

// Runs the program with stdin from /dev/null or a pipe; returns its pid.
pid_t Spawn(const std::vector<std::string>& args, int* stdinPipe, const std::string& output) {
  // With stdinPipe null no pipe is made and stdin comes from /dev/null. A failed pipe or fork
  // returns -1.
  int fds[2] = {-1, -1};
  if (stdinPipe && pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGHUP, SIG_DFL);  // as from a terminal, even when the tests run under nohup
    const int in = stdinPipe ? fds[0] : open("/dev/null", O_RDONLY);
    dup2(in, 0);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(R740_SIM_PROGRAM));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(R740_SIM_PROGRAM, argv.data());
    // Reached only if execv fails. _exit ends the child without running the exit handlers it
    // inherited from the test process.
    _exit(127);
  }
  if (stdinPipe) {
    close(fds[0]);
    *stdinPipe = fds[1];
  }
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  // Polls without blocking every 20 ms for up to about 20 seconds. A normal exit gives its status
  // and death by a signal gives -1. A child still running after that is killed with SIGKILL,
  // reaped and reported as -2.
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ProgramTest, HelpExplainsOptionsAndCommands) {
  TempRuntimeDir runtime;
  const std::string out = runtime.path() + "/help.txt";
  const pid_t pid = Spawn({"--help"}, nullptr, out);
  ASSERT_EQ(ExitCode(pid), 0);
  const std::string help = ReadFile(out);
  for (const char* word :
       {"--name", "--device", "--state", "--wire-time", "--turnaround", "--adapter-latency",
        "--level", "--fault", "level", "fault", "log", "quit", "help"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

TEST(ProgramTest, AKilledSimulatorsLinksAreStaleUntilANewOneTakesThem) {
  TempRuntimeDir runtime;
  const std::string link = PortDirectory() + "/killed-rs485";
  const pid_t pid = Spawn({"--name", "killed"}, nullptr, runtime.path() + "/out.txt");
  ASSERT_GT(pid, 0);
  // The run counts as ready once its link exists and is listed, which by the first test's rule
  // means its lock is held.
  ASSERT_TRUE(Eventually([&] { return Exists(link) && Listed("killed-rs485"); }));
  // SIGKILL gives the program no chance to clean up, and ExitCode reports the death by signal as
  // -1.
  kill(pid, SIGKILL);
  EXPECT_EQ(ExitCode(pid), -1);
  // Its links and lock files are left behind, and may name another program's pty by now.
  ASSERT_TRUE(Exists(link));
  EXPECT_TRUE(Exists(link + ".lock"));
  // The lock file is left with no holder, so both names drop from the list and an open is refused,
  // as for any stale link.
  EXPECT_FALSE(Listed("killed-rs485"));
  EXPECT_FALSE(Listed("killed-uart2"));
  EXPECT_EQ(OpenCode("killed-rs485"), kPortNotFound);
  // Another pty is opened before the restart, so the new ptys need not carry the numbers the old
  // links name. The new start must take the links over either way.
  sim::PtyPort someoneElse;
  ASSERT_TRUE(someoneElse.open(9600, nullptr));
  sim::Simulator::Options options;
  options.name = "killed";
  sim::Simulator next(options);
  std::string error;
  ASSERT_TRUE(next.start(&error)) << error;
  EXPECT_EQ(LinkTarget(link), next.rs485Path());
  EXPECT_TRUE(Listed("killed-rs485"));
  EXPECT_EQ(OpenCode("killed-rs485"), kPortOk);
  next.stop();
  EXPECT_FALSE(Exists(link));
  EXPECT_FALSE(Exists(link + ".lock"));
}

TEST(ProgramTest, AStateFileThatIsNoRegularFileStopsTheStart) {
  TempRuntimeDir runtime;
  const std::string out = runtime.path() + "/out.txt";
  // The state path given is a directory. The program must exit with an error before it publishes
  // any port under its default name.
  const pid_t pid = Spawn({"--state", runtime.path()}, nullptr, out);
  EXPECT_NE(ExitCode(pid), 0);
  EXPECT_NE(ReadFile(out).find("is not a regular file"), std::string::npos) << ReadFile(out);
  EXPECT_FALSE(Exists(PortDirectory() + "/r740tm-sim-rs485"));
}

TEST(ProgramTest, InTheBackgroundItOutlivesEndOfInputAndCleansUpOnSignals) {
  // Each signal gets a fresh run in its own runtime directory. Because stdin is /dev/null, the
  // program sees end of input at once and must keep serving anyway.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempRuntimeDir runtime;
    const std::string link = PortDirectory() + "/bg-rs485";
    const pid_t pid = Spawn({"--name", "bg"}, nullptr, runtime.path() + "/out.txt");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Eventually([&] { return Exists(link); }));
    // stdin was at its end from the start, and the ports are still served.
    {
      Modbus m = Master(link, 9600, 1);
      ASSERT_TRUE(m);
      uint16_t value = 0;
      EXPECT_EQ(modbus_read_registers(m.get(), 2048, 1, &value), 1);
    }
    kill(pid, sig);
    // Each of these signals must end the program with status 0 after its links are removed. The
    // output must also name the uart2 port it published.
    EXPECT_EQ(ExitCode(pid), 0);
    EXPECT_FALSE(Exists(link));
    EXPECT_NE(ReadFile(runtime.path() + "/out.txt").find("bg-uart2"), std::string::npos);
  }
}

TEST(ProgramTest, AsABackgroundJobOfATerminalItKeepsServingWhenKeysAreTyped) {
  TempRuntimeDir runtime;
  const std::string link = PortDirectory() + "/job-rs485";
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string tty = ptsname(terminal);
  // A pipe carries the job's pid back to the test, since only the forked shell learns it from
  // fork.
  int pidPipe[2];
  ASSERT_EQ(pipe(pidPipe), 0);
  const std::string output = runtime.path() + "/out.txt";
  // An interactive shell: a session with the pty as its terminal, and the simulator started
  // with & in a process group of its own, not the terminal's foreground group.
  const pid_t shell = fork();
  if (shell == 0) {
    setsid();
    const int fd = open(tty.c_str(), O_RDWR);  // becomes the controlling terminal
    const pid_t job = fork();
    if (job == 0) {
      // The job moves into a group of its own, and the shell repeats setpgid for it below, so the
      // group exists whichever process runs first.
      setpgid(0, 0);
      signal(SIGHUP, SIG_DFL);
      // The job's stdin is the terminal. A background group that reads its controlling terminal is
      // sent SIGTTIN, which stops it by default.
      dup2(fd, 0);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      execl(R740_SIM_PROGRAM, R740_SIM_PROGRAM, "--name", "job", static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(job, job);
    [[maybe_unused]] ssize_t n = write(pidPipe[1], &job, sizeof job);
    int status = 0;
    waitpid(job, &status, 0);
    // The shell exits with the job's status, or 100 if the job did not exit normally, so ExitCode
    // on the shell reports how the job ended.
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
  }
  ASSERT_GT(shell, 0);
  close(pidPipe[1]);
  pid_t job = -1;
  ASSERT_EQ(read(pidPipe[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
  close(pidPipe[0]);
  // The outcome is kept rather than asserted, so the job is still killed below if publishing
  // failed.
  const bool published = Eventually([&] { return Exists(link); });
  // The user types at the shell's prompt; the terminal's input is not the job's to read.
  ASSERT_EQ(write(terminal, "ls\n", 3), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  uint16_t value = 0;
  int answered = -1;
  if (published) {
    Modbus m = Master(link, 9600, 1);
    if (m) answered = modbus_read_registers(m.get(), 2048, 1, &value);
  }
  kill(job, SIGTERM);
  kill(job, SIGCONT);  // a stopped job takes the SIGTERM only once it runs again
  // These checks come after the kill, so a failing check cannot leave the job running.
  EXPECT_TRUE(published);
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(ExitCode(shell), 0);
  EXPECT_FALSE(Exists(link));
  close(terminal);
}

TEST(ProgramTest, CommandsOnStandardInputUntilQuit) {
  TempRuntimeDir runtime;
  int input = -1;
  const std::string out = runtime.path() + "/out.txt";
  const pid_t pid = Spawn({"--device", "9:19200", "--no-noise"}, &input, out);
  ASSERT_GT(pid, 0);
  // Each command's reply is checked below, the unknown command included, and quit must end the
  // program with status 0.
  const std::string commands = "level 25\nset 4 250\nget 4\ndevice\nbogus\nquit\n";
  ASSERT_EQ(write(input, commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
  EXPECT_EQ(ExitCode(pid), 0);
  close(input);
  const std::string text = ReadFile(out);
  EXPECT_NE(text.find("level 25.000 %"), std::string::npos) << text;
  EXPECT_NE(text.find("HR 4 = 250"), std::string::npos) << text;
  EXPECT_NE(text.find("address 9, 19200 baud"), std::string::npos) << text;
  EXPECT_NE(text.find("error: unknown command bogus"), std::string::npos) << text;
  // On quit the default-named link is removed too.
  EXPECT_FALSE(Exists(PortDirectory() + "/r740tm-sim-rs485"));
}

}  // namespace
}  // namespace simtest
