/*
 * Drives the machine against real kernel objects: pipes and a loopback connection play the caller,
 * a pseudo-terminal the sysop's console. The tests act from the far end, by writing, closing or
 * raising signals, and then check how long a wait took, what was drawn and which terminal mode was
 * left behind. Signal flags belong to the process and outlive a machine, so tests that raise
 * signals clear them before and after. Naming a console in the options does not attach it; opening
 * a line does.
 */
#include "platform/linux_machine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "platform/errors.h"
#include "platform/linux_line.h"
#include "platform/linux_signals.h"

namespace echoreq {
namespace {

using SteadyClock = std::chrono::steady_clock;

// User and system time of the whole process, all threads together, so a helper thread that spins
// during a wait is counted too.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Owns both ends until it goes out of scope. A test that closes one early must set the member to
// -1, or the destructor closes the same number again, which may by then belong to another file.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string name;
  Pty() {
    char buffer[128];
    EXPECT_EQ(::openpty(&master, &slave, buffer, nullptr, nullptr), 0);
    name = buffer;
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  tcflag_t LocalFlags() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t.c_lflag;
  }
};

LineRequest NoLine() {
  return LineRequest{};
}

TEST(LinuxMachineWait, KeyWaitOfTwoSecondsUsesNoMeasurableCpu) {
  int to_door[2], from_door[2];
  ASSERT_EQ(::pipe(to_door), 0);
  ASSERT_EQ(::pipe(from_door), 0);
  LinuxMachine machine(LinuxMachineOptions{});
  machine.SetLine(OpenStreamLine(to_door[0], from_door[1], false));
  const double cpu_before = CpuSeconds();
  const auto start = SteadyClock::now();
  int waits = 0;
  // At about 55 ms a tick, two seconds hold some 36 waits (2000 / 55). The bounds of 30 and 45
  // leave room for a busy host, yet fail both a wait that returns early and one that sleeps
  // through ticks.
  while (SteadyClock::now() - start < std::chrono::seconds(2)) {
    machine.WaitForInput();
    ++waits;
  }
  const double cpu = CpuSeconds() - cpu_before;
  EXPECT_LT(cpu, 0.020);
  // It still comes back once a tick, so that the watchdog keeps running.
  EXPECT_GE(waits, 30);
  EXPECT_LE(waits, 45);
  machine.line().Close();
  for (int fd : {to_door[0], to_door[1], from_door[0], from_door[1]}) ::close(fd);
}

TEST(LinuxMachineWait, ALineByteEndsTheWaitAtOnce) {
  int to_door[2], from_door[2];
  ASSERT_EQ(::pipe(to_door), 0);
  ASSERT_EQ(::pipe(from_door), 0);
  LinuxMachine machine(LinuxMachineOptions{});
  machine.SetLine(OpenStreamLine(to_door[0], from_door[1], false));
  // The pipe holds the byte, so it is there before the wait starts and no second thread is needed.
  ASSERT_EQ(::write(to_door[1], "k", 1), 1);
  const auto start = SteadyClock::now();
  machine.WaitForInput();
  EXPECT_LT(SteadyClock::now() - start, std::chrono::milliseconds(10));
  EXPECT_EQ(machine.line().Read(), 'k');
  machine.line().Close();
  for (int fd : {to_door[0], to_door[1], from_door[0], from_door[1]}) ::close(fd);
}

// A TCP connection on the loopback interface: the door's end and the
// caller's.
void LoopbackPair(int& door, int& caller) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays zero, so bind takes a free one and getsockname writes it into address for the
  // connect below.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  caller = ::socket(AF_INET, SOCK_STREAM, 0);
  // The kernel completes the handshake into the listen queue, so this blocking connect returns
  // before accept is called and one thread can make both ends.
  ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  door = ::accept(listener, nullptr, nullptr);
  ::close(listener);
}

// A pause that the caller's hang-up or the host's signal during it cuts
// short; keys do not, nor a signal that came before it.
TEST(LinuxMachineWait, APauseEndsWhenTheCallerHangsUpOrTheHostSignalsDuringIt) {
  using Ms = std::chrono::milliseconds;
  const auto hang_up = [](int& caller) { ::close(std::exchange(caller, -1)); };
  const auto reset = [](int& caller) {
    // Lingering switched on with a time of zero makes close send a reset instead of an orderly end
    // of stream.
    const linger now{1, 0};
    ::setsockopt(caller, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(std::exchange(caller, -1));
  };
  struct Case {
    const char* name;
    bool signalled_before;
    std::function<void(int& caller)> during;  // 100 ms into the pause
    int ticks;
    bool cut_short;
  };
  // A pause of 36 ticks lasts nearly 2 s, so one that is cut at 100 ms and ends within 600 ms
  // stands out clearly. An uncut pause of 8 ticks must last at least 8 * 55 - 60 = 380 ms, well
  // past the event at 100 ms. The kill calls address the process, so either thread may receive the
  // signal.
  const Case cases[] = {
      {"the caller hangs up", false, hang_up, 36, true},
      {"the caller's connection is reset", false, reset, 36, true},
      {"the host asks the door to end", false, [](int&) { ::kill(::getpid(), SIGTERM); }, 36, true},
      {"the host says the caller is gone", false, [](int&) { ::kill(::getpid(), SIGHUP); }, 36,
       true},
      {"the caller types", false, [](int& caller) { (void)!::write(caller, "x", 1); }, 8, false},
      {"a signal before the pause", true, [](int&) {}, 8, false},
  };
  for (const Case& c : cases) {
    ClearSignalFlags();
    int door = -1, caller = -1;
    LoopbackPair(door, caller);
    LinuxMachine machine(LinuxMachineOptions{});
    machine.SetLine(machine.OpenLine(LineRequest{LineRequest::Socket{door}}));
    // raise returns only after a handler has run, so the signal has already been dealt with when
    // the pause begins.
    if (c.signalled_before) ::raise(SIGHUP);
    std::thread far([&] {
      std::this_thread::sleep_for(Ms(100));
      c.during(caller);
    });
    const auto start = SteadyClock::now();
    machine.clock().DelayTicks(c.ticks);
    const auto took = SteadyClock::now() - start;
    // The thread holds references to caller and c, so it must finish before caller is read below
    // and the next case starts.
    far.join();
    if (c.cut_short)
      EXPECT_LT(took, Ms(600)) << c.name;
    else
      EXPECT_GE(took, Ms(c.ticks * 55 - 60)) << c.name;  // a pause may start late in a tick
    machine.line().Close();
    ::close(door);
    if (caller >= 0) ::close(caller);
    ClearSignalFlags();
  }
}

// A local call's carrier is the sysop's terminal: lost when it closes or
// hangs up.
TEST(LinuxMachineConsole, ALocalCallLosesItsCarrierWithTheConsole) {
  ClearSignalFlags();
  {
    Pty console;
    LinuxMachineOptions options;
    options.console_device = console.name;
    LinuxMachine machine(options);
    machine.SetLine(machine.OpenLine(NoLine()));
    ASSERT_TRUE(machine.HasConsole());
    EXPECT_FALSE(machine.line().CarrierLost());
    EXPECT_FALSE(machine.line().CarrierLostKnown());
    ::close(console.master);
    console.master = -1;
    EXPECT_TRUE(machine.line().CarrierLost());
    EXPECT_TRUE(machine.line().CarrierLostKnown());
  }
  {
    // No console this time: the loss comes from SIGHUP alone. CarrierLostKnown is asked first, so
    // it must see the signal without a CarrierLost call before it.
    LinuxMachine machine(LinuxMachineOptions{});
    machine.SetLine(machine.OpenLine(NoLine()));
    EXPECT_FALSE(machine.line().CarrierLost());
    ::raise(SIGHUP);
    EXPECT_TRUE(machine.line().CarrierLostKnown());
    EXPECT_TRUE(machine.line().CarrierLost());
    ClearSignalFlags();
  }
}

TEST(LinuxMachineConsole, NamedConsoleIsAttachedWhenTheLineOpens) {
  Pty console;
  const tcflag_t before = console.LocalFlags();
  {
    LinuxMachineOptions options;
    options.console_device = console.name;
    LinuxMachine machine(options);
    EXPECT_FALSE(machine.HasConsole());
    machine.SetLine(machine.OpenLine(NoLine()));
    ASSERT_TRUE(machine.HasConsole());
    EXPECT_FALSE(console.LocalFlags() & ICANON);
    // Terminals send Alt+X as ESC followed by x. The two bytes must come back as one key, the
    // negated scan code; the poll gives them up to a second to reach the slave side.
    ASSERT_EQ(::write(console.master, "\x1bx", 2), 2);
    pollfd p{console.slave, POLLIN, 0};
    ::poll(&p, 1, 1000);
    EXPECT_EQ(machine.keyboard().BiosReadKey(), -scan::kAltX);
    machine.RestoreConsole();
    EXPECT_EQ(console.LocalFlags(), before);
    machine.ResumeConsole();
    EXPECT_FALSE(console.LocalFlags() & ICANON);
  }
  // The machine went out of scope in raw mode, so its destruction must have put the flags back.
  EXPECT_EQ(console.LocalFlags(), before);
}

// Everything the console's pseudo-terminal received so far.
std::string Drawn(const Pty& console) {
  std::string got;
  pollfd p{console.master, POLLIN, 0};
  // 50 ms without output counts as the end. Reading also empties the terminal, so each call
  // returns only what came since the last one.
  while (::poll(&p, 1, 50) > 0) {
    char buffer[4096];
    const ssize_t n = ::read(console.master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(LinuxMachineConsole, HeldBackDrawingIsCompleteBeforeAKeyWaitAndTheEnd) {
  Pty console;
  int to_door[2], from_door[2];
  ASSERT_EQ(::pipe(to_door), 0);
  ASSERT_EQ(::pipe(from_door), 0);
  LinuxMachineOptions options;
  options.console_device = console.name;
  options.console_frame = std::chrono::hours(1);  // nothing drawn twice on its own
  LinuxMachine machine(options);
  machine.SetLine(machine.OpenLine(NoLine()));
  // OpenLine was needed to attach the console; its line is then replaced by one on pipes, so that
  // the test can supply the caller's key.
  machine.SetLine(OpenStreamLine(to_door[0], from_door[1], false));
  ASSERT_TRUE(machine.HasConsole());
  machine.video().WriteAt("menu", 2, 1, 7);
  machine.Present();
  EXPECT_NE(Drawn(console).find("menu"), std::string::npos);
  machine.video().WriteAt("prompt", 3, 1, 7);
  machine.Present();
  EXPECT_EQ(Drawn(console), "");
  ASSERT_EQ(::write(to_door[1], "k", 1), 1);
  machine.WaitForInput();  // returns at once, the key is waiting; drawn first
  EXPECT_NE(Drawn(console).find("prompt"), std::string::npos);
  machine.video().WriteAt("goodbye", 4, 1, 7);
  machine.Present();
  machine.RestoreConsole();  // the shell or the end of the program
  EXPECT_NE(Drawn(console).find("goodbye"), std::string::npos);
  machine.line().Close();
  for (int fd : {to_door[0], to_door[1], from_door[0], from_door[1]}) ::close(fd);
}

TEST(LinuxMachineConsole, ConsoleThatCannotServeIsAClearError) {
  Pty line;
  // The third case names one terminal as both the console and the caller's serial line, which must
  // be refused with that terminal's mode unchanged.
  struct Case {
    std::string console;
    LineRequest request;
    const char* message;
  } cases[] = {
      {"/nonexistent/tty", NoLine(), "/nonexistent/tty"},
      {"/dev/null", NoLine(), "not a terminal"},
      {line.name, {LineRequest::Serial{.device = line.name, .port = 1}}, "is the caller's line"},
  };
  const tcflag_t before = line.LocalFlags();
  for (const auto& c : cases) {
    LinuxMachineOptions options;
    options.console_device = c.console;
    LinuxMachine machine(options);
    try {
      machine.OpenLine(c.request);
      ADD_FAILURE() << c.message;
    } catch (const DoorError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(machine.HasConsole());
    EXPECT_EQ(line.LocalFlags(), before) << c.message;  // the line was put back
  }
}

TEST(LinuxMachineSignals, TermIsARequestAndPipeIsHarmless) {
  // Handlers must be in place before the first raise: the default action of SIGTERM, SIGINT or
  // SIGPIPE would end the test program itself.
  LinuxMachine machine(LinuxMachineOptions{});
  ClearSignalFlags();
  EXPECT_FALSE(machine.TerminationRequested());
  ::raise(SIGTERM);
  EXPECT_TRUE(machine.TerminationRequested());
  ClearSignalFlags();
  ::raise(SIGINT);
  EXPECT_TRUE(machine.TerminationRequested());
  ClearSignalFlags();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  EXPECT_EQ(::write(fds[1], "x", 1), -1);  // EPIPE, and the process lives on
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
}

}  // namespace
}  // namespace echoreq
