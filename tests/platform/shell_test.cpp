/*
 * Runs real shell scripts through the machine on a pseudo-terminal and reads from its master side
 * what the script and the door wrote. ShellRig supplies the terminal and points SHELL at a
 * generated script. The tests check that the door gets its console back in raw mode, whether the
 * shell ran or failed to start, and that a door without a console refuses to run one.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/errors.h"
#include "platform/linux_line.h"
#include "platform/linux_machine.h"

namespace echoreq {
namespace {

struct ShellRig {
  int master = -1;
  int slave = -1;
  std::string tty;
  std::string script;
  ShellRig() {
    char name[128];
    EXPECT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    tty = name;
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char dir[] = "/tmp/echoreq-shell-XXXXXX";
    EXPECT_NE(::mkdtemp(dir), nullptr);
    script = std::string(dir) + "/shell";
  }
  // The script goes first because rmdir removes only an empty directory. SHELL is unset so that
  // later tests do not inherit the path of a deleted script.
  ~ShellRig() {
    ::unlink(script.c_str());
    ::rmdir(script.substr(0, script.rfind('/')).c_str());
    ::close(master);
    ::close(slave);
    ::unsetenv("SHELL");
  }
  void WriteShell(const std::string& body) {
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable and run.
    std::ofstream(script) << "#!/bin/sh\n" << body;
    ::chmod(script.c_str(), 0755);
    ::setenv("SHELL", script.c_str(), 1);
  }
  std::string Output() const {
    std::string got;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      // 200 ms of silence counts as the end. What was read is gone, so a later call returns only
      // newer output.
      if (::poll(&p, 1, 200) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  bool ConsoleRaw() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return !(t.c_lflag & ICANON);
  }
};

TEST(LinuxShellRun, RunsOnTheConsoleInNormalModeWithoutTheLine) {
  ShellRig rig;
  int line_fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, line_fds), 0);
  // The shell reports the terminal's mode, whether it has a terminal of its
  // own, and whether the caller's socket leaked into it.
  rig.WriteShell(
      "stty -a | tr ' ' '\\n' | grep -x -e icanon -e -icanon\n"
      "tty -s && echo on-a-terminal\n"
      "[ -e /proc/$$/fd/" +
      std::to_string(line_fds[0]) +
      " ] && echo LEAKED\n"
      "echo shell-done\n");
  LinuxMachineOptions options;
  options.console_device = rig.tty;
  LinuxMachine machine(options);
  machine.SetLine(machine.OpenLine({LineRequest::Socket{line_fds[0]}}));
  ASSERT_TRUE(machine.HasConsole());
  machine.video().WriteAt("door screen", 2, 1, 7);
  machine.Present();
  // Discards the first drawing, so that out below holds only what arrived since.
  rig.Output();
  machine.shell().RunInteractive();
  const std::string out = rig.Output();
  EXPECT_NE(out.find("shell-done"), std::string::npos) << out;
  // The script puts each word of the stty report on its own line, so a newline right before icanon
  // cannot match -icanon, where a minus comes between.
  EXPECT_NE(out.find("\nicanon"), std::string::npos) << out;
  EXPECT_EQ(out.find("-icanon"), std::string::npos) << out;
  EXPECT_NE(out.find("on-a-terminal"), std::string::npos) << out;
  EXPECT_EQ(out.find("LEAKED"), std::string::npos) << out;
  EXPECT_TRUE(rig.ConsoleRaw());
  machine.Present();  // nothing changed in the cells, yet the shell's output is covered
  const std::string redraw = rig.Output();
  EXPECT_NE(redraw.find("door screen"), std::string::npos) << redraw.size();  // drawn in full
  // The console survived the shell's session.
  EXPECT_TRUE(machine.HasConsole());
  EXPECT_GE(machine.ConsoleDescriptor(), 0);
  ASSERT_EQ(::write(rig.master, "z", 1), 1);
  pollfd p{rig.slave, POLLIN, 0};
  ::poll(&p, 1, 1000);
  EXPECT_EQ(machine.keyboard().BiosReadKey(), 'z');
  machine.line().Close();
  ::close(line_fds[0]);
  ::close(line_fds[1]);
}

TEST(LinuxShellRun, ShellThatCannotStartIsErrorFive) {
  ShellRig rig;
  ::setenv("SHELL", "/nonexistent/shell", 1);
  LinuxMachineOptions options;
  options.console_device = rig.tty;
  LinuxMachine machine(options);
  machine.SetLine(machine.OpenLine(LineRequest{}));
  try {
    machine.shell().RunInteractive();
    ADD_FAILURE() << "no error";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number(), error::kIllegalFunctionCall);
    EXPECT_NE(std::string(e.what()).find("/nonexistent/shell"), std::string::npos);
  }
  EXPECT_TRUE(rig.ConsoleRaw());  // back in the door's mode all the same
}

TEST(LinuxShellRun, HeadlessDoorRunsNoShell) {
  ::setenv("SHELL", "/bin/true", 1);
  // /bin/true would start and end without error, so the exception comes from the missing console,
  // not from the shell.
  LinuxMachine machine(LinuxMachineOptions{});
  EXPECT_THROW(machine.shell().RunInteractive(), DoorError);
  ::unsetenv("SHELL");
}

}  // namespace
}  // namespace echoreq
