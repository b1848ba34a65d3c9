// WriteNetmail into a netmail directory that already holds many messages,
// against the plain cost of writing the same 590 bytes to a fixed name. The
// "vs_fixed_name" counter is that ratio, measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/network_record.h"
#include "requests/netmail.h"

namespace echoreq {
namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

class FixedClock final : public Clock {
 public:
  std::uint32_t TickCount() override { return 0; }
  void DelayTicks(int) override {}
  LocalDateTime Now() override { return {2026, 12, 23, 12, 0, 0}; }
};

struct Home {
  explicit Home(int messages) {
    char pattern[] = "/tmp/bench-nm.XXXXXX";
    root = std::string(::mkdtemp(pattern)) + "/";
    fs::create_directories(root + "net");
    NetworkRecord r;
    r.UplinkZone = r.OwnZone = 2;
    r.UplinkNet = r.OwnNet = 250;
    r.UplinkNode = 10;
    r.OwnNode = 20;
    r.AreaFixPassword = FixedWidth("SECRET", 35);
    r.NetmailPath = FixedWidth(root + "net/", 40);
    r.RequestAllowance = 250;
    const auto record = EncodeRecord(r);
    std::ofstream(root + "ECHOREQ.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()), record.size());
    message = BuildStoredMessage(NetmailKind::kRequest, r, "Caller", "COMP.LANG", clock.Now());
    for (int n = 2; n < messages + 2; ++n)
      std::ofstream(root + "net/" + std::to_string(n) + ".msg", std::ios::binary)
          .write(reinterpret_cast<const char*>(message.data()), message.size());
  }
  ~Home() { fs::remove_all(root); }

  // One write of the message's bytes to one fixed name.
  void WriteFixedName() {
    File file = files.Open(root + "fixed.msg", O_WRONLY | O_CREAT | O_TRUNC);
    file.WriteAt(message.data(), message.size(), 0);
    file.Close();
  }

  std::string root;
  Files files;
  FixedClock clock;
  std::array<std::uint8_t, kStoredMessageSize> message{};
};

Seconds TimeFixedName(Home& home, int rounds) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) home.WriteFixedName();
  return std::chrono::steady_clock::now() - start;
}

void BM_WriteNetmail(benchmark::State& state) {
  Home home(static_cast<int>(state.range(0)));
  RecordFile records(home.files, home.root);
  NetworkRecord working;
  Seconds spent{};
  std::int64_t writes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::string path = WriteNetmail(home.files, home.clock, records, working,
                                          NetmailKind::kRequest, 1, "Caller", "COMP.LANG", "");
    const Seconds took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    spent += took;
    ++writes;
    ::unlink(path.c_str());  // keep the directory at its size
  }
  const int rounds = 2000;
  const Seconds reference = TimeFixedName(home, rounds);
  state.counters["vs_fixed_name"] =
      (spent.count() / static_cast<double>(writes)) / (reference.count() / rounds);
}
BENCHMARK(BM_WriteNetmail)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_FixedName(benchmark::State& state) {
  Home home(0);
  for (auto _ : state) home.WriteFixedName();
}
BENCHMARK(BM_FixedName)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace echoreq
