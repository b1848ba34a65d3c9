// The caller's line at full speed: a non-stop listing (the keyword search
// answered with Enter) of a 100,000-line echo list through the real door on
// a pseudo-terminal, as a BBS host starts it (DOOR.SYS for COM1, its
// standard streams the pty), against references on a pseudo-terminal of
// their own:
//
//   cat        `cat` of a file holding exactly the bytes the door must send:
//              the floor, what moving those bytes through a pty costs;
//   grep       `grep -i .` on the list (every line that is not empty, as the
//              door's empty keyword), which writes line by line to a
//              terminal;
//   grep|cat   the same through a pipe into `cat`, which writes in blocks.
//
// The door's time runs from the Enter that starts the listing to the last
// byte of the listing prompt after its last line; a reference's from its
// start to its last byte (its start-up, about a millisecond, included).
//
// Every byte is checked, outside the timing: the door's must be exactly the
// expected listing (echo_list.h: the screen texts, and each line as the
// search shows it, both written down independently of the door's code), the
// references' exactly what cat and grep must print. A difference fails the
// benchmark (an error, and the program exits 1), so a door that sends less
// cannot look faster.
//
// Two more comparisons of the door with itself, each checked the same way:
//
//   BM_Utf8Listing     a UTF-8 caller (--charset=utf-8; the list's few code
//                      page 437 letters arrive as UTF-8) against a code
//                      page 437 one;
//   BM_ConsoleListing  the sysop's console in a terminal (--console= a pty
//                      of 80 x 25 that a thread of this program reads at
//                      once) against no console (headless). The terminal
//                      must end up showing what the caller's does: both are
//                      read back through libvterm and compared cell by cell
//                      over the 23 rows of the door's window, and the cursor.
//
// One process of each side runs at a time; the sides take turns within
// every round, each in every place in turn. With two CPUs or more allowed
// (`taskset -c A,B`), this reader runs on the first and the side under test,
// with everything it starts, on the second. Each benchmark prints the
// median of the per-round ratios and their range; a round is one iteration.
//
// The door binary is ECHOREQ_BINARY, or the `echoreq` beside this program.
// "writes_per_4KiB" counts the door's write calls during the listing (from
// /proc/PID/io) per 4 KiB written. With ECHOREQ_STRACE=FILE set,
// BM_NonStopListingUnderStrace also runs one whole call (start-up, the
// listing, the way out through the menus) under `strace -c -f -o FILE`, and
// reports every system call the door made per 4 KiB it sent; its time means
// nothing.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "door_pty.h"
#include "echo_list.h"
#include "ratios.h"
#include "sysop_terminal.h"
#ifdef HAVE_VTERM
#include "vterm_model.h"
#endif

namespace echoreq {
namespace {

using namespace bench;

constexpr int kListLines = 100000;
constexpr int kRounds = 12;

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
  double cpu_seconds = 0;  // the door's own processor time meanwhile
  ProcessIo io;
  std::size_t call_bytes = 0;      // under strace: everything the call sent
  std::int64_t console_bytes = 0;  // what the door drew on the sysop's terminal
  long peak_kib = 0;               // the door's peak resident memory
};

// The listing, the list home and the expected bytes, made once.
struct Listing {
  Listing()
      : home("/tmp/erqline", kListLines),
        cp437(SearchHead() + home.echo_list.listing + SearchTail()),
        utf8(SearchHead() + Utf8OfShown(home.echo_list.listing) + SearchTail()),
        cat_file(home.root + "listing.bytes") {
    std::ofstream(cat_file, std::ios::binary) << cp437;
  }
  ListHome home;
  std::string cp437;  // what a code page 437 caller receives
  std::string utf8;   // what a UTF-8 caller receives
  std::string cat_file;
};

#ifdef HAVE_VTERM
// The sysop's terminal against the caller's, once the door waits at the
// listing prompt (it draws the console before it waits): empty when they
// agree. A drawing still on its way is waited for, a little.
std::string ConsoleDifference(SysopTerminal& console, const std::string& caller_bytes,
                              bool caller_utf8) {
  VtermModel caller(23, true);
  caller.Feed(caller_utf8 ? caller_bytes : Cp437StreamAsUtf8(caller_bytes));
  const ScreenShot want = caller.Shot();
  VtermModel sysop(25, true);
  std::string wrong;
  for (int attempt = 0; attempt < 20; ++attempt) {
    sysop.Feed(console.TakeDrawn());
    wrong = Difference(want, sysop.Shot(), 23);
    if (wrong.empty()) return "";
    ::usleep(100000);
  }
  return "the sysop's terminal differs from the caller's at " + wrong;
}
#endif

// One listing through the door, checked. `strace_file`: the door runs under
// strace and leaves through its menus.
Run ListThroughDoor(const Listing& listing, const DoorStart& start, const CpuPlan& cpus,
                    const std::string& strace_file = {}) {
  std::unique_ptr<SysopTerminal> console;
  DoorStart how = start;
  if (how.console == "terminal") {
    console = std::make_unique<SysopTerminal>();
    how.console = console->Name();
  }
  std::vector<std::string> argv = DoorArguments(listing.home, how);
  if (!strace_file.empty()) argv.insert(argv.begin(), {"strace", "-c", "-f", "-o", strace_file});
  PtyChild door(argv, false, cpus.child);
  Reader reader(door.master);
  OpenSearch(door, reader, "");
  const bool utf8 = how.charset != "cp437";
  const std::string& want = utf8 ? listing.utf8 : listing.cp437;
  const ProcessIo before = ReadProcessIo(door.pid);
  const double ran_before = RunTime(door.pid);
  std::string got;
  const auto begin = SteadyClock::now();
  door.Send("\r");
  reader.Capture(got, want.size());
  Run run;
  run.seconds = Seconds(SteadyClock::now() - begin).count();
  run.cpu_seconds = RunTime(door.pid) - ran_before;
  const ProcessIo after = ReadProcessIo(door.pid);
  run.io.write_calls = after.write_calls - before.write_calls;
  run.io.written = after.written - before.written;
  reader.CaptureRest(got, 50);
  if (got != want) throw WrongOutput("the caller received " + ByteDifference(want, got));
  if (console) {
#ifdef HAVE_VTERM
    const std::string wrong = ConsoleDifference(*console, got, utf8);
    if (!wrong.empty()) throw WrongOutput(wrong);
    run.console_bytes = console->Bytes();
#else
    throw WrongOutput("libvterm (libvterm-dev) is needed to check the sysop's terminal");
#endif
  }
  run.peak_kib = PeakResidentKiB(door.pid);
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
  run.call_bytes = reader.total();
  ::waitpid(door.pid, nullptr, 0);
  door.pid = -1;
  return run;
}

const Listing& TheListing() {
  static const Listing listing;
  return listing;
}

void BM_NonStopListing(benchmark::State& state) {
  const Listing& listing = TheListing();
  const CpuPlan cpus = CpuPlan::FromAffinity();
  cpus.PinReader();
  long long write_calls = 0, written = 0;
  long peak_kib = 0;
  std::vector<double> door_cpu;
  const std::string list = listing.home.list;
  const auto seconds = Rounds(
      state,
      {[&] {
         const Run run = ListThroughDoor(listing, {}, cpus);
         write_calls += run.io.write_calls;
         written += run.io.written;
         peak_kib = std::max(peak_kib, run.peak_kib);
         door_cpu.push_back(run.cpu_seconds);
         return run.seconds;
       },
       [&] {
         return ReferenceOnPty({"cat", listing.cat_file}, listing.cp437, cpus);
       },
       [&] {
         return ReferenceOnPty({"grep", "-i", ".", list}, listing.home.echo_list.grep_all, cpus);
       },
       [&] {
         return ReferenceOnPty({"sh", "-c", "grep -i . '" + list + "' | cat"},
                               listing.home.echo_list.grep_all, cpus);
       }});
  if (seconds.empty()) return;
  const auto& [door, cat, grep, grep_cat] =
      std::tie(seconds[0], seconds[1], seconds[2], seconds[3]);
  Summary& summary = Summary::Get();
  summary.Time("listing of 100,000 lines: door", door);
  summary.Time("  the door's own processor time meanwhile", door_cpu);
  summary.Time("  cat of the same bytes to a pty", cat);
  summary.Time("  grep -i to a pty", grep);
  summary.Time("  grep -i | cat to a pty", grep_cat);
  summary.Ratio("listing: door / cat of the same bytes", Ratios(door, cat));
  summary.Ratio("listing: door / grep -i", Ratios(door, grep));
  summary.Ratio("listing: door / grep -i | cat", Ratios(door, grep_cat));
  state.counters["door_ms"] = Median(door) * 1e3;
  state.counters["door_cpu_ms"] = Median(door_cpu) * 1e3;
  state.counters["cat_ms"] = Median(cat) * 1e3;
  state.counters["vs_cat"] = Median(Ratios(door, cat));
  state.counters["vs_grep"] = Median(Ratios(door, grep));
  state.counters["vs_grep_cat"] = Median(Ratios(door, grep_cat));
  state.counters["door_KiB"] = static_cast<double>(listing.cp437.size()) / 1024;
  state.counters["door_peak_RSS_KiB"] = static_cast<double>(peak_kib);
  state.counters["writes_per_4KiB"] =
      written > 0 ? static_cast<double>(write_calls) / (static_cast<double>(written) / 4096) : 0;
}
BENCHMARK(BM_NonStopListing)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_Utf8Listing(benchmark::State& state) {
  const Listing& listing = TheListing();
  const CpuPlan cpus = CpuPlan::FromAffinity();
  cpus.PinReader();
  std::vector<double> cpu_utf8, cpu_cp437;
  const auto seconds =
      Rounds(state, {[&] {
                       const Run run = ListThroughDoor(listing, {"utf-8", ""}, cpus);
                       cpu_utf8.push_back(run.cpu_seconds);
                       return run.seconds;
                     },
                     [&] {
                       const Run run = ListThroughDoor(listing, {"cp437", ""}, cpus);
                       cpu_cp437.push_back(run.cpu_seconds);
                       return run.seconds;
                     }});
  if (seconds.empty()) return;
  Summary& summary = Summary::Get();
  summary.Time("listing to a UTF-8 caller", seconds[0]);
  summary.Time("  the door's own processor time meanwhile", cpu_utf8);
  summary.Time("  to a code page 437 caller", seconds[1]);
  summary.Time("  the door's own processor time meanwhile", cpu_cp437);
  summary.Ratio("listing: UTF-8 caller / code page 437 caller", Ratios(seconds[0], seconds[1]));
  summary.Ratio("  the door's processor time: UTF-8 / code page 437", Ratios(cpu_utf8, cpu_cp437));
  state.counters["vs_cp437"] = Median(Ratios(seconds[0], seconds[1]));
}
BENCHMARK(BM_Utf8Listing)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_ConsoleListing(benchmark::State& state) {
  const Listing& listing = TheListing();
  const CpuPlan cpus = CpuPlan::FromAffinity();
  cpus.PinReader();
  std::int64_t drawn = 0;
  std::vector<double> cpu_console, cpu_headless;
  const auto with_console = [&] {
    const Run run = ListThroughDoor(listing, {"cp437", "terminal"}, cpus);
    drawn += run.console_bytes;
    cpu_console.push_back(run.cpu_seconds);
    return run.seconds;
  };
  const auto headless = [&] {
    const Run run = ListThroughDoor(listing, {"cp437", ""}, cpus);
    cpu_headless.push_back(run.cpu_seconds);
    return run.seconds;
  };
  const auto seconds = Rounds(state, {with_console, headless});
  if (seconds.empty()) return;
  Summary& summary = Summary::Get();
  summary.Time("listing with the sysop's console in a terminal", seconds[0]);
  summary.Time("  the door's own processor time meanwhile", cpu_console);
  summary.Time("  headless", seconds[1]);
  summary.Time("  the door's own processor time meanwhile", cpu_headless);
  summary.Ratio("listing: with the console / headless", Ratios(seconds[0], seconds[1]));
  summary.Ratio("  the door's processor time: console / headless",
                Ratios(cpu_console, cpu_headless));
  state.counters["vs_headless"] = Median(Ratios(seconds[0], seconds[1]));
  state.counters["console_KiB_per_call"] =
      static_cast<double>(drawn) / 1024 / static_cast<double>(seconds[0].size());
}
BENCHMARK(BM_ConsoleListing)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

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
  const Listing& listing = TheListing();
  for (auto _ : state) {
    Run door;
    try {
      door = ListThroughDoor(listing, {}, CpuPlan{}, file);
      state.SetIterationTime(door.seconds);
    } catch (const std::exception& failure) {
      Summary::Get().Fail(state, failure.what());
      break;
    }
    const double calls = StraceTotal(file);
    state.counters["call_KiB"] = static_cast<double>(door.call_bytes) / 1024;
    state.counters["syscalls"] = calls;
    state.counters["syscalls_per_4KiB"] = calls / (static_cast<double>(door.call_bytes) / 4096);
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

}  // namespace
}  // namespace echoreq

int main(int argc, char** argv) {
  // The references compare bytes, as the door does.
  ::setenv("LC_ALL", "C", 1);
  return echoreq::bench::RunAndSummarise(argc, argv);
}
