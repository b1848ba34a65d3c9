// A request sent as the door sends it (SpendAllowance finds the network and
// calls WriteNetmailFor under the record file's lock, then lowers the
// allowance) into a netmail directory holding 0, 10, 1,000 or 10,000
// messages, against the least any request writer must do: lock the record
// file, read the record, create one new file in an empty directory holding
// the same 590 bytes, and write the lowered allowance back. The two alternate
// round by round, each timed alone; a created file is removed, and a used-up
// allowance restored, outside the timing, so both directories keep their
// size. Every message sent is checked against the bytes it must hold. The
// "vs_least_request" counter is the ratio of the mean times,
// "least_request_us" the reference's mean.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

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

// The allowance byte's offset in a record.
constexpr off_t kAllowanceAt = 177;

struct Home {
  explicit Home(int messages) {
    char pattern[] = "/tmp/bench-nm.XXXXXX";
    root = std::string(::mkdtemp(pattern)) + "/";
    for (const char* dir : {"net", "empty", "least"}) fs::create_directories(root + dir);
    network.UplinkAddress = {2, 250, 10, 0};
    network.OwnAddress = {2, 250, 20, 0};
    network.AreaFixPassword = FixedWidth("SECRET", 35);
    network.NetmailPath = FixedWidth(root + "net/", 40);
    network.RequestAllowance = 250;
    StoreNetwork(root);
    StoreNetwork(root + "least/");
    message =
        BuildStoredMessage(NetmailKind::kRequest, network, "Caller", "COMP.LANG", clock.Now());
    for (int n = 2; n < messages + 2; ++n)
      std::ofstream(root + "net/" + std::to_string(n) + ".msg", std::ios::binary)
          .write(reinterpret_cast<const char*>(message.data()), message.size());
  }
  ~Home() { fs::remove_all(root); }

  // ECHOREQ.DAT in `directory` holding the network with its whole allowance.
  void StoreNetwork(const std::string& directory) const {
    const auto record = EncodeRecord(network);
    std::ofstream(directory + "ECHOREQ.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()), record.size());
  }

  // The least a request writer does, on its own record file: the record
  // read under the file's lock, one new file in the empty directory holding
  // the message's bytes, the allowance written back lowered.
  bool WriteLeastRequest() {
    const int records = ::open((root + "least/ECHOREQ.DAT").c_str(), O_RDWR);
    if (records < 0 || ::flock(records, LOCK_EX) != 0) return false;
    std::uint8_t record[kRecordSize];
    bool done = ::pread(records, record, sizeof record, 0) == static_cast<ssize_t>(sizeof record);
    const int file =
        ::open((root + "empty/1.msg").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    done = done && file >= 0 &&
           ::write(file, message.data(), message.size()) == static_cast<ssize_t>(message.size());
    if (file >= 0) done = ::close(file) == 0 && done;
    const std::uint8_t left = record[kAllowanceAt] > 0 ? record[kAllowanceAt] - 1 : 0;
    done = done && ::pwrite(records, &left, 1, kAllowanceAt) == 1;
    ::close(records);  // drops the lock
    return done;
  }

  std::string Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root;
  Files files;
  Processes processes;
  FixedClock clock;
  NetworkRecord network;
  std::array<std::uint8_t, kStoredMessageSize> message{};
};

void BM_SendRequest(benchmark::State& state) {
  Home home(static_cast<int>(state.range(0)));
  RecordFile records(home.files, home.root);
  const std::string expected(home.message.begin(), home.message.end());
  const std::string reference_path = home.root + "empty/1.msg";
  Seconds spent{}, reference{};
  for (auto _ : state) {
    std::string path;
    auto start = SteadyClock::now();
    const RecordFile::Spent request =
        records.SpendAllowance(home.network, 1, [&](const NetworkRecord& stored) {
          path = WriteNetmailFor(home.files, home.processes, home.clock, home.root, stored,
                                 NetmailKind::kRequest, "Caller", "COMP.LANG");
        });
    const Seconds took = SteadyClock::now() - start;
    state.SetIterationTime(took.count());
    spent += took;
    if (request.outcome != RecordFile::Spent::Outcome::kSent || home.Read(path) != expected) {
      state.SkipWithError("the request was not sent as built");
      break;
    }
    ::unlink(path.c_str());
    if (request.left == 0) home.StoreNetwork(home.root);

    start = SteadyClock::now();
    const bool written = home.WriteLeastRequest();
    reference += SteadyClock::now() - start;
    if (!written) {
      state.SkipWithError("the reference could not write its message");
      break;
    }
    ::unlink(reference_path.c_str());
  }
  if (state.iterations() == 0 || reference.count() <= 0) return;
  state.counters["least_request_us"] =
      1e6 * reference.count() / static_cast<double>(state.iterations());
  state.counters["vs_least_request"] = spent.count() / reference.count();
}
BENCHMARK(BM_SendRequest)
    ->Arg(0)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace echoreq
