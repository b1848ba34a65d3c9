// How fast the local screen takes the door's output, against libvterm taking
// the same bytes, in one run. Each stream of about 1 MB is cut into the texts
// the door prints (a line, a colour change, a move) and fed through
// Output::ShowLocal of the real Linux machine, as the door does:
//
//   NoConsole         no console attached (a headless door)
//   Console           the real console drawing on a pseudo-terminal whose
//                     other side a thread reads and throws away, coalesced to
//                     one drawing a frame as the door does; each round ends
//                     with the complete drawing a key wait makes
//   ConsoleEveryText  the same with a drawing after every text: what the
//                     presenter itself costs, without the coalescing
//   Libvterm          the same texts through libvterm's screen (the reference)
//
// Two streams: "text" (words, colour changes, moves, clears; plain ASCII) and
// "art" (ANSI art: about a tenth of the bytes are code page 437 block and
// box characters, 0xB0-0xDF, with a colour change every few characters).
// libvterm is given the bytes as an 8-bit terminal takes them, so the box
// characters are printed characters for it too.
//
// The variants run as repetitions in random order (Google Benchmark's random
// interleaving), timed by the wall clock (a terminal that reads slowly holds
// the door up); at the end the program prints, per stream, each variant's
// median rate as a multiple of libvterm's.
//
// Every round is checked, outside the timing: each stream begins with a
// colour reset, a clear and a move home, so every round ends on the same
// screen, and that screen is libvterm's (80 x 23, the door's text window)
// after the stream given as UTF-8 (code page 437 turned into Unicode by
// iconv). The door's 25 rows (the two status rows blank) and its cursor must
// equal it, and in the console variants so must what the sysop's terminal
// shows, read back through a second libvterm fed every byte the console
// drew. The streams keep to what the door's screen and a VT100 do alike:
// a line never ends in the 80th column (the door wraps at once, a VT100
// when the next character comes), and a clear is followed by a move home.
// A difference stops the variant with an error and the program exits 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/linux_machine.h"
#include "sysop_terminal.h"
#include "terminal/interpreter.h"
#include "terminal/output.h"

#ifdef HAVE_VTERM
#include "vterm_model.h"
#endif

namespace {

// Set by every check that failed: the program then exits 1.
bool check_failed = false;

void Fail(benchmark::State& state, const std::string& why) {
  check_failed = true;
  state.SkipWithError(why.c_str());
}

// The start of every stream: the screen as the door's clear leaves it.
constexpr const char* kStartOfStream = "\x1b[0m\x1b[2J\x1b[H";

using Texts = std::vector<std::string>;

struct Random {
  std::uint32_t seed;
  std::uint32_t operator()(std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  }
};

constexpr std::size_t kStreamBytes = 1u << 20;

std::string Sgr(Random& next) {
  return "\x1b[" + std::to_string(next(2)) + ";" + std::to_string(30 + next(8)) + ";" +
         std::to_string(40 + next(8)) + "m";
}

// Words, colour changes, cursor moves and the odd clear. The column is
// followed so that no line of words ends in column 80.
Texts TextStream() {
  Texts out{kStartOfStream};
  Random next{12345};
  int column = 1;
  static const char* words[] = {"fidonet", "echo", "area",   "request", "the",    "uplink",
                                "AREAFIX", "list", "of",     "network", "sysop",  "mail",
                                "BBS",     "door", "caller", "search",  "C_ECHO", "node"};
  std::size_t total = 0;
  while (total < kStreamBytes) {
    std::string text;
    switch (next(10)) {
      case 0:
      case 1:
        text = Sgr(next);
        break;
      case 2:
        column = 1 + static_cast<int>(next(80));
        text = "\x1b[" + std::to_string(1 + next(23)) + ";" + std::to_string(column) + "H";
        break;
      case 3:
        if (next(20) == 0) {
          text = "\x1b[2J\x1b[H";
          column = 1;
        }
        break;
      default: {
        const std::uint32_t length = 20 + next(55);
        while (text.size() < length) {
          text += words[next(sizeof words / sizeof *words)];
          text += ' ';
        }
        // The column of the last character; the 80th gets one blank more.
        if ((column - 1 + static_cast<int>(text.size()) - 1) % 80 == 79) text += ' ';
        text += "\r\n";
        column = 1;
      }
    }
    total += text.size();
    if (!text.empty()) out.push_back(std::move(text));
  }
  return out;
}

// ANSI art: rows of 79 cells in runs of 1-8 characters, each run in a colour
// of its own; block and box characters make about a tenth of the bytes.
Texts ArtStream() {
  Texts out{kStartOfStream};
  Random next{4242};
  std::size_t total = 0;
  while (total < kStreamBytes) {
    std::string text;
    if (next(40) == 0) text = "\x1b[" + std::to_string(1 + next(23)) + ";1H";
    int cells = 0;
    while (cells < 79) {
      text += Sgr(next);
      const int run = std::min<int>(79 - cells, 1 + static_cast<int>(next(8)));
      for (int i = 0; i < run; ++i) {
        if (next(100) < 34)
          text += static_cast<char>(0xB0 + next(0x30));
        else
          text += static_cast<char>(next(4) == 0 ? ' ' : 'a' + next(26));
      }
      cells += run;
    }
    text += "\r\n";
    total += text.size();
    out.push_back(std::move(text));
  }
  return out;
}

const Texts& Stream(std::int64_t which) {
  static const Texts text = TextStream();
  static const Texts art = ArtStream();
  return which == 0 ? text : art;
}

std::int64_t StreamBytes(const Texts& texts) {
  std::int64_t n = 0;
  for (const std::string& text : texts) n += static_cast<std::int64_t>(text.size());
  return n;
}

double HighShare(const Texts& texts) {
  std::int64_t high = 0;
  for (const std::string& text : texts)
    for (char c : text) high += static_cast<unsigned char>(c) >= 0x80;
  return static_cast<double>(high) / static_cast<double>(StreamBytes(texts));
}

const char* StreamName(std::int64_t which) {
  return which == 0 ? "text" : "art";
}

#ifdef HAVE_VTERM
using echoreq::bench::ScreenShot;

// The screen every round of `texts` ends on: libvterm's 23 rows, the two
// status rows blank below them.
const ScreenShot& Expected(std::int64_t which) {
  static std::map<std::int64_t, ScreenShot> shots;
  auto found = shots.find(which);
  if (found != shots.end()) return found->second;
  std::string stream;
  for (const std::string& text : Stream(which)) stream += text;
  echoreq::bench::VtermModel terminal(23, true);
  terminal.Feed(echoreq::bench::Cp437StreamAsUtf8(stream));
  ScreenShot shot = terminal.Shot();
  shot.rows = 25;
  shot.cells.resize(25 * 80);
  return shots.emplace(which, std::move(shot)).first->second;
}

// The door's cells as a shot: code page 437 through iconv's table.
ScreenShot DoorShot(const echoreq::VideoCells& cells) {
  ScreenShot shot;
  shot.rows = 25;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const echoreq::Cell cell = cells.At(row, column);
      shot.cells.push_back({echoreq::bench::Cp437Unicode()[cell.character], cell.attribute});
    }
  }
  shot.cursor_row = cells.CursorRow();
  shot.cursor_column = cells.CursorColumn();
  return shot;
}

// A shot as an 8-bit terminal shows it: libvterm prints a byte of A0h and
// up as the ASCII character of its low seven bits.
ScreenShot As8BitTerminalShowsIt(ScreenShot shot) {
  for (echoreq::bench::ScreenCell& cell : shot.cells) {
    if (cell.character < 0x80) continue;
    for (int byte = 0xA0; byte < 0x100; ++byte)
      if (echoreq::bench::Cp437Unicode()[static_cast<std::size_t>(byte)] == cell.character)
        cell.character = static_cast<char32_t>(byte & 0x7F);
  }
  return shot;
}
#endif

enum class Drawing { kNone, kCoalesced, kEveryText };

void RunDoor(benchmark::State& state, Drawing drawing) {
#ifndef HAVE_VTERM
  (void)drawing;
  Fail(state, "libvterm (libvterm-dev) is needed to check the cells");
  return;
#else
  const Texts& texts = Stream(state.range(0));
  const ScreenShot& expected = Expected(state.range(0));
  echoreq::bench::VtermModel console_screen(25, true);
  echoreq::bench::SysopTerminal terminal;
  echoreq::LinuxMachineOptions options;
  if (drawing == Drawing::kEveryText) options.console_frame = std::chrono::microseconds(0);
  echoreq::LinuxMachine machine(options);
  const bool console = drawing != Drawing::kNone;
  if (console) machine.AttachConsole(terminal.Name(), false);
  echoreq::LocalInterpreter interpreter(machine.video());
  interpreter.ResetLocalScreen();
  echoreq::Output out(machine, interpreter);
  machine.PresentAll();
  const std::int64_t drawn_before = terminal.Bytes();
  for (auto _ : state) {
    for (const std::string& text : texts) out.ShowLocal(text);
    machine.PresentAll();  // as before a key wait: the screen complete
    benchmark::DoNotOptimize(machine.video().Memory().data());
    state.PauseTiming();
    const ScreenShot door = DoorShot(machine.video());
    std::string wrong = echoreq::bench::Difference(expected, door, 25);
    if (wrong.empty() && console) {
      console_screen.Feed(terminal.TakeDrawn());
      wrong = echoreq::bench::Difference(door, console_screen.Shot(), 25);
      if (!wrong.empty()) wrong = "the sysop's terminal differs from the cells at " + wrong;
    } else if (!wrong.empty()) {
      wrong = "the cells differ from libvterm's at " + wrong;
    }
    if (!wrong.empty()) {
      Fail(state, wrong);
      break;
    }
    state.ResumeTiming();
  }
  machine.RestoreConsole();
  state.SetBytesProcessed(state.iterations() * StreamBytes(texts));
  if (console) {
    state.counters["console_bytes_per_round"] =
        static_cast<double>(terminal.Bytes() - drawn_before) /
        static_cast<double>(state.iterations());
  }
  state.SetLabel(StreamName(state.range(0)));
#endif
}

void BM_NoConsole(benchmark::State& state) {
  RunDoor(state, Drawing::kNone);
}
BENCHMARK(BM_NoConsole)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Console(benchmark::State& state) {
  RunDoor(state, Drawing::kCoalesced);
}
BENCHMARK(BM_Console)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ConsoleEveryText(benchmark::State& state) {
  RunDoor(state, Drawing::kEveryText);
}
BENCHMARK(BM_ConsoleEveryText)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef HAVE_VTERM
void BM_Libvterm(benchmark::State& state) {
  const Texts& texts = Stream(state.range(0));
  // The reference is checked too, so that it cannot skip the work: its 23
  // rows as an 8-bit terminal shows the expected screen.
  ScreenShot expected = As8BitTerminalShowsIt(Expected(state.range(0)));
  expected.rows = 23;
  echoreq::bench::VtermModel reference(23, false);
  for (auto _ : state) {
    for (const std::string& text : texts) reference.Feed(text);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * StreamBytes(texts));
  state.SetLabel(StreamName(state.range(0)));
  const std::string wrong = echoreq::bench::Difference(expected, reference.Shot(), 23);
  if (!wrong.empty()) Fail(state, "libvterm's own screen differs at " + wrong);
}
BENCHMARK(BM_Libvterm)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

// The console reporter's table, and afterwards the ratios to libvterm of the
// median rates of each variant and stream.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto rate = run.counters.find("bytes_per_second");
      if (rate != run.counters.end())
        rates_[run.run_name.function_name + "/" + run.run_name.args].push_back(rate->second.value);
    }
  }

  void PrintRatios() const {
    std::printf("\nMedian rates over the interleaved repetitions, as multiples of libvterm's:\n");
    for (std::int64_t stream : {0, 1}) {
      const std::string suffix = "/" + std::to_string(stream);
      const double reference = Median("BM_Libvterm" + suffix);
      std::printf("  %-5s stream (%4.1f %% bytes >= 0x80):", StreamName(stream),
                  100.0 * HighShare(Stream(stream)));
      for (const char* variant : {"BM_NoConsole", "BM_Console", "BM_ConsoleEveryText"}) {
        const double rate = Median(variant + suffix);
        if (reference > 0 && rate > 0) std::printf("  %s %.2f x", variant + 3, rate / reference);
      }
      std::printf("  (libvterm %.1f MB/s)\n", reference / 1e6);
    }
  }

 private:
  double Median(const std::string& name) const {
    const auto found = rates_.find(name);
    if (found == rates_.end() || found->second.empty()) return 0;
    std::vector<double> values = found->second;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }
  std::map<std::string, std::vector<double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  // Ten repetitions in random order unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  const auto given = [&](const char* flag) {
    return std::any_of(args.begin(), args.end(),
                       [&](const char* a) { return std::string(a).rfind(flag, 0) == 0; });
  };
  static char repetitions[] = "--benchmark_repetitions=10";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!given("--benchmark_repetitions")) args.push_back(repetitions);
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  if (check_failed) std::printf("\nA check failed: the output above is not to be trusted.\n");
  return check_failed ? 1 : 0;
}
