// Bytes per second through ShowLocal for a realistic 1 MB stream (text,
// colour changes, cursor moves, clears, generated deterministically), and, in
// the same run, the same stream through libvterm's screen as the reference.
// The ratio of the two bytes_per_second figures is what counts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim_machine.h"
#include "terminal/interpreter.h"
#include "terminal/output.h"

#ifdef HAVE_VTERM
#include <vterm.h>
#endif

namespace {

// The stream cut into texts as the door prints them (a line, a colour
// change, a move).
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    static const char* words[] = {"fidonet", "echo", "area",   "request", "the",    "uplink",
                                  "AREAFIX", "list", "of",     "network", "sysop",  "mail",
                                  "BBS",     "door", "caller", "search",  "C_ECHO", "node"};
    std::size_t total = 0;
    while (total < (1u << 20)) {
      std::string text;
      switch (next(10)) {
        case 0:
        case 1:
          text = "\x1b[" + std::to_string(next(2)) + ";" + std::to_string(30 + next(8)) + ";" +
                 std::to_string(40 + next(8)) + "m";
          break;
        case 2:
          text = "\x1b[" + std::to_string(1 + next(23)) + ";" + std::to_string(1 + next(80)) + "H";
          break;
        case 3:
          if (next(20) == 0) text = "\x1b[2J";
          break;
        default: {
          const std::uint32_t length = 20 + next(55);
          while (text.size() < length) {
            text += words[next(sizeof words / sizeof *words)];
            text += ' ';
          }
          text += "\r\n";
        }
      }
      total += text.size();
      if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
  }();
  return texts;
}

std::int64_t StreamBytes() {
  std::int64_t n = 0;
  for (const std::string& text : Texts()) n += static_cast<std::int64_t>(text.size());
  return n;
}

void BM_ShowLocal(benchmark::State& state) {
  echoreq::SimMachine machine;
  echoreq::LocalInterpreter interpreter(machine.video());
  interpreter.ResetLocalScreen();
  echoreq::Output out(machine, interpreter);
  const auto& texts = Texts();
  for (auto _ : state) {
    for (const std::string& text : texts) out.ShowLocal(text);
    benchmark::DoNotOptimize(machine.video().Memory().data());
  }
  state.SetBytesProcessed(state.iterations() * StreamBytes());
}
BENCHMARK(BM_ShowLocal)->Unit(benchmark::kMillisecond);

#ifdef HAVE_VTERM
void BM_Libvterm(benchmark::State& state) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  const auto& texts = Texts();
  for (auto _ : state) {
    for (const std::string& text : texts) vterm_input_write(vt, text.data(), text.size());
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
    benchmark::DoNotOptimize(cell);
  }
  state.SetBytesProcessed(state.iterations() * StreamBytes());
  vterm_free(vt);
}
BENCHMARK(BM_Libvterm)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
