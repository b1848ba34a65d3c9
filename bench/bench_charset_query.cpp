// What the terminal query costs at the start of a call: the door started on
// a pseudo-terminal for an ANSI caller, timed from the start of the program
// to the main menu, in three ways within every round, in turn:
//
//   cp437   --charset=cp437: no question asked (the reference);
//   utf8    the default: the terminal answers both questions at once, as a
//           UTF-8 terminal does (one column for the question's character);
//   silent  the default: the terminal never answers, and the door waits out
//           its bound.
//   telnet_silent  --telnet: the client answers the door's negotiation at
//           once (a fast link), the terminal never answers the question.
//
// The counters are medians over the rounds: "added_utf8_ms",
// "added_silent_ms" and "added_telnet_silent_ms" are what the question adds
// to a call's start against cp437. The door binary is ECHOREQ_BINARY, or the `echoreq` beside this
// program. No sysop console (headless, as under a host); no help file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "door_pty.h"

namespace echoreq {
namespace {

namespace fs = std::filesystem;
using namespace bench;

constexpr int kRounds = 20;

// A door directory with one network and a DOOR32.SYS for an ANSI caller on
// the standard streams.
struct Home {
  Home() {
    root = NewDoorDirectory("/tmp/erqcq");
    std::ofstream(root + "fido.na") << "ECHO01              The first echo\r\n";
    bench::WriteOneNetwork(root, root + "fido.na");
    std::ofstream(root + "DOOR32.SYS", std::ios::binary)
        << "2\r\n-1\r\n38400\r\nBBS\r\n1\r\nJohn Caller\r\nJohn\r\n20\r\n60\r\n1\r\n1\r\n";
  }
  ~Home() { fs::remove_all(root); }
  std::string root;
};

enum Variant { kCp437, kUtf8, kSilent, kTelnetSilent, kVariants };

double StartToMenu(const Home& home, Variant variant) {
  std::vector<std::string> argv{DoorBinary(), "--home=" + home.root};
  if (variant == kCp437) argv.push_back("--charset=cp437");
  if (variant == kTelnetSilent) argv.push_back("--telnet");
  argv.push_back(home.root + "DOOR32.SYS");
  const auto start = SteadyClock::now();
  PtyChild door(argv, false);
  Reader reader(door.master);
  if (variant == kTelnetSilent) {
    // The opening's last request (DO SUPPRESS-GO-AHEAD), answered with all
    // three agreed, as a telnet client does.
    if (!reader.WaitFor("\xff\xfd\x03")) throw std::runtime_error("no telnet opening");
    door.Send("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03");
  }
  if (variant == kUtf8) {
    if (!reader.WaitFor("\x1b[6n") || !reader.WaitFor("\x1b[6n"))
      throw std::runtime_error("the door asked nothing");
    door.Send("\x1b[1;1R\x1b[1;2R");
  }
  if (!reader.WaitFor("Exit to BBS")) throw std::runtime_error("no main menu");
  const double seconds = Seconds(SteadyClock::now() - start).count();
  door.Finish(SIGTERM);
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_TerminalQueryAtStartUp(benchmark::State& state) {
  Home home;
  std::mt19937 random(12345);
  std::array<std::vector<double>, kVariants> times;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      std::array<Variant, kVariants> order{kCp437, kUtf8, kSilent, kTelnetSilent};
      std::shuffle(order.begin(), order.end(), random);
      for (Variant v : order) times[v].push_back(StartToMenu(home, v));
    }
  }
  const double cp437 = Median(times[kCp437]), utf8 = Median(times[kUtf8]),
               silent = Median(times[kSilent]), telnet_silent = Median(times[kTelnetSilent]);
  state.counters["cp437_ms"] = cp437 * 1000;
  state.counters["utf8_ms"] = utf8 * 1000;
  state.counters["silent_ms"] = silent * 1000;
  state.counters["telnet_silent_ms"] = telnet_silent * 1000;
  state.counters["added_utf8_ms"] = (utf8 - cp437) * 1000;
  state.counters["added_silent_ms"] = (silent - cp437) * 1000;
  state.counters["added_telnet_silent_ms"] = (telnet_silent - cp437) * 1000;
}
BENCHMARK(BM_TerminalQueryAtStartUp)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace echoreq
