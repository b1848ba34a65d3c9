// Doors on several nodes of one BBS share ECHOREQ.DAT and the netmail
// directory. These tests run real processes against real files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "config/network_record.h"
#include "requests/netmail.h"
#include "requests/netmail_fixture.h"

namespace echoreq {
namespace {

namespace fs = std::filesystem;
using namespace testing_netmail;

// Starts `processes` children running `work(index)` together (they wait on
// one pipe until all exist) and returns how many failed.
int RunTogether(int processes, const std::function<void(int)>& work) {
  int start[2];
  if (::pipe(start) != 0) return processes;
  std::vector<pid_t> children;
  for (int i = 0; i < processes; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(start[1]);
      char byte;
      while (::read(start[0], &byte, 1) < 0) {
      }
      int status = 0;
      try {
        work(i);
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    if (pid > 0) children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);  // end of file: every child starts now
  int failed = processes - static_cast<int>(children.size());
  for (pid_t pid : children) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      ++failed;
  }
  return failed;
}

class SharedHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nodes.XXXXXX";
    home_ = std::string(::mkdtemp(pattern)) + "/";
    fs::create_directories(home_ + "net");
  }
  void TearDown() override { fs::remove_all(home_); }

  NetworkRecord Network(const std::string& name) const {
    NetworkRecord r;
    r.UplinkZone = 2;
    r.UplinkNet = 250;
    r.UplinkNode = 10;
    r.OwnZone = 2;
    r.OwnNet = 250;
    r.OwnNode = 20;
    r.AreaFixPassword = FixedWidth("SECRET", 35);
    r.NetworkName = FixedWidth(name, 40);
    r.NetmailPath = FixedWidth(home_ + "net/", 40);
    r.NetmailAttribute = 896;
    r.RequestAllowance = 250;
    return r;
  }
  void WriteRecords(const std::vector<NetworkRecord>& records) const {
    std::ofstream out(home_ + "ECHOREQ.DAT", std::ios::binary);
    for (const NetworkRecord& r : records) {
      const auto bytes = EncodeRecord(r);
      out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
  }

  std::string home_;
};

TEST_F(SharedHome, AllowanceLoweredOnTwelveNodesLosesNoCount) {
  WriteRecords({Network("First"), Network("Shared"), Network("Last")});
  const std::string before = ReadFile(home_ + "ECHOREQ.DAT");

  EXPECT_EQ(RunTogether(12,
                        [&](int) {
                          Files files;
                          RecordFile records(files, home_);
                          for (int i = 0; i < 20; ++i) records.LowerAllowance(2);
                        }),
            0);

  const std::string after = ReadFile(home_ + "ECHOREQ.DAT");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(static_cast<unsigned char>(after[225 + 177]), 10);  // 250 - 12 * 20
  std::string expected = before;
  expected[225 + 177] = after[225 + 177];
  EXPECT_EQ(after, expected) << "only the allowance byte of record 2 changes";
}

TEST_F(SharedHome, NetmailFromSixteenNodesGetsDistinctNumbers) {
  const NetworkRecord network = Network("Shared");
  WriteRecords({network});
  auto echo_of = [](int node, int i) {
    return "E" + std::to_string(node) + "-" + std::to_string(i);
  };

  EXPECT_EQ(RunTogether(16,
                        [&](int node) {
                          Files files;
                          FixedClock clock;
                          RecordFile records(files, home_);
                          NetworkRecord working;
                          for (int i = 0; i < 25; ++i)
                            WriteNetmail(files, clock, records, working, NetmailKind::kRequest, 1,
                                         "Caller", echo_of(node, i), "");
                        }),
            0);

  // Every message complete and as built, each request exactly once, the
  // numbers 2..401 without a gap, and no temporary file left behind.
  std::map<std::string, std::string> by_echo;
  for (int node = 0; node < 16; ++node)
    for (int i = 0; i < 25; ++i) {
      const auto bytes = BuildStoredMessage(NetmailKind::kRequest, network, "Caller",
                                            echo_of(node, i), FixedClock().Now());
      by_echo[echo_of(node, i)] = std::string(bytes.begin(), bytes.end());
    }
  std::set<std::string> names, seen;
  for (const auto& entry : fs::directory_iterator(home_ + "net")) {
    names.insert(entry.path().filename().string());
    const std::string message = ReadFile(entry.path());
    ASSERT_EQ(message.size(), 590u) << entry.path();
    const auto plus = message.find('+', 190);
    ASSERT_NE(plus, std::string::npos) << entry.path();
    const std::string echo = message.substr(plus + 1, message.find('\r', plus) - plus - 1);
    EXPECT_EQ(message, by_echo[echo]) << entry.path();
    EXPECT_TRUE(seen.insert(echo).second) << echo << " sent twice";
  }
  std::set<std::string> expected_names;
  for (int n = 2; n <= 401; ++n) expected_names.insert(std::to_string(n) + ".msg");
  EXPECT_EQ(names, expected_names);
  EXPECT_EQ(seen.size(), 400u);
}

}  // namespace
}  // namespace echoreq
