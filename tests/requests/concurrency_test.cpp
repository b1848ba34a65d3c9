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
#include <map>
#include <set>
#include <string>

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

// A request as the door sends it: the allowance spent and the message
// written under the record file's lock; when the allowance is used up, the
// notice to the sysop instead, from the record as it is stored now. True when
// the request went out.
bool Request(Files& files, Clock& clock, const std::string& home, const NetworkRecord& network,
             const std::string& caller, const std::string& echo) {
  Processes processes;
  RecordFile records(files, home);
  const RecordFile::Spent spent = records.SpendAllowance(network, 1, [&](const NetworkRecord& r) {
    WriteNetmailFor(files, processes, clock, home, r, NetmailKind::kRequest, caller, echo);
  });
  if (spent.outcome == RecordFile::Spent::Outcome::kSent) return true;
  const RecordFile::Found found = records.Find(network, 1);
  if (found.number != 0)
    WriteNetmailFor(files, processes, clock, home, found.record, NetmailKind::kSysopNotice, caller,
                    {});
  return false;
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
    r.UplinkAddress = {2, 250, 10, 0};
    r.OwnAddress = {2, 250, 20, 0};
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
  const NetworkRecord shared = Network("Shared");
  WriteRecords({Network("First"), shared, Network("Last")});
  const std::string before = ReadFile(home_ + "ECHOREQ.DAT");

  EXPECT_EQ(RunTogether(12,
                        [&](int) {
                          Files files;
                          RecordFile records(files, home_);
                          for (int i = 0; i < 20; ++i)
                            records.SpendAllowance(shared, 2, [](const NetworkRecord&) {});
                        }),
            0);

  const std::string after = ReadFile(home_ + "ECHOREQ.DAT");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(static_cast<unsigned char>(after[225 + 177]), 10);  // 250 - 12 * 20
  std::string expected = before;
  expected[225 + 177] = after[225 + 177];
  EXPECT_EQ(after, expected) << "only the allowance byte of record 2 changes";
}

// 400 requests from 16 nodes against an allowance of 250: exactly 250 go
// out and the other 150 become notices to the sysop, as the door sends them.
TEST_F(SharedHome, RequestsFromSixteenNodesSpendTheAllowanceExactlyUnderDistinctNumbers) {
  const NetworkRecord network = Network("Shared");
  WriteRecords({network});
  auto id_of = [](int node, int i) { return std::to_string(node) + "-" + std::to_string(i); };

  EXPECT_EQ(RunTogether(16,
                        [&](int node) {
                          Files files;
                          FixedClock clock;
                          for (int i = 0; i < 25; ++i)
                            Request(files, clock, home_, network, "C" + id_of(node, i),
                                    "E" + id_of(node, i));
                        }),
            0);

  // Every message complete and as built, each attempt answered exactly once
  // (by its request or by its notice), the numbers 2..401 without a gap, and
  // no temporary file left behind.
  std::map<std::string, std::string> requests, notices;  // caller -> message
  for (int node = 0; node < 16; ++node)
    for (int i = 0; i < 25; ++i) {
      const std::string caller = "C" + id_of(node, i);
      const auto request = BuildStoredMessage(NetmailKind::kRequest, network, caller,
                                              "E" + id_of(node, i), FixedClock().Now());
      const auto notice =
          BuildStoredMessage(NetmailKind::kSysopNotice, network, caller, {}, FixedClock().Now());
      requests[caller] = std::string(request.begin(), request.end());
      notices[caller] = std::string(notice.begin(), notice.end());
    }
  std::set<std::string> names, seen;
  int sent = 0, refused = 0;
  for (const auto& entry : fs::directory_iterator(home_ + "net")) {
    names.insert(entry.path().filename().string());
    const std::string message = ReadFile(entry.path());
    ASSERT_EQ(message.size(), 590u) << entry.path();
    const std::string caller = message.substr(0, message.find('\0'));
    ASSERT_EQ(requests.count(caller), 1u) << entry.path();
    if (message == requests[caller]) {
      ++sent;
    } else {
      EXPECT_EQ(message, notices[caller]) << entry.path();
      ++refused;
    }
    EXPECT_TRUE(seen.insert(caller).second) << caller << " answered twice";
  }
  std::set<std::string> expected_names;
  for (int n = 2; n <= 401; ++n) expected_names.insert(std::to_string(n) + ".msg");
  EXPECT_EQ(names, expected_names);
  EXPECT_EQ(seen.size(), 400u);
  EXPECT_EQ(sent, 250);
  EXPECT_EQ(refused, 150);
  EXPECT_EQ(static_cast<unsigned char>(ReadFile(home_ + "ECHOREQ.DAT")[177]), 0);
}

}  // namespace
}  // namespace echoreq
