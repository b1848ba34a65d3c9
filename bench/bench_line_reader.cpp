// The line reader over a 64 MiB echo list, as the request's name check reads
// it (the first 64 KiB of each line kept), against the plain cost of reading
// the same file in blocks and finding its line breaks with memchr. The two
// run in turn in every round; the "vs_block_read" counter is the ratio of
// their times. The files are in the page cache after the first round, so
// both sides measure the reading, not the disk.
//
// Left out: the check run after every block (the door polls its line there,
// one poll per 64 KiB) and what the dialogue does with each line.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"

namespace echoreq {
namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

constexpr std::size_t kListBytes = 64u << 20;
constexpr std::size_t kKeptBytes = 64 * 1024;

enum Shape { kOneLine, kCrLfLines, kCrLines };

struct List {
  explicit List(Shape shape) {
    char pattern[] = "/tmp/bench-list.XXXXXX";
    root = std::string(::mkdtemp(pattern)) + "/";
    path = root + "fidonet.na";
    std::string block;
    if (shape == kOneLine) {
      block.assign(1 << 20, 'x');
    } else {
      const std::string line = std::string("COMP.LANG.C++").append(7, ' ') +
                               "Programming in C++ and nothing but" +
                               (shape == kCrLfLines ? "\r\n" : "\r");
      while (block.size() < (1u << 20)) block += line;
    }
    std::ofstream file(path, std::ios::binary);
    for (std::size_t n = 0; n < kListBytes; n += block.size()) file << block;
  }
  ~List() { fs::remove_all(root); }
  std::string root, path;
};

std::size_t ReadLines(Files& files, const std::string& path) {
  LineReader reader = files.OpenText(path, kKeptBytes);
  std::size_t lines = 0;
  for (std::string line; reader.ReadLine(line);) ++lines;
  return lines;
}

// Every block of the file once, and every line break found in it.
std::size_t ReadBlocks(Files& files, const std::string& path) {
  File file = files.OpenForReading(path);
  std::string block(LineReader::kBlockSize, '\0');
  std::size_t breaks = 0;
  off_t offset = 0;
  for (;;) {
    const std::size_t n = file.ReadAt(block.data(), block.size(), offset);
    if (n == 0) break;
    offset += static_cast<off_t>(n);
    const char* at = block.data();
    const char* const end = block.data() + n;
    while ((at = static_cast<const char*>(std::memchr(at, '\n', end - at))) != nullptr) {
      ++breaks;
      ++at;
    }
  }
  return breaks;
}

void BM_ReadList(benchmark::State& state) {
  const List list(static_cast<Shape>(state.range(0)));
  Files files;
  Seconds reader{}, reference{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReadLines(files, list.path));
    const Seconds took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    reader += took;
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReadBlocks(files, list.path));
    reference += std::chrono::steady_clock::now() - start;
  }
  state.counters["vs_block_read"] = reader.count() / reference.count();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kListBytes));
}
BENCHMARK(BM_ReadList)
    ->ArgName("shape")
    ->Arg(kOneLine)
    ->Arg(kCrLfLines)
    ->Arg(kCrLines)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace echoreq
