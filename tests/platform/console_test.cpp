/*
 * Drives the sysop's console through a pseudo-terminal. The test holds the master side, where it
 * types keys and collects what was drawn, while Console opens the slave side by name as it would a
 * real terminal. Terminal settings, key decoding, full and partial drawing, size changes and the
 * loss of the terminal are each judged from the outside, by settings, bytes or return values. Most
 * drawing tests empty the screen output between steps, so that each check sees only the latest
 * drawing.
 */
#include "platform/console.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/linux_signals.h"

namespace echoreq {
namespace {

// A pseudo-terminal standing in for the sysop's terminal.
struct SysopTerminal {
  int master = -1;
  int slave = -1;
  std::string name;
  termios before{};
  explicit SysopTerminal(int columns = 0, int rows = 0) {
    char buffer[128];
    EXPECT_EQ(::openpty(&master, &slave, buffer, nullptr, nullptr), 0);
    // The size is set before a test opens the console, so a small terminal is small from the
    // start.
    if (columns > 0) Resize(columns, rows);
    name = buffer;
    ::tcgetattr(slave, &before);
  }
  ~SysopTerminal() {
    // The master is -1 once a test has hung up the terminal by itself; closing the old number
    // again could hit a descriptor opened since.
    if (master >= 0) ::close(master);
    ::close(slave);
  }
  // Writes on the master side, which the console reads as typed keys. The wait lets a test ask for
  // the keys right afterwards.
  void Type(const std::string& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Until the bytes have crossed the pty.
    pollfd p{slave, POLLIN, 0};
    ::poll(&p, 1, 1000);
  }
  // Collects output until nothing has come for 100 ms, so an empty result means that nothing was
  // drawn. It also uses the output up, and the next call returns only what is newer.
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
  void Resize(int columns, int rows) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
  }
  // Settings belong to the terminal and not to a descriptor, so the test's own slave descriptor
  // shows what the console set through its separate one.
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
    // Raw means no line editing, no echo and no signals from keys.
    EXPECT_FALSE(tty.Now().c_lflag & (ICANON | ECHO | ISIG));
    console->Suspend();  // as for the shell
    EXPECT_EQ(tty.Now().c_lflag, tty.before.c_lflag);
    console->Resume();
    EXPECT_FALSE(tty.Now().c_lflag & ICANON);
  }
  // The console was destroyed at the end of the block above, which must put back the settings
  // saved before it opened.
  EXPECT_EQ(tty.Now().c_lflag, tty.before.c_lflag);
  EXPECT_EQ(tty.Now().c_iflag, tty.before.c_iflag);
  EXPECT_EQ(tty.Now().c_oflag, tty.before.c_oflag);
}

TEST(LinuxConsole, KeysAreDecoded) {
  SysopTerminal tty;
  auto console = Console::Open(tty.name);
  ASSERT_NE(console, nullptr);
  // ESC directly followed by a letter is how a terminal sends Alt with that key. Keys without a
  // character come back as negative scan codes.
  tty.Type("\x1bh");
  EXPECT_TRUE(console->BiosKeyWaiting());
  EXPECT_TRUE(console->AltHeld());
  EXPECT_EQ(console->BiosReadKey(), -scan::kAltH);
  // One write holds three keys: the cursor-up sequence, a plain letter and Ctrl-C. They must come
  // out one by one and in order.
  tty.Type("\x1b[Aq\x03");
  EXPECT_EQ(console->BiosReadKey(), -scan::kUp);
  EXPECT_FALSE(console->AltHeld());
  EXPECT_EQ(console->BiosReadKey(), 'q');
  EXPECT_EQ(console->BiosReadKey(), 3);  // Ctrl-C is a key here too
  // No key left gives 0 and does not wait.
  EXPECT_EQ(console->BiosReadKey(), 0);
}

TEST(LinuxConsole, LoneEscCountsOnceTheConsoleIsQuiet) {
  SysopTerminal tty;
  auto console = Console::Open(tty.name);
  ASSERT_NE(console, nullptr);
  tty.Type("\x1b");
  EXPECT_FALSE(console->BiosKeyWaiting());  // the rest of a sequence may follow
  // The extra 15 ms keep the check clear of the limit itself.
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
  // Only this one cell changes, yet the older text is expected again below, which shows that
  // Resume() forces a full drawing.
  cells.Put(1, 1, 'x', 7);
  console->Present(cells);
  EXPECT_NE(tty.Screen().find("Sysop view"), std::string::npos);  // drawn in full
}

TEST(LinuxConsole, SmallTerminalShowsTheSizeNeededUntilItGrows) {
  SysopTerminal tty(60, 20);
  auto console = Console::Open(tty.name);
  ASSERT_NE(console, nullptr);
  VideoCells cells;
  cells.WriteAt("Sysop view", 3, 5, 7);
  console->Present(cells);
  std::string screen = tty.Screen();
  EXPECT_NE(screen.find("echoreq needs 80 x 25; this console is 60 x 20"), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Sysop view"), std::string::npos);
  // A changed cell must not repeat the notice while the size stays the same.
  cells.Put(1, 1, 'x', 7);
  console->Present(cells);  // still too small: nothing more
  EXPECT_EQ(tty.Screen(), "");

  tty.Resize(30, 40);  // tall enough, too narrow: the line cut to the width
  console->Present(cells);
  screen = tty.Screen();
  // The expected text is exactly 30 characters, the new width; one character more would be "this
  // con", which must not appear.
  EXPECT_NE(screen.find("echoreq needs 80 x 25; this co"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("this con"), std::string::npos) << screen;

  tty.Resize(120, 40);  // large enough: cleared, and everything drawn
  console->Present(cells);
  screen = tty.Screen();
  // Searching backwards from position 0 can match only at the start, so the output must begin with
  // the attribute reset, cursor home and clear screen.
  EXPECT_EQ(screen.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u) << screen;
  EXPECT_NE(screen.find("Sysop view"), std::string::npos);
  // The cursor is sent to row 25, so the drawing reaches the last row.
  EXPECT_NE(screen.find("\x1b[25;1H"), std::string::npos);
}

TEST(LinuxConsole, ResizeSignalRedrawsEverything) {
  // By default SIGWINCH is ignored, so without the handlers the signal raised below would have no
  // effect.
  InstallSignalHandlers();
  SysopTerminal tty(80, 25);
  auto console = Console::Open(tty.name);
  ASSERT_NE(console, nullptr);
  VideoCells cells;
  cells.WriteAt("Sysop view", 3, 5, 7);
  console->Present(cells);
  // Uses up the first drawing, so that the next check can only find the text if it was drawn
  // again.
  tty.Screen();
  ::raise(SIGWINCH);  // the same size: a terminal may still have lost its picture
  console->Present(cells);
  EXPECT_NE(tty.Screen().find("Sysop view"), std::string::npos);
  console->Present(cells);
  EXPECT_EQ(tty.Screen(), "");
}

TEST(LinuxConsole, CoalescedDrawingWaitsForTheFrameThenTheCompleteOneDrawsAll) {
  SysopTerminal tty(80, 25);
  auto console = Console::Open(tty.name);
  ASSERT_NE(console, nullptr);
  // With a frame of an hour, the second drawing cannot fall due during the test, however slow the
  // machine is.
  console->SetFrame(std::chrono::hours(1));
  VideoCells cells;
  cells.WriteAt("first", 3, 5, 7);
  console->PresentCoalesced(cells);  // nothing drawn for a frame: at once
  EXPECT_NE(tty.Screen().find("first"), std::string::npos);
  cells.WriteAt("second", 4, 5, 7);
  console->PresentCoalesced(cells);  // within the frame: held back
  EXPECT_EQ(tty.Screen(), "");
  cells.WriteAt("third", 5, 5, 7);
  // Present() does not wait for the frame, and it must bring the change held back before as well
  // as the new one.
  console->Present(cells);  // as before a key wait
  const std::string screen = tty.Screen();
  EXPECT_NE(screen.find("second"), std::string::npos) << screen;
  EXPECT_NE(screen.find("third"), std::string::npos) << screen;
}

TEST(LinuxConsole, TerminalGoneLeavesTheDoorHeadless) {
  SysopTerminal tty;
  auto console = Console::Open(tty.name);
  ASSERT_NE(console, nullptr);
  ::close(tty.master);
  // Keeps the destructor from closing the same number again.
  tty.master = -1;
  // This call meets the hang-up, and Descriptor() is asked only afterwards.
  EXPECT_FALSE(console->BiosKeyWaiting());
  EXPECT_EQ(console->Descriptor(), -1);  // a key wait no longer polls it
}

TEST(LinuxConsole, WhatIsNotATerminalIsRefused) {
  std::string why;
  // A refusal gives a null pointer and puts the reason into why.
  EXPECT_EQ(Console::Open("/dev/null", &why), nullptr);
  EXPECT_NE(why.find("not a terminal"), std::string::npos) << why;
  EXPECT_EQ(Console::Open("/nonexistent/tty", &why), nullptr);
  EXPECT_NE(why.find("/nonexistent/tty"), std::string::npos) << why;
}

}  // namespace
}  // namespace echoreq
