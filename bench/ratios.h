// What the whole-program benchmarks print at the end: for each comparison,
// the median of the per-round ratios and their range, and whether every
// check held.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace echoreq::bench {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class Summary {
 public:
  static Summary& Get() {
    static Summary summary;
    return summary;
  }
  // One line: `what`, the median of `ratios` and their range.
  void Ratio(const std::string& what, const std::vector<double>& ratios) {
    if (ratios.empty()) return;
    char line[256];
    std::snprintf(line, sizeof line, "  %-58s %5.2f  (%.2f-%.2f, %zu rounds)", what.c_str(),
                  Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()), ratios.size());
    lines_.push_back(line);
  }
  // One line: `what`, the median time of `seconds` in ms and its range,
  // with `digits` decimals.
  void Time(const std::string& what, const std::vector<double>& seconds, int digits = 1) {
    if (seconds.empty()) return;
    char line[256];
    std::snprintf(line, sizeof line, "  %-58s %7.*f ms  (%.*f-%.*f)", what.c_str(), digits,
                  Median(seconds) * 1e3, digits,
                  *std::min_element(seconds.begin(), seconds.end()) * 1e3, digits,
                  *std::max_element(seconds.begin(), seconds.end()) * 1e3);
    lines_.push_back(line);
  }
  // One line as it is given.
  void Line(const std::string& text) { lines_.push_back("  " + text); }
  void Fail(benchmark::State& state, const std::string& why) {
    failed_ = true;
    state.SkipWithError(why.c_str());
  }
  // Prints everything; the program's exit code.
  int Print() const {
    std::printf(
        "\nMedians over the rounds (range in brackets); each round runs every side once,"
        " in turn:\n");
    for (const std::string& line : lines_) std::printf("%s\n", line.c_str());
    if (failed_) std::printf("\nA check failed: the figures above are not to be trusted.\n");
    return failed_ ? 1 : 0;
  }

 private:
  std::vector<std::string> lines_;
  bool failed_ = false;
};

// Wrong output: the benchmark fails with this.
struct WrongOutput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The sides of a comparison, run in turn `state` rounds long: round r
// starts with side r mod n. Their times, in seconds, by side.
inline std::vector<std::vector<double>> Rounds(benchmark::State& state,
                                               const std::vector<std::function<double()>>& sides) {
  std::vector<std::vector<double>> seconds(sides.size());
  std::size_t round = 0;
  for (auto _ : state) {
    try {
      for (std::size_t i = 0; i < sides.size(); ++i) {
        const std::size_t side = (round + i) % sides.size();
        seconds[side].push_back(sides[side]());
      }
    } catch (const std::exception& failure) {  // wrong output, or a side that broke down
      Summary::Get().Fail(state, failure.what());
      return {};
    }
    state.SetIterationTime(seconds[0].back());
    ++round;
  }
  return seconds;
}

// a[i] / b[i], round by round.
inline std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(a[i] / b[i]);
  return out;
}

// The benchmarks' main: Google Benchmark's, then the summary.
inline int RunAndSummarise(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return Summary::Get().Print();
}

}  // namespace echoreq::bench
