/*
 * Checks a door's line to its caller on real kernel objects: ptys, pipes, sockets, TCP and a
 * serial device. An opener function builds a Rig, which pairs the Line under test with the
 * descriptors of the far end; tests write or read the far end and compare it with what the Line
 * reads or sends. The parameterized tests run the same expectations over the whole table of
 * backends, while the plain tests cover termios handling, port names, open errors and hang-up.
 * Signal flags are shared by the whole process, so tests that raise signals clear them before they
 * end.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/linux_line.h"
#include "platform/linux_signals.h"

namespace echoreq {
namespace {

using namespace std::string_literals;
using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Milliseconds the door has to notice a closed far end, the limit in
// FarEndClosedIsCarrierLostWithinATick.
constexpr int kTickMs = 55;

// A door line on real descriptors and the far end the caller holds.
struct Rig {
  std::unique_ptr<Line> line;
  int far_read = -1;          // what the door sends arrives here
  int far_write = -1;         // what is written here arrives at the door
  std::vector<int> door_fds;  // closed at the end of the test

  Rig() = default;
  // The destructor closes descriptors, so a move has to leave -1 in the source; otherwise both
  // objects would close the same numbers, and the second close could hit a descriptor opened in
  // between.
  Rig(Rig&& other) noexcept
      : line(std::move(other.line)),
        far_read(std::exchange(other.far_read, -1)),
        far_write(std::exchange(other.far_write, -1)),
        door_fds(std::move(other.door_fds)) {
    // A moved-from vector is only promised to be valid, not empty, so it is emptied here before
    // the other destructor walks it.
    other.door_fds.clear();
  }

  // Can be called in mid-test and again from the destructor: the fields go back to -1, so the
  // second call does nothing. A pty or socket uses one descriptor for both directions and must be
  // closed once, hence the comparison.
  void CloseFar() {
    if (far_read >= 0) ::close(far_read);
    if (far_write >= 0 && far_write != far_read) ::close(far_write);
    far_read = far_write = -1;
  }
  ~Rig() {
    // The line closes first, while its descriptors are still open: closing a terminal line puts
    // the old settings back, which needs the descriptor.
    if (line) line->Close();
    CloseFar();
    for (int fd : door_fds) ::close(fd);
  }
};

// Everything the far end can read within `ms`, until `want` bytes came.
std::string ReadFar(int fd, std::size_t want, int ms = 2000) {
  // Reads in blocks, so the result can be longer than `want`. An equality check on it therefore
  // also catches surplus bytes that arrived together with the expected ones.
  std::string got;
  const auto deadline = SteadyClock::now() + Ms(ms);
  while (got.size() < want && SteadyClock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Short waits keep the deadline in force even when nothing ever arrives; an interrupted poll
    // is simply tried again.
    if (::poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of file or an error, such as the one a pty master reports once its slave is closed. What
    // came before it is still returned.
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Everything goes out in a single write before the door reads, so `bytes` must fit into the
// kernel's buffer. A failed ASSERT leaves only this helper; the test itself runs on.
void WriteFar(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// What the door reads within `ms`, until `want` bytes came.
std::string ReadDoor(Line& line, std::size_t want, int ms = 2000) {
  // Takes one byte at a time and stops at exactly `want`, so later input stays with the line for
  // the next call. The tests rely on that when they read one key and then look at the line's
  // state.
  std::string got;
  const auto deadline = SteadyClock::now() + Ms(ms);
  while (got.size() < want && SteadyClock::now() < deadline) {
    // CharsWaiting is asked before each poll because bytes the line has already taken in no longer
    // make its descriptor readable.
    if (!line.CharsWaiting()) {
      pollfd p{line.PollDescriptor(), POLLIN, 0};
      // A negative descriptor means there is nothing left to wait for, as after carrier loss, so
      // waiting out the deadline would be pointless.
      if (p.fd < 0) break;
      ::poll(&p, 1, 20);
      continue;
    }
    got.push_back(static_cast<char>(line.Read()));
  }
  return got;
}

// The master is the far end in both directions and the slave serves as both the door's input and
// output, as when a host starts a door on a terminal.
Rig PtyStdio(bool telnet, const LineTuning& tuning = {}) {
  Rig rig;
  int master = -1, slave = -1;
  EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  rig.far_read = rig.far_write = master;
  rig.door_fds = {slave};
  rig.line = OpenStreamLine(slave, slave, telnet, tuning);
  return rig;
}

// Two one-way pipes. This is the backend where the far end has different descriptors for reading
// and writing, and where the door's input and output can fail separately.
Rig PipeStdio(bool telnet, const LineTuning& tuning = {}) {
  Rig rig;
  int to_door[2], from_door[2];
  EXPECT_EQ(::pipe(to_door), 0);
  EXPECT_EQ(::pipe(from_door), 0);
  rig.far_write = to_door[1];
  rig.far_read = from_door[0];
  rig.door_fds = {to_door[0], from_door[1]};
  rig.line = OpenStreamLine(to_door[0], from_door[1], telnet, tuning);
  return rig;
}

Rig SocketPair(bool telnet, const LineTuning& tuning = {}) {
  Rig rig;
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  rig.far_read = rig.far_write = fds[1];
  rig.door_fds = {fds[0]};
  const LineRequest request{LineRequest::Socket{fds[0]}, telnet};
  rig.line = OpenLinuxLine(request, tuning);
  return rig;
}

// A listening socket on a free loopback port; its port in `port`.
int Listener(int& port) {
  // The port in `address` stays zero, which lets the kernel pick a free one at bind; getsockname
  // then reports which it was. Concurrent test runs thus do not fight over a fixed port.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listener, 1), 0);
  EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  port = ntohs(address.sin_port);
  return listener;
}

Rig LoopbackTcp(bool telnet, const LineTuning& tuning = {}) {
  Rig rig;
  int port = 0;
  const int listener = Listener(port);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  // Connecting before accepting works in one thread because the kernel completes the connection in
  // the listener's backlog; accept only collects it.
  EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int server = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  rig.far_read = rig.far_write = client;
  rig.door_fds = {server};
  const LineRequest request{LineRequest::Socket{server}, telnet};
  rig.line = OpenLinuxLine(request, tuning);
  return rig;
}

// The door connects to a port the host listens on.
Rig ConnectToHost(bool telnet, const LineTuning& tuning = {}) {
  Rig rig;
  int port = 0;
  const int listener = Listener(port);
  const LineRequest request{LineRequest::Connect{"localhost", port}, telnet};
  // The door's connect returns before accept is called, again thanks to the backlog. The door
  // creates its own socket here, so door_fds stays empty.
  rig.line = OpenLinuxLine(request, tuning);
  rig.far_read = rig.far_write = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  return rig;
}

Rig SerialOnPty(bool telnet, const LineTuning& tuning = {}) {
  Rig rig;
  int master = -1, slave = -1;
  char name[128];
  EXPECT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  rig.far_read = rig.far_write = master;
  rig.door_fds = {slave};  // held open so that the device stays there
  const LineRequest request{LineRequest::Serial{.device = name, .handshake = Handshake::kNone},
                            telnet};
  rig.line = OpenLinuxLine(request, tuning);
  return rig;
}

// Default arguments are lost when a function is stored in std::function, so tests must pass both
// values, with {} for ordinary tuning.
struct Backend {
  const char* name;
  std::function<Rig(bool, const LineTuning&)> open;
};

// The names also become the test names, so they must stay distinct after every character other
// than a letter or digit has turned into an underscore.
const Backend kBackends[] = {
    {"pty as standard streams", PtyStdio},
    {"pipe pair", PipeStdio},
    {"socket pair", SocketPair},
    {"loopback TCP", LoopbackTcp},
    {"connection the door makes", ConnectToHost},
    {"serial device on a pty", SerialOnPty},
};

// 268 bytes: the 256 values in order, then twelve more with ESC pairs and line ends. The `s`
// suffix matters, since without it the literal would stop at its final NUL.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // What a console would read as ALT keys is plain text on the line.
  return bytes + "\x1bh\x1bj\x1bx\x1b-\r\n\r\0"s;
}

class LineBackend : public ::testing::TestWithParam<Backend> {
 protected:
  // A signal flag left by an earlier test would look like carrier loss on a fresh line, so the
  // flags are cleared before each one. The handlers are installed anew each time, so installing
  // them must be repeatable.
  void SetUp() override {
    InstallSignalHandlers();
    ClearSignalFlags();
  }
};

TEST_P(LineBackend, BytesPassBothWaysUnchanged) {
  Rig rig = GetParam().open(false, {});
  const std::string bytes = AllBytes();
  WriteFar(rig.far_write, bytes);
  EXPECT_EQ(ReadDoor(*rig.line, bytes.size()), bytes);
  rig.line->Send(bytes);
  rig.line->Flush();
  EXPECT_EQ(ReadFar(rig.far_read, bytes.size()), bytes);
  EXPECT_FALSE(rig.line->CarrierLost());
}

// The literals are split where a hex digit follows an escape: \x00 directly before the A of ANSI
// would be read as one longer escape.
TEST_P(LineBackend, TelnetFilterOnEveryBackend) {
  Rig rig = GetParam().open(true, {});
  // A telnet client's opening negotiations and a subnegotiation around keys.
  WriteFar(rig.far_write,
           "\xff\xfd\x01\xff\xfb\x03\xff\xfb\x18\xff\xfa\x18\x00"
           "ANSI\xff\xf0"
           "a\xff\xff"
           "b\r\n\xff\xfe\x22"
           "c\r\0"s);
  // Six bytes remain of all that: a, one 255 from the doubled pair, b, CR, c, CR. Both CR LF and
  // CR NUL arrive as a single CR.
  EXPECT_EQ(ReadDoor(*rig.line, 6),
            "a\xff"
            "b\rc\r"s);
  // Nothing may trail the last CR: its NUL has to be swallowed and not show up as a key.
  EXPECT_FALSE(rig.line->CharsWaiting());
  rig.line->Send("x\xffy"s);
  rig.line->Flush();
  // The door's opening requests, its refusal of the terminal type offered
  // (echo and go-ahead were answers), then the data with its 255 doubled.
  const std::string opening = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03"s;
  const std::string refusal = "\xff\xfe\x18"s;
  const std::string data = "x\xff\xffy"s;
  EXPECT_EQ(ReadFar(rig.far_read, opening.size() + refusal.size() + data.size()),
            opening + refusal + data);
}

TEST_P(LineBackend, TelnetMeasuresTheRoundTripFromItsOpeningToTheFirstAnswer) {
  // Without telnet there is no question the client would answer, so no round trip can be known.
  EXPECT_EQ(GetParam().open(false, {}).line->RoundTripTime().state, RoundTrip::State::kUnknown);

  Rig rig = GetParam().open(true, {});
  EXPECT_EQ(rig.line->RoundTripTime().state, RoundTrip::State::kPending);
  // Taken before the flush, so that the span up to `answered` encloses the one the door measures.
  const auto sent = SteadyClock::now();
  rig.line->Flush();
  const std::string opening = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03"s;
  ASSERT_EQ(ReadFar(rig.far_read, opening.size()), opening);
  // A request of the client's own is no answer; DO ECHO is.
  WriteFar(rig.far_write, "\xff\xfb\x18k"s);
  // The key behind the negotiation serves as a marker: once it has been read, the door has also
  // processed the bytes in front of it, so the state can be checked without a sleep.
  EXPECT_EQ(ReadDoor(*rig.line, 1), "k");
  EXPECT_EQ(rig.line->RoundTripTime().state, RoundTrip::State::kPending);
  WriteFar(rig.far_write, "\xff\xfd\x01m"s);
  EXPECT_EQ(ReadDoor(*rig.line, 1), "m");
  const auto answered = SteadyClock::now();
  const RoundTrip measured = rig.line->RoundTripTime();
  EXPECT_EQ(measured.state, RoundTrip::State::kMeasured);
  EXPECT_GE(measured.milliseconds, 0);
  // The cast cuts off fractions, so one millisecond is added: a span of 4.3 ms counts as 4 and
  // allows a measurement of up to 5.
  EXPECT_LE(measured.milliseconds, std::chrono::duration_cast<Ms>(answered - sent).count() + 1);
  // Later answers change nothing.
  WriteFar(rig.far_write, "\xff\xfb\x03n"s);
  EXPECT_EQ(ReadDoor(*rig.line, 1), "n");
  EXPECT_EQ(rig.line->RoundTripTime().milliseconds, measured.milliseconds);
}

TEST_P(LineBackend, PurgeDropsTheDoorsTextButNotItsTelnetRequests) {
  Rig rig = GetParam().open(true, {});
  // The closing 255 takes two bytes on a telnet line. The purge has to remove both, or a stray one
  // would appear between the opening and the kept text.
  rig.line->Send("dropped\xff");
  rig.line->PurgeOutput();
  rig.line->Send("kept");
  rig.line->Flush();
  const std::string opening = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03"s;
  EXPECT_EQ(ReadFar(rig.far_read, opening.size() + 4), opening + "kept");
}

TEST_P(LineBackend, FarEndClosedIsCarrierLostWithinATick) {
  Rig rig = GetParam().open(false, {});
  EXPECT_FALSE(rig.line->CarrierLost());
  rig.CloseFar();
  const auto start = SteadyClock::now();
  // Polls without sleeping, so the test measures the line's own delay and not the scheduler's.
  while (!rig.line->CarrierLost() && SteadyClock::now() - start < Ms(kTickMs)) {
  }
  EXPECT_TRUE(rig.line->CarrierLost());
  // A hung-up descriptor is ready at once on every poll, so a wait that kept using it would spin.
  EXPECT_EQ(rig.line->PollDescriptor(), -1);  // a key wait no longer wakes for it
}

// Writing to a pipe or socket whose reader has gone raises SIGPIPE unless that is suppressed, and
// its default action ends the process. The test therefore also fails if such a send is not
// guarded.
TEST_P(LineBackend, SendToAVanishedCallerReturnsPromptly) {
  Rig rig = GetParam().open(false, {});
  rig.CloseFar();
  const auto start = SteadyClock::now();
  for (int i = 0; i < 100; ++i) rig.line->Send(std::string(4096, 'x'));
  EXPECT_LT(SteadyClock::now() - start, Ms(500));
  EXPECT_TRUE(rig.line->CarrierLost());
}

TEST_P(LineBackend, SendToAStuckCallerGivesUp) {
  LineTuning tuning;
  // A short stall limit keeps the test quick; the 3000 ms checked below leave ample room for it on
  // a slow machine.
  tuning.stall_timeout_ms = 200;
  Rig rig = GetParam().open(false, tuning);
  const auto start = SteadyClock::now();
  // Far more than any kernel buffer holds, and the far end never reads.
  for (int i = 0; i < 64 && !rig.line->CarrierLost(); ++i)
    rig.line->Send(std::string(256 * 1024, 'x'));
  EXPECT_LT(SteadyClock::now() - start, Ms(3000));
  EXPECT_TRUE(rig.line->CarrierLost());
}

TEST_P(LineBackend, FloodIsHeldBackAtTheBoundAndTakenWithoutLoss) {
  LineTuning tuning;
  tuning.receive_bound = 16 * 1024;
  Rig rig = GetParam().open(false, tuning);
  constexpr std::size_t kTotal = 10 * 1024 * 1024;
  // Repeats every 251 bytes, a length that divides no power of two. If a block of 4096 bytes were
  // lost or swapped, the following bytes would no longer match.
  auto pattern = [](std::size_t i) { return static_cast<char>((i * 7) % 251); };
  // Written by the writer thread while the test thread reads it below, hence atomic.
  std::atomic<std::size_t> written{0};
  std::thread writer([&] {
    std::string chunk(8192, 0);
    for (std::size_t done = 0; done < kTotal;) {
      for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = pattern(done + i);
      const ssize_t n = ::write(rig.far_write, chunk.data(), std::min(chunk.size(), kTotal - done));
      if (n <= 0) return;
      // A write may be short, so progress follows the count returned and the next chunk is
      // generated afresh from that offset.
      done += static_cast<std::size_t>(n);
      written = done;
    }
  });
  // While the door is busy elsewhere it keeps polling, but takes no more than
  // its bound: the rest waits with the kernel and the writer is held back.
  for (int i = 0; i < 20; ++i) {
    rig.line->CharsWaiting();
    rig.line->CarrierLost();
    std::this_thread::sleep_for(Ms(5));
  }
  // About 100 ms of polling has passed. If the line took in everything offered, the writer could
  // have finished by now.
  EXPECT_LT(written.load(), kTotal);
  std::size_t got = 0;
  bool intact = true;
  const auto deadline = SteadyClock::now() + std::chrono::seconds(60);
  while (got < kTotal && SteadyClock::now() < deadline) {
    if (!rig.line->CharsWaiting()) {
      pollfd p{rig.line->PollDescriptor(), POLLIN, 0};
      ::poll(&p, 1, 10);
      continue;
    }
    const int byte = rig.line->Read();
    // Read returns an int from 0 to 255, while plain char may be signed; the cast makes values
    // above 127 comparable with the pattern.
    intact = intact && static_cast<char>(byte) == pattern(got);
    ++got;
  }
  writer.join();
  EXPECT_EQ(got, kTotal);
  EXPECT_TRUE(intact);
}

// A telnet caller who makes the door answer without end and reads nothing:
// once the answers wait for room, the door takes no more of what it sends,
// so the caller is held back by the kernel, not by the door's memory.
TEST(TelnetLine, ACallerWhoDoesNotReadItsAnswersIsNoLongerRead) {
  // A plain TEST does not go through the fixture's SetUp, so the signal state is prepared here.
  InstallSignalHandlers();
  ClearSignalFlags();
  LineTuning tuning;
  tuning.stall_timeout_ms = 300;
  Rig rig = SocketPair(true, tuning);
  // DO ECHO and DONT ECHO in turn: each one changes the option, each one is
  // answered.
  std::string requests;
  for (int i = 0; i < 4096; ++i) requests += "\xff\xfd\x01\xff\xfe\x01"s;
  ::fcntl(rig.far_write, F_SETFL, O_NONBLOCK);
  std::atomic<bool> door_done{false};
  std::atomic<std::size_t> written{0};
  // The far end is non-blocking so that this thread gets back to check door_done; stuck in a
  // blocking write, it could not be joined.
  std::thread caller([&] {
    while (!door_done) {
      const ssize_t n = ::write(rig.far_write, requests.data(), requests.size());
      if (n > 0) written += static_cast<std::size_t>(n);
      // EAGAIN only means that the kernel's buffer is full, so it tries again shortly. Any other
      // error means the connection is gone.
      if (n < 0 && errno != EAGAIN) return;
      if (n < 0) std::this_thread::sleep_for(Ms(1));
    }
  });
  const auto start = SteadyClock::now();
  // The test only asks for input and sends no text, so whatever stalls the line is its own telnet
  // answers.
  while (!rig.line->CarrierLost() && SteadyClock::now() - start < Ms(5000))
    rig.line->CharsWaiting();
  door_done = true;
  caller.join();
  // The door gave up the stuck caller, and took in little more than the
  // kernel's buffers hold both ways.
  EXPECT_TRUE(rig.line->CarrierLost());
  // The caller sent nothing but option requests, so no key may come out of them.
  EXPECT_FALSE(rig.line->CharsWaiting());
  // The limit is 4 MiB. A door that kept reading would let the count grow for as long as the loop
  // runs.
  EXPECT_LT(written.load(), std::size_t{4} << 20);
}

// The far end stays open, so only the signal can account for the lost carrier. raise returns after
// the handler has run in this thread, so the flag is already set at the check.
TEST_P(LineBackend, HangupSignalIsCarrierLost) {
  Rig rig = GetParam().open(false, {});
  ::raise(SIGHUP);
  EXPECT_TRUE(rig.line->CarrierLost());
  // The flag belongs to the process, not to the rig, and would otherwise outlast this test.
  ClearSignalFlags();
}

TEST_P(LineBackend, FlushInputDropsWhatWaits) {
  Rig rig = GetParam().open(false, {});
  WriteFar(rig.far_write, "old");
  // Reading the first key makes sure the text has arrived before the flush. If "ld" survived it,
  // the last check would read "ldn" instead of "new".
  ASSERT_EQ(ReadDoor(*rig.line, 1), "o");
  rig.line->FlushInput();
  WriteFar(rig.far_write, "new");
  EXPECT_EQ(ReadDoor(*rig.line, 3), "new");
}

INSTANTIATE_TEST_SUITE_P(RealDescriptors, LineBackend, ::testing::ValuesIn(kBackends),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so "pipe
                           // pair" becomes "pipe_pair".
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(StreamLine, PtyIsRawWhileOpenAndAsItWasAfterwards) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  // The flag has to be set beforehand, or finding it cleared while the line is open would prove
  // nothing.
  ASSERT_TRUE(before.c_lflag & ISIG);
  auto line = OpenStreamLine(slave, slave, false);
  termios during{};
  ::tcgetattr(slave, &during);
  // These would collect input into lines, echo it, or turn control characters into signals or
  // editing commands.
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(during.c_iflag & (ICRNL | IXON));
  EXPECT_FALSE(during.c_oflag & OPOST);
  // The caller's Ctrl-C and Ctrl-Z are keys, not signals; CR stays CR.
  WriteFar(master, "\x03\x1a\r");
  EXPECT_EQ(ReadDoor(*line, 3), "\x03\x1a\r");
  line->Close();
  termios after{};
  ::tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  ::close(master);
  ::close(slave);
}

TEST(StreamLine, RestoredBySignalBeforeClose) {
  // Without the handler the SIGTERM raised below would simply end the test program.
  InstallSignalHandlers();
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ::tcgetattr(slave, &before);
  auto line = OpenStreamLine(slave, slave, false);
  ::raise(SIGTERM);  // the handler puts the terminal back before anything else
  termios after{};
  ::tcgetattr(slave, &after);
  // Checked before Close, so the restored settings can only come from the handler.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_TRUE(TerminationSignalled());
  ClearSignalFlags();
  // Closing a line whose terminal the handler has already restored must still work.
  line->Close();
  ::close(master);
  ::close(slave);
}

TEST(SerialLine, TermiosForEachHandshakeAndRestoredAtClose) {
  struct Case {
    Handshake handshake;
    bool xon_xoff;
    bool rts_cts;
  } cases[] = {{Handshake::kNone, false, false},
               {Handshake::kXonXoff, true, false},
               {Handshake::kRtsCts, false, true},
               {Handshake::kBoth, true, true}};
  for (const auto& c : cases) {
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios before{};
    ::tcgetattr(slave, &before);
    // The line is given no speed and must keep the one it finds. The settings are written and read
    // back, so `before` holds what the kernel really accepted.
    cfsetspeed(&before, B19200);
    ::tcsetattr(slave, TCSANOW, &before);
    ::tcgetattr(slave, &before);
    auto line = OpenLinuxLine({LineRequest::Serial{.device = name, .handshake = c.handshake}});
    const int handshake = static_cast<int>(c.handshake);
    termios during{};
    ::tcgetattr(slave, &during);
    EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << handshake;
    EXPECT_FALSE(during.c_cflag & (PARENB | CSTOPB)) << handshake;
    // CLOCAL makes the terminal driver ignore the modem's carrier line.
    EXPECT_TRUE(during.c_cflag & CLOCAL) << handshake;
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B19200)) << handshake;
    EXPECT_EQ((during.c_iflag & IXON) != 0, c.xon_xoff) << handshake;
    EXPECT_EQ((during.c_iflag & IXOFF) != 0, c.xon_xoff) << handshake;
    EXPECT_EQ((during.c_cflag & CRTSCTS) != 0, c.rts_cts) << handshake;
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG)) << handshake;
    line->SetDtr(false);  // a pty has no modem lines; nothing may break
    line->SetDtr(true);
    // Lowering DTR on a serial line does not itself count as carrier loss, unlike on a socket,
    // where it cuts the connection.
    EXPECT_FALSE(line->CarrierLost());
    line->Close();
    termios after{};
    ::tcgetattr(slave, &after);
    EXPECT_EQ(after.c_cflag, before.c_cflag) << handshake;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << handshake;
    EXPECT_EQ(after.c_lflag, before.c_lflag) << handshake;
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B19200)) << handshake;
    ::close(master);
    ::close(slave);
  }
}

// A drop file's port is the serial device of its COM port, named by number
// or by the UART's base address.
TEST(SerialLine, DeviceOfEachPort) {
  // COM n is ttyS n-1, and a base address gives the same device as its number: 4 and 0x2E8 both
  // lead to /dev/ttyS3.
  const struct {
    int port;
    const char* device;
  } cases[] = {
      {1, "/dev/ttyS0"},     {2, "/dev/ttyS1"},     {4, "/dev/ttyS3"},     {5, "/dev/ttyS4"},
      {0x3F8, "/dev/ttyS0"}, {0x2F8, "/dev/ttyS1"}, {0x3E8, "/dev/ttyS2"}, {0x2E8, "/dev/ttyS3"},
  };
  for (const auto& c : cases) EXPECT_EQ(SerialDeviceOfPort(c.port), c.device) << c.port;
}

TEST(LineOpen, WhatCannotBeOpenedIsAClearError) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // A number that was valid and has been closed again. The kernel hands out the lowest free
  // number, so nothing may be opened and left open before the case that uses it.
  const int closed_fd = ::dup(pipe_fds[0]);
  ::close(closed_fd);
  struct Case {
    LineRequest request;
    const char* message;
  };
  std::vector<Case> cases = {
      {{LineRequest::Socket{pipe_fds[0]}}, "is not a socket"},
      {{LineRequest::Socket{closed_fd}}, "is not open"},
      {{LineRequest::Serial{.device = "/dev/null", .port = 1}}, "is not a serial device"},
      {{LineRequest::Serial{.device = "/nonexistent/ttyS9", .port = 1}}, "/nonexistent/ttyS9"},
      {{LineRequest::Serial{.device = {}, .descriptor = pipe_fds[1]}}, "is not a serial device"},
  };
  int port = 0;
  ::close(Listener(port));  // nothing listens there any more
  // Named and kept here because Case stores only a pointer to its characters. The system's reason
  // after the last colon is left out of the comparison.
  const std::string refused_text = "cannot connect to 127.0.0.1:" + std::to_string(port) + ": ";
  cases.push_back({{LineRequest::Connect{"127.0.0.1", port}}, refused_text.c_str()});
  // The .invalid domain is reserved and never resolves, so this case fails at the name lookup and
  // not at the connection.
  cases.push_back({{LineRequest::Connect{"no-such-host.invalid", port}},
                   "cannot connect to no-such-host.invalid:"});
  for (const auto& c : cases) {
    try {
      OpenLinuxLine(c.request);
      ADD_FAILURE() << c.message;
    } catch (const DoorError& e) {
      // Only a part of the message is required, so the wording around it may change; the error
      // number must match exactly.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(e.number(), error::kDeviceUnavailable) << e.what();
    }
  }
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(LineOpen, SocketHangUpCutsTheConnection) {
  Rig rig = SocketPair(false);
  // A socket has no DTR line, so dropping it means hanging up: the connection is cut at once,
  // without waiting for Close.
  rig.line->SetDtr(false);
  EXPECT_TRUE(rig.line->CarrierLost());
  EXPECT_EQ(ReadFar(rig.far_read, 1, 200), "");  // the caller sees end of file
}

}  // namespace
}  // namespace echoreq
