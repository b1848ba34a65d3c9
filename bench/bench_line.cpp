// The caller's line at full speed: a non-stop listing (the keyword search
// answered with Enter) of a 100,000-line echo list through the real door on
// a pseudo-terminal, against `grep -i` writing the same lines to a
// pseudo-terminal. One reader reads both ptys the same way; the two sides
// alternate within every iteration, and the "ratio" counter is the door's
// total time over grep's, measured in the same run.
//
// The door runs as a BBS host starts it: DOOR.SYS for COM1, its standard
// streams the pty, no sysop console (headless, as under a host). What the
// console costs is left out here; the door's time runs from the Enter that
// starts the listing to the listing prompt after its last line.
//
// The door binary is ECHOREQ_BINARY, or the `echoreq` beside this program.
// "writes_per_4KiB" counts the door's write calls during the listing (from
// /proc/PID/io) per 4 KiB written.
//
// With ECHOREQ_STRACE=FILE set, BM_NonStopListingUnderStrace also runs one
// whole call (start-up, the listing, the way out through the menus) under
// `strace -c -f -o FILE`, and reports every system call the door made per
// 4 KiB it sent; its time means nothing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/network_record.h"
#include "door_pty.h"

namespace echoreq {
namespace {

namespace fs = std::filesystem;
using namespace bench;

constexpr int kListLines = 100000;

// A door directory under /tmp (record paths hold 40 characters): the echo
// list, ECHOREQ.DAT with one network, and a DOOR.SYS for an ANSI caller.
struct ListHome {
  ListHome() {
    root = NewDoorDirectory("/tmp/erqline");
    list = root + "fido.na";
    std::ofstream out(list, std::ios::binary);
    char line[96];
    for (int n = 1; n <= kListLines; ++n) {
      const int length = std::snprintf(
          line, sizeof line, "ECHO%06d            The echo number %d of this list\r\n", n, n);
      out.write(line, length);
    }
    out.close();
    bench::WriteOneNetwork(root, list);
    const char* door_sys[] = {"COM1:",    "38400",    "8",    "1",           "N",
                              "Y",        "Y",        "Y",    "Springfield", "JOHN CALLER",
                              "555-0100", "555-0101", "",     "1",           "20",
                              "10",       "01/01/99", "3600", "60",          "GR"};
    std::ofstream drop(root + "DOOR.SYS", std::ios::binary);
    for (const char* entry : door_sys) drop << entry << "\r\n";
  }
  ~ListHome() { fs::remove_all(root); }

  std::string root;
  std::string list;
};

struct ProcessIo {
  long long write_calls = 0;
  long long written = 0;
};

ProcessIo ReadProcessIo(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  ProcessIo io;
  std::string key;
  long long value = 0;
  while (in >> key >> value) {
    if (key == "syscw:") io.write_calls = value;
    if (key == "wchar:") io.written = value;
  }
  return io;
}

struct Run {
  double seconds = 0;
  std::size_t bytes = 0;
  ProcessIo io;
};

// `strace_file`: the door runs under strace and leaves through its menus.
Run ListThroughDoor(const ListHome& home, const std::string& binary,
                    const std::string& strace_file = {}) {
  std::vector<std::string> argv = {binary, "--home=" + home.root, home.root + "DOOR.SYS"};
  if (!strace_file.empty()) argv.insert(argv.begin(), {"strace", "-c", "-f", "-o", strace_file});
  PtyChild door(argv, false);
  Reader reader(door.master);
  if (!reader.WaitFor("Exit to BBS")) throw std::runtime_error("no main menu");
  door.Send("2");
  if (!reader.WaitFor("Exit to main menu")) throw std::runtime_error("no network menu");
  door.Send("3");
  if (!reader.WaitFor("KEYWORD/partial word: ")) throw std::runtime_error("no keyword prompt");
  reader.Settle(50);
  const ProcessIo before = ReadProcessIo(door.pid);
  const std::size_t bytes_before = reader.total();
  const auto start = SteadyClock::now();
  door.Send("\r");
  if (!reader.WaitFor("ENTER to continue: ")) throw std::runtime_error("no listing prompt");
  Run run;
  run.seconds = Seconds(SteadyClock::now() - start).count();
  run.bytes = reader.total() - bytes_before;
  const ProcessIo after = ReadProcessIo(door.pid);
  run.io.write_calls = after.write_calls - before.write_calls;
  run.io.written = after.written - before.written;
  if (strace_file.empty()) {
    door.Finish(SIGTERM);
    return run;
  }
  door.Send("QUIT\r");
  if (!reader.WaitFor("Exit to main menu")) throw std::runtime_error("no network menu");
  door.Send("1");
  if (!reader.WaitFor("Exit to BBS")) throw std::runtime_error("no main menu");
  door.Send("1");
  reader.Drain();
  run.bytes = reader.total();  // the whole call
  ::waitpid(door.pid, nullptr, 0);
  door.pid = -1;
  return run;
}

// The "total" line of strace -c: every call counted.
double StraceTotal(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  double calls = 0;
  while (std::getline(in, line)) {
    if (line.find("total") == std::string::npos) continue;
    double percent = 0, seconds = 0, per_call = 0;
    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf", &percent, &seconds, &per_call, &calls) != 4)
      std::sscanf(line.c_str(), "%lf %lf %lf", &percent, &seconds, &calls);
  }
  return calls;
}

void BM_NonStopListingUnderStrace(benchmark::State& state, const std::string& file) {
  ListHome home;
  const std::string binary = DoorBinary();
  for (auto _ : state) {
    const Run door = ListThroughDoor(home, binary, file);
    state.SetIterationTime(door.seconds);
    const double calls = StraceTotal(file);
    state.counters["door_KiB"] = static_cast<double>(door.bytes) / 1024;
    state.counters["syscalls"] = calls;
    state.counters["syscalls_per_4KiB"] = calls / (static_cast<double>(door.bytes) / 4096);
  }
}

const bool kStraceRegistered = [] {
  const char* file = std::getenv("ECHOREQ_STRACE");
  if (file && *file)
    benchmark::RegisterBenchmark("BM_NonStopListingUnderStrace", BM_NonStopListingUnderStrace,
                                 std::string(file))
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

Run ListThroughGrep(const ListHome& home) {
  const auto start = SteadyClock::now();
  PtyChild grep({"grep", "-i", "echo", home.list}, true);
  Reader reader(grep.master);
  reader.Drain();
  Run run;
  run.seconds = Seconds(SteadyClock::now() - start).count();
  run.bytes = reader.total();
  ::waitpid(grep.pid, nullptr, 0);
  grep.pid = -1;
  return run;
}

void BM_NonStopListing(benchmark::State& state) {
  ListHome home;
  const std::string binary = DoorBinary();
  double door_total = 0, grep_total = 0;
  std::vector<double> ratios;
  long long write_calls = 0, written = 0;
  std::size_t door_bytes = 0, grep_bytes = 0;
  int round = 0;
  for (auto _ : state) {
    Run door, grep;
    // Sides interleaved: each goes first in every other round.
    if (round++ % 2 == 0) {
      door = ListThroughDoor(home, binary);
      grep = ListThroughGrep(home);
    } else {
      grep = ListThroughGrep(home);
      door = ListThroughDoor(home, binary);
    }
    state.SetIterationTime(door.seconds);
    door_total += door.seconds;
    grep_total += grep.seconds;
    ratios.push_back(door.seconds / grep.seconds);
    write_calls += door.io.write_calls;
    written += door.io.written;
    door_bytes = door.bytes;
    grep_bytes = grep.bytes;
  }
  std::sort(ratios.begin(), ratios.end());
  const double n = static_cast<double>(ratios.size());
  state.counters["door_ms"] = door_total / n * 1e3;
  state.counters["grep_ms"] = grep_total / n * 1e3;
  state.counters["ratio"] = door_total / grep_total;
  state.counters["ratio_median"] = ratios[ratios.size() / 2];
  state.counters["door_KiB"] = static_cast<double>(door_bytes) / 1024;
  state.counters["grep_KiB"] = static_cast<double>(grep_bytes) / 1024;
  state.counters["writes_per_4KiB"] =
      written > 0 ? static_cast<double>(write_calls) / (static_cast<double>(written) / 4096) : 0;
}

BENCHMARK(BM_NonStopListing)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace echoreq
