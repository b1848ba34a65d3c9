#include "platform/console.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace echoreq {
namespace {

// A pseudo-terminal standing in for the sysop's terminal.
struct SysopTerminal {
  int master = -1;
  int slave = -1;
  std::string name;
  termios before{};
  SysopTerminal() {
    char buffer[128];
    EXPECT_EQ(::openpty(&master, &slave, buffer, nullptr, nullptr), 0);
    name = buffer;
    ::tcgetattr(slave, &before);
  }
  ~SysopTerminal() {
    if (master >= 0) ::close(master);
    ::close(slave);
  }
  void Type(const std::string& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Until the bytes have crossed the pty.
    pollfd p{slave, POLLIN, 0};
    ::poll(&p, 1, 1000);
  }
  std::string Screen() const {
    std::string got;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  termios Now() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
};

TEST(LinuxConsole, RawWhileOpenAndRestoredAfterwards) {
  SysopTerminal tty;
  {
    auto console = Console::Open(tty.name);
    ASSERT_NE(console, nullptr);
    EXPECT_FALSE(tty.Now().c_lflag & (ICANON | ECHO | ISIG));
    console->Suspend();  // as for the shell
    EXPECT_EQ(tty.Now().c_lflag, tty.before.c_lflag);
    console->Resume();
    EXPECT_FALSE(tty.Now().c_lflag & ICANON);
  }
  EXPECT_EQ(tty.Now().c_lflag, tty.before.c_lflag);
  EXPECT_EQ(tty.Now().c_iflag, tty.before.c_iflag);
  EXPECT_EQ(tty.Now().c_oflag, tty.before.c_oflag);
}

TEST(LinuxConsole, KeysAreDecoded) {
  SysopTerminal tty;
  auto console = Console::Open(tty.name);
  ASSERT_NE(console, nullptr);
  tty.Type("\x1bh");
  EXPECT_TRUE(console->BiosKeyWaiting());
  EXPECT_TRUE(console->AltHeld());
  EXPECT_EQ(console->BiosReadKey(), -scan::kAltH);
  tty.Type("\x1b[Aq\x03");
  EXPECT_EQ(console->BiosReadKey(), -scan::kUp);
  EXPECT_FALSE(console->AltHeld());
  EXPECT_EQ(console->BiosReadKey(), 'q');
  EXPECT_EQ(console->BiosReadKey(), 3);  // Ctrl-C is a key here too
  EXPECT_EQ(console->BiosReadKey(), 0);
}

TEST(LinuxConsole, LoneEscCountsOnceTheConsoleIsQuiet) {
  SysopTerminal tty;
  auto console = Console::Open(tty.name);
  ASSERT_NE(console, nullptr);
  tty.Type("\x1b");
  EXPECT_FALSE(console->BiosKeyWaiting());  // the rest of a sequence may follow
  std::this_thread::sleep_for(std::chrono::milliseconds(Console::kEscapeWaitMs + 15));
  EXPECT_TRUE(console->BiosKeyWaiting());
  EXPECT_EQ(console->BiosReadKey(), 27);
}

TEST(LinuxConsole, PresentsTheCellsAndRedrawsAfterResume) {
  SysopTerminal tty;
  auto console = Console::Open(tty.name);
  ASSERT_NE(console, nullptr);
  VideoCells cells;
  cells.WriteAt("Sysop view", 3, 5, 7);
  console->Present(cells);
  EXPECT_NE(tty.Screen().find("Sysop view"), std::string::npos);
  console->Present(cells);  // nothing changed: nothing drawn
  EXPECT_EQ(tty.Screen(), "");
  console->Suspend();
  console->Resume();
  cells.Put(1, 1, 'x', 7);
  console->Present(cells);
  EXPECT_NE(tty.Screen().find("Sysop view"), std::string::npos);  // drawn in full
}

TEST(LinuxConsole, TerminalGoneLeavesTheDoorHeadless) {
  SysopTerminal tty;
  auto console = Console::Open(tty.name);
  ASSERT_NE(console, nullptr);
  ::close(tty.master);
  tty.master = -1;
  EXPECT_FALSE(console->BiosKeyWaiting());
  EXPECT_EQ(console->Descriptor(), -1);  // a key wait no longer polls it
}

TEST(LinuxConsole, WhatIsNotATerminalIsRefused) {
  std::string why;
  EXPECT_EQ(Console::Open("/dev/null", &why), nullptr);
  EXPECT_NE(why.find("not a terminal"), std::string::npos) << why;
  EXPECT_EQ(Console::Open("/nonexistent/tty", &why), nullptr);
  EXPECT_NE(why.find("/nonexistent/tty"), std::string::npos) << why;
}

}  // namespace
}  // namespace echoreq
