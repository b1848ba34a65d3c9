// The look for the uplinks' answers at the start of a call, in a netmail
// directory holding 10,000 old messages against one holding none, the two
// sides alternating round by round, each timed alone. Both hold the answer
// the look must find (and each round checks that it found it, and nothing
// else):
//
//   first_look  no mark for the directory (the marks file gone) while a
//               request is open: the look seeks what was written since the
//               request, from the highest number down;
//   unchanged   the mark set and the directory unchanged since;
//   one_new     the mark set and one new answer since, for a new request.
//
// "added_ms" is the mean time the old messages add to a look, "vs_empty" the
// ratio of the mean times, "empty_us" the reference's mean.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/network_record.h"
#include "requests/answers.h"
#include "requests/request_log.h"

namespace echoreq {
namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

constexpr LocalDateTime kNow{2026, 12, 24, 9, 0, 0};
constexpr int kOldMessages = 10000;

void PutWord(std::string& bytes, std::size_t at, int value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// A stored message as crashmail writes an answer: the header at its
// offsets, the addresses in its words, the text and its NUL.
std::string Answer(const std::string& to, const std::string& text) {
  std::string m(190, '\0');
  const auto put = [&m](std::size_t at, const std::string& value) {
    m.replace(at, value.size(), value);
  };
  put(0, "Uplink Sysop");
  put(36, to);
  put(72, "AreaFix response");
  put(144, "24 Dec 26  08:00:00");
  PutWord(m, 166, 150);  // to 21:3/150
  PutWord(m, 168, 100);  // from 21:1/100
  PutWord(m, 172, 1);
  PutWord(m, 174, 3);
  PutWord(m, 176, 21);
  PutWord(m, 178, 21);
  return m + text + '\0';
}

void SetTime(const std::string& path, std::chrono::seconds ago) {
  const auto when = std::chrono::system_clock::now() - ago;
  const auto since = when.time_since_epoch();
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec =
      static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// One side: a home with its request log and marks, and its netmail
// directory with `old` old messages.
struct Side {
  explicit Side(int old) {
    char pattern[] = "/tmp/bench-ans.XXXXXX";
    root = std::string(::mkdtemp(pattern)) + "/";
    netmail = root + "nm/";
    fs::create_directories(netmail);
    network.UplinkAddress = {21, 1, 100, 0};
    network.OwnAddress = {21, 3, 150, 0};
    network.NetworkName = FixedWidth("HarbourNet", 40);
    network.NetmailPath = FixedWidth(netmail, 40);
    // Old mail: answers to other callers, and to this one for other areas.
    for (int n = 2; n < old + 2; ++n) {
      const std::string path = netmail + std::to_string(n) + ".msg";
      std::ofstream(path, std::ios::binary)
          << Answer(n % 3 ? "Someone Else" : "John Caller",
                    "+OLD.ECHO" + std::to_string(n) + "                  Attached\r");
      SetTime(path, std::chrono::hours(24 * 30));
    }
    next = old + 2;
  }
  ~Side() { fs::remove_all(root); }

  // A request of John Caller's for `area`, sent a day ago, and its answer.
  std::string Request(const std::string& area) {
    LogEntry e;
    e.kind = LogEntry::Kind::kSent;
    e.when = {2026, 12, 23, 9, 0, 0};
    e.node = "1";
    e.caller = "John Caller";
    e.network = "HarbourNet";
    e.uplink = "21:1/100";
    e.area = area;
    e.file = netmail + "1.msg";
    e.msgid = "21:3/150 " + std::to_string(10000000 + serial++);
    RequestLog(files, processes, root).Append(e);
    return e.msgid;
  }
  std::string AnswerFor(const std::string& area) {
    const std::string path = netmail + std::to_string(next++) + ".msg";
    std::ofstream(path, std::ios::binary)
        << Answer("John Caller", "+" + area + "                  Attached\r");
    return path;
  }
  // The log as it stands, and the directory's time an hour back, so that
  // the mark can trust it.
  void Settle() { SetTime(netmail, std::chrono::hours(1)); }
  void Forget() {
    fs::remove(root + RequestLog::kFileName);
    fs::remove(root + RequestLog::kMarksName);
  }

  // The look, timed; false when it did not find exactly `answer` (none: no
  // new outcome at all).
  bool Look(Seconds& spent, const std::string& answer, std::size_t& outcomes) {
    const auto start = SteadyClock::now();
    const LookReport report = LookForAnswers(files, processes, root, {network}, kNow);
    NewsFor(report.entries, "John Caller");
    spent += SteadyClock::now() - start;
    std::size_t found = 0;
    const LogEntry* last = nullptr;
    for (const LogEntry& e : report.entries) {
      if (e.kind == LogEntry::Kind::kOutcome) ++found, last = &e;
    }
    const bool right =
        answer.empty() ? found == outcomes
                       : found == outcomes + 1 && last->file == answer && last->outcome == "linked";
    outcomes = found;
    return right && report.sysop_lines.empty();
  }

  std::string root, netmail;
  NetworkRecord network;
  Files files;
  Processes processes;
  int next = 2;
  int serial = 0;
};

enum Case { kFirstLook, kUnchanged, kOneNew };

void BM_LookForAnswers(benchmark::State& state) {
  const auto which = static_cast<Case>(state.range(0));
  Side old_mail(kOldMessages), empty(0);
  std::size_t outcomes[2] = {0, 0};
  std::string answers[2];
  Side* sides[2] = {&old_mail, &empty};
  if (which != kFirstLook) {
    // The mark set by a first look; a request still open.
    for (int s = 0; s < 2; ++s) {
      Seconds ignored{};
      sides[s]->Request("HARBOUR.CHAT");
      sides[s]->Request("HARBOUR.WAIT");
      const std::string answer = sides[s]->AnswerFor("HARBOUR.CHAT");
      sides[s]->Settle();
      if (!sides[s]->Look(ignored, answer, outcomes[s])) {
        state.SkipWithError("the first look did not find the answer");
        return;
      }
    }
  }
  Seconds spent[2] = {};
  int round = 0;
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      const int s = (round + i) % 2;  // the sides take turns at going first
      Side& side = *sides[s];
      std::string expected;
      if (which == kFirstLook) {
        side.Forget();
        outcomes[s] = 0;
        side.Request("HARBOUR.CHAT");
        if (answers[s].empty()) answers[s] = side.AnswerFor("HARBOUR.CHAT");
        expected = answers[s];
      } else if (which == kOneNew) {
        const std::string area = "NEW.ECHO" + std::to_string(round);
        side.Request(area);
        if (!answers[s].empty()) fs::remove(answers[s]);
        answers[s] = side.AnswerFor(area);
        expected = answers[s];
      }
      Seconds took{};
      if (!side.Look(took, expected, outcomes[s])) {
        state.SkipWithError("the look did not find what it should");
        return;
      }
      spent[s] += took;
      if (s == 0) state.SetIterationTime(took.count());
    }
    ++round;
  }
  if (state.iterations() == 0 || spent[1].count() <= 0) return;
  const double n = static_cast<double>(state.iterations());
  state.counters["empty_us"] = 1e6 * spent[1].count() / n;
  state.counters["added_ms"] = 1e3 * (spent[0].count() - spent[1].count()) / n;
  state.counters["vs_empty"] = spent[0].count() / spent[1].count();
}
BENCHMARK(BM_LookForAnswers)
    ->ArgName("case")
    ->Arg(kFirstLook)
    ->Arg(kUnchanged)
    ->Arg(kOneNew)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace echoreq
