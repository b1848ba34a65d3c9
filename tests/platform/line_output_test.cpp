// What the door sends on a pseudo-terminal line, through the real machine's
// waits: sequences of texts, prompts, pauses, purges and the close, against
// a caller on the pty's other end who answers each prompt only once it has
// read it. Nothing may be lost, reordered, or held back past a key wait or
// a pause; a caller who hangs up while a large block is on its way ends the
// sending at once.
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux_line.h"
#include "platform/linux_machine.h"
#include "platform/linux_signals.h"

namespace echoreq {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// The caller: reads everything; answers each prompt with its key once the
// prompt has arrived; hangs up after `hang_up_after` bytes if asked to.
class Caller {
 public:
  Caller(int fd, std::vector<std::pair<std::string, std::string>> answers,
         std::size_t hang_up_after)
      : fd_(fd), answers_(std::move(answers)), hang_up_after_(hang_up_after) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Caller() { Stop(); }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::string Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Waits until `size` bytes came (or `ms` passed).
  std::string ReceivedAtLeast(std::size_t size, int ms) {
    const auto deadline = SteadyClock::now() + Ms(ms);
    while (SteadyClock::now() < deadline) {
      if (Received().size() >= size) break;
      std::this_thread::sleep_for(Ms(5));
    }
    return Received();
  }
  bool HungUp() const { return hung_up_; }

 private:
  void Run() {
    std::size_t next = 0;
    std::size_t searched = 0;
    char buffer[65536];
    while (!stop_ && !hung_up_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(n));
      while (next < answers_.size()) {
        const auto at = received_.find(answers_[next].first, searched);
        if (at == std::string::npos) break;
        searched = at + answers_[next].first.size();
        const std::string& key = answers_[next++].second;
        EXPECT_EQ(::write(fd_, key.data(), key.size()), static_cast<ssize_t>(key.size()));
      }
      if (received_.size() >= hang_up_after_) {
        ::close(fd_);  // the caller's terminal goes away
        hung_up_ = true;
      }
    }
  }

  int fd_;
  std::vector<std::pair<std::string, std::string>> answers_;
  std::size_t hang_up_after_;
  std::thread thread_;
  std::mutex mutex_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hung_up_{false};
};

enum class Op {
  kText,    // one send
  kLines,   // `count` sends of a listing line
  kPrompt,  // a send, then a key wait for the caller's answer
  kPause,   // a pause of `count` ticks
  kPurge,   // what is not yet sent is dropped
  kWork,    // `count` ms of work that only looks at the carrier now and then
  kClose,   // the end of the call
};

struct Step {
  Op op;
  std::string text;  // kText, kPrompt: what is sent; kPrompt: its answer follows
  int count = 0;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

Step Text(std::string text) {
  return {Op::kText, std::move(text)};
}
Step Lines(int count) {
  return {Op::kLines, {}, count};
}
Step Prompt(std::string text) {
  return {Op::kPrompt, std::move(text)};
}
Step Pause(int ticks) {
  return {Op::kPause, {}, ticks};
}
Step Work(int ms) {
  return {Op::kWork, {}, ms};
}
Step Purge() {
  return {Op::kPurge};
}
Step Close() {
  return {Op::kClose};
}

std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// A door on the pty slave, headless, as under a host.
struct DoorOnPty {
  DoorOnPty() {
    InstallSignalHandlers();
    ClearSignalFlags();
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    machine.SetLine(OpenStreamLine(slave, slave, false));
  }
  ~DoorOnPty() {
    machine.line().Close();
    ::close(slave);
    if (master >= 0) ::close(master);
  }

  // Waits for a key as a key wait does; the key, or "" after `ms`.
  std::string WaitForKey(int ms) {
    const auto deadline = SteadyClock::now() + Ms(ms);
    while (SteadyClock::now() < deadline) {
      if (machine.line().CharsWaiting())
        return std::string(1, static_cast<char>(machine.line().Read()));
      machine.WaitForInput();
    }
    return {};
  }

  LinuxMachine machine{LinuxMachineOptions{}};
  int master = -1;
  int slave = -1;
};

// "" when `got` is `want`; otherwise where they part, briefly.
std::string Difference(const std::string& want, const std::string& got) {
  if (want == got) return {};
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  return "sent " + std::to_string(want.size()) + " bytes, the caller got " +
         std::to_string(got.size()) + ", first difference at " + std::to_string(at) + ": " +
         "sent \"" + want.substr(at, 24) + "\", got \"" + got.substr(at, 24) + "\"";
}

std::string ListingLine(int n) {
  char line[64];
  std::snprintf(line, sizeof line, "ECHO%06d            line %d of the listing\r\n", n, n);
  return line;
}

TEST(LineOutput, NothingLostReorderedOrHeldPastAWait) {
  const Sequence sequences[] = {
      {"a prompt after a few bytes", {Text("Hello\r\n"), Prompt("Your choice? "), Close()}},
      {"a listing, then its prompt", {Lines(5000), Prompt("ENTER to continue: "), Close()}},
      {"key echo: each key shown before the next is awaited",
       {Prompt("A"), Prompt("B"), Prompt("C"), Prompt("D"), Prompt("E"), Prompt("F"), Prompt("G"),
        Prompt("H"), Close()}},
      {"more than the terminal holds, then a prompt",
       {Lines(40000), Prompt("More? "), Lines(10), Prompt("Again? "), Close()}},
      {"every byte value", {Text(AllByteValues()), Prompt("Choice <?> "), Close()}},
      {"a pause shows what came before it",
       {Text("Request sent.\r\n"), Pause(2), Lines(300), Pause(2), Close()}},
      {"a purge drops only what is not yet sent",
       {Text("kept "), Prompt("first? "), Text("dropped "), Purge(), Text("after "),
        Prompt("second? "), Close()}},
      {"the close sends what is left", {Lines(2000), Text("Returning to BBS..."), Close()}},
      {"text before long work reaches the caller during it",
       {Text("Checking name"), Work(300), Text("found"), Close()}},
  };
  for (const auto& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    DoorOnPty door;
    std::vector<std::pair<std::string, std::string>> answers;
    for (const Step& step : sequence.steps)
      if (step.op == Op::kPrompt) answers.emplace_back(step.text, "k");
    Caller caller(door.master, answers, std::string::npos);
    std::string expected;
    int line_number = 0;
    for (const Step& step : sequence.steps) {
      Line& line = door.machine.line();
      switch (step.op) {
        case Op::kText:
          line.Send(step.text);
          expected += step.text;
          break;
        case Op::kLines:
          for (int i = 0; i < step.count; ++i) {
            const std::string text = ListingLine(++line_number);
            line.Send(text);
            expected += text;
          }
          break;
        case Op::kPrompt:
          line.Send(step.text);
          expected += step.text;
          // The caller answers only what it has seen.
          EXPECT_EQ(door.WaitForKey(5000), "k") << "no answer to " << step.text;
          break;
        case Op::kPause:
          door.machine.clock().DelayTicks(step.count);
          // Sent before the pause began: the caller has had it all along.
          EXPECT_EQ(caller.Received().size(), expected.size());
          break;
        case Op::kWork: {
          const auto end = SteadyClock::now() + Ms(step.count);
          while (SteadyClock::now() < end) {
            line.CarrierLost();
            std::this_thread::sleep_for(Ms(1));
          }
          EXPECT_EQ(caller.Received().size(), expected.size());
          break;
        }
        case Op::kPurge:
          line.PurgeOutput();
          expected.erase(expected.rfind("dropped "));
          break;
        case Op::kClose:
          line.Close();
          break;
      }
    }
    EXPECT_EQ(Difference(expected, caller.ReceivedAtLeast(expected.size(), 5000)), "");
  }
}

TEST(LineOutput, CallerWhoHangsUpMidFlushEndsTheSendingAtOnce) {
  DoorOnPty door;
  Caller caller(door.master, {}, 100 * 1024);
  door.master = -1;  // the caller closes it
  std::string expected;
  const auto start = SteadyClock::now();
  for (int n = 1; n <= 200000 && !door.machine.line().CarrierLostKnown(); ++n) {
    const std::string text = ListingLine(n);
    door.machine.line().Send(text);
    expected += text;
  }
  door.machine.line().Flush();
  const auto took = SteadyClock::now() - start;
  caller.Stop();
  EXPECT_TRUE(caller.HungUp());
  EXPECT_TRUE(door.machine.line().CarrierLostKnown());
  EXPECT_TRUE(door.machine.line().CarrierLost());
  // Far sooner than the ten seconds a stuck caller is given.
  EXPECT_LT(took, Ms(3000));
  // What the caller got before it went is the start of what was sent, in order.
  const std::string received = caller.Received();
  EXPECT_GE(received.size(), 100u * 1024);
  EXPECT_EQ(Difference(expected.substr(0, received.size()), received), "");
  // The door notices and goes on without waiting.
  const auto after = SteadyClock::now();
  door.machine.line().Send("more\r\n");
  door.machine.line().Close();
  EXPECT_LT(SteadyClock::now() - after, Ms(100));
}

}  // namespace
}  // namespace echoreq
