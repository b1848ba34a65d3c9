// WriteNetmail into a netmail directory holding 0, 10, 1,000 or 10,000
// messages, against the least any message writer must do: create one new
// file in an empty directory and write the same 590 bytes to it. The two
// alternate round by round, each timed alone; a created file is removed
// outside the timing, so both directories keep their size. The
// "vs_new_file" counter is the ratio of the mean times, "new_file_us" the
// reference's mean.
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
using SteadyClock = std::chrono::steady_clock;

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
    fs::create_directories(root + "empty");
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

  // One new file in the empty directory holding the message's bytes.
  void WriteNewFile() {
    File file = files.CreateNew(root + "empty/1.msg");
    file.WriteAt(message.data(), message.size(), 0);
    file.Close();
  }

  std::string root;
  Files files;
  FixedClock clock;
  std::array<std::uint8_t, kStoredMessageSize> message{};
};

void BM_WriteNetmail(benchmark::State& state) {
  Home home(static_cast<int>(state.range(0)));
  RecordFile records(home.files, home.root);
  NetworkRecord working;
  const std::string reference_path = home.root + "empty/1.msg";
  Seconds spent{}, reference{};
  for (auto _ : state) {
    auto start = SteadyClock::now();
    const std::string path = WriteNetmail(home.files, home.clock, records, working,
                                          NetmailKind::kRequest, 1, "Caller", "COMP.LANG", "");
    const Seconds took = SteadyClock::now() - start;
    state.SetIterationTime(took.count());
    spent += took;
    ::unlink(path.c_str());

    start = SteadyClock::now();
    home.WriteNewFile();
    reference += SteadyClock::now() - start;
    ::unlink(reference_path.c_str());
  }
  state.counters["new_file_us"] = 1e6 * reference.count() / static_cast<double>(state.iterations());
  state.counters["vs_new_file"] = spent.count() / reference.count();
}
BENCHMARK(BM_WriteNetmail)
    ->Arg(0)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace echoreq
